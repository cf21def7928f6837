#pragma once

// Every ledger --ledger offers, one row each: how the person knows it, its options, the
// sign-in values the run asks for and how the run makes it. Adding a ledger is its folder
// under ledgers/ and one row here (its window form is a row of gui/ledger_forms).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "brellow/engine/base/session_hooks.h"
#include "brellow/engine/ledger/ledger.h"
#include "brellow/engine/tagging/tagging_run.h"
#include "brellow/platform/command_line.h"
#include "brellow/session/args.h"
#include "brellow/session/credentials.h"

namespace brellow {

struct LedgerEntry {
  std::string_view key;           // as --ledger takes it: "mint"
  std::string_view display_name;  // "Mint", "Actual Budget"
  std::string_view send_action;   // the review's button: "Send to Mint"
  std::string_view chooser_name;  // the window's ledger chooser: "Mint (closed in 2024)"
  std::string_view review_heading;  // "Select below which updates to send to Mint."
  // The options of its own, defined after the ones every run shares; none for Mint, whose
  // options came first and are among the shared ones.
  void (*define_args)(CommandLineParser& parser, RunSettings& settings);
  // The sign-in values the run asks for before reading (for_sending false) or sending.
  std::vector<CredentialField> (*credentials)(const RunSettings& settings, bool for_sending);
  std::unique_ptr<Ledger> (*make)(const RunSettings& settings, const SessionHooks& hooks,
                                  const RunClock& clock);
};

// In the order the window's chooser and --ledger list them.
const std::vector<LedgerEntry>& ledger_registry();
// The keys, in the registry's order.
std::vector<std::string> ledger_keys();
// The row of a key; none for a key no row has.
const LedgerEntry* find_ledger(std::string_view key);

// The display name and send action of a key; an unknown key names itself.
std::string_view ledger_display_name(std::string_view key);
std::string_view ledger_send_action(std::string_view key);
std::string_view ledger_chooser_name(std::string_view key);
std::string_view ledger_review_heading(std::string_view key);
// "All done! 3 newly tagged Mint transactions"
std::string all_done_text(std::string_view key, int count);

// The ledger --ledger names; one no row has is a LedgerUnavailableError.
std::unique_ptr<Ledger> make_ledger(const RunSettings& settings, const SessionHooks& hooks,
                                    const RunClock& clock);

}  // namespace brellow
