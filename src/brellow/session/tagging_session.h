#pragma once

// The one run object both front-ends use. It chooses the order source and the ledger from
// the run's settings, asks for missing sign-in values through the session's question,
// runs, applies the chosen updates through the ledger and closes everything.

#include <functional>
#include <memory>
#include <vector>

#include "brellow/engine/amazon/order_source.h"
#include "brellow/engine/ledger/ledger.h"
#include "brellow/session/args.h"
#include "brellow/engine/tagging/tagging_run.h"
#include "brellow/engine/base/session_hooks.h"

namespace brellow {

// How a session gets its order source and ledger; the real parts by default, fakes in
// tests.
struct SessionParts {
  std::function<std::unique_ptr<OrderSource>(const RunSettings&, const SessionHooks&)>
      make_order_source;
  std::function<std::unique_ptr<Ledger>(const RunSettings&, const SessionHooks&, const RunClock&)>
      make_ledger;
};

SessionParts real_session_parts();

// A ledger the settings name that this build does not have.
class LedgerUnavailableError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TaggingSession {
 public:
  // settings is the run's own record: answers to questions are stored in it.
  TaggingSession(RunSettings& settings, SessionHooks hooks,
                 SessionParts parts = real_session_parts(), RunClock clock = {});
  ~TaggingSession();
  TaggingSession(const TaggingSession&) = delete;
  TaggingSession& operator=(const TaggingSession&) = delete;

  // Asks for missing sign-in values, then runs. Problems with the inputs go to the hooks'
  // critical messages and give the unsuccessful result; other failures are thrown.
  UpdatesResult create_updates();
  // Applies the chosen updates; returns how many were applied. A ledger that stops
  // part-way throws LedgerApplyError with the count applied.
  int apply(const std::vector<Update>& updates, ProgressSink& progress);
  // Ends the ledger's and the source's sessions; harmless when called again.
  void close();

 private:
  RunSettings& settings_;
  SessionHooks hooks_;
  SessionParts parts_;
  RunClock clock_;
  std::unique_ptr<OrderSource> order_source_;
  std::unique_ptr<Ledger> ledger_;
};

}  // namespace brellow
