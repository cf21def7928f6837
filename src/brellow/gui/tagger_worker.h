#pragma once

// The run dialog's worker: it lives on a thread of its own, runs the tagging run there
// and later sends the chosen updates, so that browsers, network and matching never block
// the window. Everything it reports reaches the dialog through queued signals.

#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "brellow/engine/base/progress.h"
#include "brellow/session/args.h"
#include "brellow/engine/tagging/tagging_run.h"
#include "brellow/engine/ledger/update.h"
#include "brellow/session/tagging_session.h"
#include "brellow/platform/cancellation.h"
#include "brellow/ledgers/mint/mint_session.h"

namespace brellow {

// What the worker hands to a run: how to ask for a one-time code or another value (a
// ledger's password), where progress goes and where the run's critical messages go.
struct RunHooks {
  vaskel::MfaCodeCallback mfa_input_callback;
  std::function<std::optional<std::string>(const std::string& prompt, bool secret)> ask;
  ProgressFactory progress_factory;
  CriticalMessageCallback on_critical;
};

// The outside world of one run and its sending. The real one is the tagging session;
// tests put their own in its place.
class RunServices {
 public:
  virtual ~RunServices() = default;
  // The tagging run. A client it creates is kept for send_updates and close.
  virtual UpdatesResult create_updates(const RunSettings& settings, const RunHooks& hooks) = 0;
  // Returns the number of updates sent.
  virtual int send_updates(const std::vector<Update>& updates, const RunSettings& settings,
                           ProgressSink& progress) = 0;
  // Ends the finance-service session, if there is one.
  virtual void close() = 0;
};

// The one run object (services/tagging_session) with the given parts: by default the
// chosen order source and ledger (Mint logs in lazily through Chrome; reports are fetched
// through Chrome when the settings name no local ones).
std::unique_ptr<RunServices> make_session_run_services(SessionParts parts = real_session_parts());

class TaggerWorker final : public QObject {
  Q_OBJECT

 public:
  explicit TaggerWorker(std::unique_ptr<RunServices> services);
  ~TaggerWorker() override;

  // Worker thread: the run, started by the thread's start; failures become on_error.
  void create_updates(const RunSettings& settings);
  // Worker thread, as a queued call after the run has returned.
  void send_updates(const std::vector<Update>& updates, const RunSettings& settings);
  // Worker thread: ends the run's browser and session unless they are closed already
  // (after sending, or after a run that offered no review). The dialog asks for it when it
  // closes unsent.
  void close_services();

  // GUI thread, direct calls.
  // The run goes on, but its result is not offered for review.
  void stop();
  // Hands the one-time code to the login waiting for it (or about to wait for it).
  void mfa_code(const std::string& code);
  // Hands the person's answer to on_question's asker; none when they cancelled.
  void answer(std::optional<std::string> answer);
  // For shutting down: requests a stop and answers every code request, present or
  // future, with an empty code, so that no wait for the person outlives its dialog.
  void release();

 signals:
  void on_error(const QString& message);
  void on_review_ready(const brellow::UpdatesResult& result);
  void on_updates_sent(int count);
  void on_stopped();
  void on_mint_mfa();
  // The run needs a value from the person (a secret is typed unseen); answer() replies.
  void on_question(const QString& prompt, bool secret);
  void on_progress(const QString& message, int maximum, int value);
  // The run or the sending has returned, whatever its outcome.
  void on_work_done();

 private:
  // Whether the run offered its result for review.
  bool do_create_updates(const RunSettings& settings);
  void do_send_updates(const std::vector<Update>& updates, const RunSettings& settings);
  std::string ask_for_mfa_code();
  std::optional<std::string> ask_person(const std::string& prompt, bool secret);
  // Raises the question through `ask` and waits for its answer or for release().
  std::optional<std::string> wait_for_answer(const std::function<void()>& ask);
  // Logged and shown; the thread goes on serving.
  void raise_internal_error(const std::string& message);
  void emit_progress(const std::string& message, int maximum, int value);
  bool stopping() const { return stop_flag_->load(); }

  std::unique_ptr<RunServices> services_;
  bool services_open_ = false;  // worker thread only
  // Set by stop(); the run's waits for the person watch it.
  vaskel::StopFlag stop_flag_ = std::make_shared<std::atomic<bool>>(false);

  std::mutex answer_mutex_;
  std::condition_variable answer_condition_;
  bool answered_ = false;                      // guarded by answer_mutex_
  std::optional<std::string> pending_answer_;  // guarded by answer_mutex_
  bool released_ = false;                      // guarded by answer_mutex_
  // Set by release(): a sending then stops before its next update.
  std::atomic<bool> quitting_ = false;
};

}  // namespace brellow
