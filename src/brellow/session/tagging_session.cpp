/*
 * Runs one tagging pass. It asks for sign-in values, builds the ledger and then the order source
 * through SessionParts, and creates updates. Later it applies them and closes both parts.
 */
#include "brellow/session/tagging_session.h"

#include <fmt/format.h>

#include <utility>

#include "brellow/session/credentials.h"
#include "brellow/session/ledger_registry.h"
#include "brellow/session/order_source_registry.h"

namespace brellow {

SessionParts real_session_parts() {
  return {.make_order_source = make_order_source, .make_ledger = make_ledger};
}

TaggingSession::TaggingSession(RunSettings& settings, SessionHooks hooks, SessionParts parts,
                               RunClock clock)
    : settings_(settings),
      hooks_(std::move(hooks)),
      parts_(std::move(parts)),
      clock_(std::move(clock)) {
  // The parts ask with the session's question; what the session holds already is answered
  // without asking the person again.
  if (hooks_.ask) {
    // Captures this, which stays valid because the session cannot be copied. A value already in
    // the settings is answered without calling the person's question.
    hooks_.ask = [this, ask = std::move(hooks_.ask)](const std::string& prompt, bool secret) {
      if (auto given = given_credential(settings_, prompt)) return given;
      return ask(prompt, secret);
    };
  }
}

TaggingSession::~TaggingSession() {
  try {
    close();
  } catch (...) {
    // Each part's own destructor still ends what it started.
  }
}

UpdatesResult TaggingSession::create_updates() {
  // Both credential sets are asked for before any part is made, so the ledger and the source start
  // with what they need.
  ask_missing(settings_, order_source_credentials(settings_), hooks_);
  ask_missing(settings_, ledger_credentials(settings_, false), hooks_);
  try {
    ledger_ = parts_.make_ledger(settings_, hooks_, clock_);
  } catch (const LedgerUnavailableError& failure) {
    hooks_.on_critical(failure.what());
    return {};
  }
  order_source_ = parts_.make_order_source(settings_, hooks_);
  // The same progress hook fills both fields of RunProgress.
  const RunProgress progress{hooks_.progress, hooks_.progress};
  return brellow::create_updates(settings_, *order_source_, *ledger_, hooks_.on_critical, progress,
                                 clock_);
}

int TaggingSession::apply(const std::vector<Update>& updates, ProgressSink& progress) {
  // With nothing to send there is no sign-in question and no ledger call.
  if (updates.empty()) return 0;
  // A run from a snapshot needed no sign-in; sending does.
  const auto needed = ledger_credentials(settings_, true);
  ask_missing(settings_, needed, hooks_);
  if (!all_given(settings_, needed)) {
    throw std::runtime_error(
        fmt::format("Missing Mint email or password. {}", hooks_.credentials_advice));
  }
  // ledger_ exists only after create_updates has made it.
  if (!ledger_) throw std::logic_error("Updates are applied after a run");
  return ledger_->apply(updates, progress);
}

void TaggingSession::close() {
  // The ledger is closed first, then the source. The pointers are kept, so a second call reaches
  // both again.
  if (ledger_) ledger_->close();
  if (order_source_) order_source_->close();
}

}  // namespace brellow
