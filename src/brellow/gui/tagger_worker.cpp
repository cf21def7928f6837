/*
 * Runs the tagging work for the dialog. create_updates builds updates through a RunServices object
 * and emits them for review, and send_updates applies the reviewed ones; both end with
 * on_work_done. Errors are turned into on_error signals instead of escaping. When the run needs an
 * answer, the working thread emits a question and blocks on a condition variable until answer or
 * release. SessionRunServices wraps a TaggingSession over its own copy of the settings for each
 * run.
 */
#include "brellow/gui/tagger_worker.h"

#include <fmt/format.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "brellow/engine/ledger/ledger.h"
#include "brellow/session/ledger_registry.h"
#include "brellow/engine/base/logging.h"
#include "brellow/gui/qt_progress.h"
#include "brellow/engine/base/fatal_run_error.h"
#include "brellow/platform/cancellation.h"
#include "brellow/session/run_failure_text.h"

namespace brellow {
namespace {

spdlog::logger& log() {
  // Looked up once and cached in a function-local static.
  static const auto logger = get_logger(MAIN_WINDOW_LOG);
  return *logger;
}

// The run's outside world through the one run object. A missing Amazon or Mint sign-in
// value is not asked for (the window has fields for them), so the run says what is
// missing; other values (a ledger's password) are asked in a dialog.
class SessionRunServices final : public RunServices {
 public:
  explicit SessionRunServices(SessionParts parts) : parts_(std::move(parts)) {}

  UpdatesResult create_updates(const RunSettings& settings, const RunHooks& hooks) override {
    // The session runs on its own copy, so edits made in the window during a run do not reach it.
    // A new run replaces the earlier copy and session.
    settings_ = settings.copy_for_run();
    session_ = std::make_unique<TaggingSession>(*settings_, session_hooks(hooks), parts_);
    return session_->create_updates();
  }

  int send_updates(const std::vector<Update>& updates, const RunSettings&,
                   ProgressSink& progress) override {
    if (!session_) throw std::logic_error("Updates are sent after a run");
    return session_->apply(updates, progress);
  }

  void close() override {
    if (session_) session_->close();
  }

 private:
  // Only the hooks that are set replace the session's defaults. The sign-in always comes from the
  // form, with advice pointing back to the main window.
  static SessionHooks session_hooks(const RunHooks& hooks) {
    SessionHooks session;
    if (hooks.mfa_input_callback) session.ask_one_time_code = hooks.mfa_input_callback;
    if (hooks.ask) session.ask = hooks.ask;
    session.sign_in_from_form = true;
    if (hooks.progress_factory) session.progress = hooks.progress_factory;
    if (hooks.on_critical) session.on_critical = hooks.on_critical;
    session.credentials_advice = "Enter both in the main window and start again.";
    return session;
  }

  SessionParts parts_;
  std::unique_ptr<RunSettings> settings_;
  std::unique_ptr<TaggingSession> session_;
};

}  // namespace

std::unique_ptr<RunServices> make_session_run_services(SessionParts parts) {
  return std::make_unique<SessionRunServices>(std::move(parts));
}

TaggerWorker::TaggerWorker(std::unique_ptr<RunServices> services)
    : services_(std::move(services)) {}

TaggerWorker::~TaggerWorker() = default;

void TaggerWorker::create_updates(const RunSettings& settings) {
  bool reviewed = false;
  vaskel::watch_stop_flag(stop_flag_);
  try {
    // Services that have not reviewed are closed below, then on_stopped is emitted if stopping,
    // and on_work_done is always emitted last.
    reviewed = do_create_updates(settings);
  } catch (const vaskel::CancelledError&) {
    // Cancelled while waiting for a sign-in or a sync: the run simply ends.
  } catch (const FatalRunError& failure) {
    emit on_error(QString::fromStdString(failure.what()));  // logged where it arose
  } catch (...) {
    raise_internal_error(run_failure_text(RunStage::kCreating, std::current_exception()));
  }
  // A run that offers no review has nothing to send: its browser and session end now.
  if (!reviewed) close_services();
  // A stopped run offers no review; now that it is over, its dialog closes.
  if (stopping()) emit on_stopped();
  emit on_work_done();
}

bool TaggerWorker::do_create_updates(const RunSettings& settings) {
  const RunHooks hooks{
      .mfa_input_callback = [this](const std::string&) { return ask_for_mfa_code(); },
      .ask = [this](const std::string& prompt, bool secret) { return ask_person(prompt, secret); },
      .progress_factory =
          forwarding_progress_factory([this](const std::string& message, int maximum, int value) {
            emit_progress(message, maximum, value);
          }),
      .on_critical =
          [this](const std::string& message) { emit on_error(QString::fromStdString(message)); },
  };
  // Marked open before the call, so a throw inside it still lets create_updates close the
  // services.
  services_open_ = true;
  const UpdatesResult result = services_->create_updates(settings, hooks);
  // A failed or stopped run returns false, so the caller closes the services and no review is
  // offered.
  if (!result.success || stopping()) return false;
  emit on_review_ready(result);
  return true;
}

void TaggerWorker::send_updates(const std::vector<Update>& updates, const RunSettings& settings) {
  try {
    do_send_updates(updates, settings);
  } catch (const FatalRunError& failure) {
    emit on_error(QString::fromStdString(failure.what()));  // logged where it arose
  } catch (const LedgerApplyError& stopped) {
    raise_internal_error(stopped.what());  // says what was sent and why the next one failed
  } catch (...) {
    raise_internal_error(run_failure_text(RunStage::kSending, std::current_exception()));
  }
  emit on_work_done();
}

void TaggerWorker::do_send_updates(const std::vector<Update>& updates,
                                   const RunSettings& settings) {
  QtProgress progress(
      fmt::format("Sending updates to {}", ledger_display_name(settings.ledger)),
      static_cast<int>(updates.size()),
      [this](const std::string& message, int maximum, int value) {
        emit_progress(message, maximum, value);
      },
      [this] { return quitting_.load(); });
  const int sent = services_->send_updates(updates, settings, progress);
  emit on_updates_sent(sent);
  // Closed only after a send that returned normally.
  close_services();
}

void TaggerWorker::close_services() {
  // The flag makes repeated calls close the services at most once. A failure to close is logged,
  // not thrown.
  if (!services_open_) return;
  services_open_ = false;
  try {
    services_->close();
  } catch (const std::exception& failure) {
    log().warn("Closing the run's services failed: {}", failure.what());
  }
}

void TaggerWorker::stop() {
  stop_flag_->store(true);
}

void TaggerWorker::mfa_code(const std::string& code) {
  log().info("Got code");
  answer(code);
}

void TaggerWorker::answer(std::optional<std::string> answer) {
  {
    const std::lock_guard lock(answer_mutex_);
    // Stored under the lock, and the waiter is notified after the lock is released.
    pending_answer_ = std::move(answer);
    answered_ = true;
  }
  log().info("Waking thread");
  answer_condition_.notify_one();
}

void TaggerWorker::release() {
  stop();
  // Sets both stop and quitting_, then wakes any waiter with released_, so a blocked question
  // returns with no answer.
  quitting_ = true;
  {
    const std::lock_guard lock(answer_mutex_);
    released_ = true;
  }
  answer_condition_.notify_one();
}

std::string TaggerWorker::ask_for_mfa_code() {
  log().info("Asking for Mint MFA");
  // When released without an answer, the code is an empty string.
  std::string code = wait_for_answer([this] { emit on_mint_mfa(); }).value_or("");
  log().info("got code!");
  return code;
}

std::optional<std::string> TaggerWorker::ask_person(const std::string& prompt, bool secret) {
  return wait_for_answer([&] { emit on_question(QString::fromStdString(prompt), secret); });
}

std::optional<std::string> TaggerWorker::wait_for_answer(const std::function<void()>& ask) {
  std::unique_lock lock(answer_mutex_);
  // Once released, nobody is left to answer.
  if (!released_) {
    // The question is emitted outside the lock, so a receiver that calls answer directly can take
    // the mutex without a deadlock.
    lock.unlock();
    ask();
    log().info("Blocking");
    lock.lock();
  }
  answer_condition_.wait(lock, [this] { return answered_ || released_; });
  // The answer is consumed and the slot reset, so the next question cannot see a stale answer.
  std::optional<std::string> answer = std::move(pending_answer_);
  pending_answer_.reset();
  answered_ = false;
  return answer;
}

void TaggerWorker::raise_internal_error(const std::string& message) {
  log().error(message);
  emit on_error(QString::fromStdString(message));
}

void TaggerWorker::emit_progress(const std::string& message, int maximum, int value) {
  emit on_progress(QString::fromStdString(message), maximum, value);
}

}  // namespace brellow
