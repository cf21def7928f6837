/*
 * Holds the table of ledgers, one LedgerEntry per key, and answers lookups against it. The name
 * helpers fall back to the key or a generic text for an unknown key, while make_ledger throws
 * LedgerUnavailableError. Rows hold plain function pointers, so the builders below adapt each
 * ledger's factory to one signature and ignore the clock where it is not needed. The table is a
 * function-local static built on first use, so the pointers find_ledger returns stay valid for the
 * rest of the program.
 */
#include "brellow/session/ledger_registry.h"

#include <fmt/format.h>

#include <stdexcept>
#include <utility>

#include "brellow/engine/base/text.h"
#include "brellow/ledgers/actual/actual_ledger.h"
#include "brellow/ledgers/mint/mint_service_ledger.h"
#include "brellow/ledgers/statement/statement_ledger.h"
#include "brellow/ledgers/ynab/ynab_ledger.h"
#include "brellow/platform/endpoints.h"
#include "brellow/session/ledger_options.h"
#include "brellow/session/tagging_session.h"

namespace brellow {
namespace {

std::vector<CredentialField> no_credentials(const RunSettings&, bool) {
  return {};
}

std::vector<CredentialField> mint_credentials(const RunSettings& settings, bool for_sending) {
  // Reading from a snapshot needs no sign-in, but sending still does; every other case asks for
  // the email and the password.
  if (settings.reads_snapshot() && !for_sending) return {};
  return {{"Mint email: ", false, &RunSettings::mint_email},
          {"Mint password: ", true, &RunSettings::mint_password}};
}

void no_args(CommandLineParser&, RunSettings&) {}

std::unique_ptr<Ledger> make_mint(const RunSettings& settings, const SessionHooks& hooks,
                                  const RunClock& clock) {
  // Of the builders here, only this one uses the clock: its Unix seconds go to the ledger's
  // factory.
  return make_mint_ledger(mint_client_options(settings), mint_ledger_options(settings),
                          settings.no_tag_categories, hooks, clock.unix_seconds);
}

std::unique_ptr<Ledger> make_statement(const RunSettings& settings, const SessionHooks& hooks,
                                       const RunClock&) {
  return make_statement_ledger(statement_ledger_options(settings), hooks);
}

std::unique_ptr<Ledger> make_actual(const RunSettings& settings, const SessionHooks& hooks,
                                    const RunClock&) {
  return make_actual_ledger(actual_ledger_options(settings), hooks);
}

std::unique_ptr<Ledger> make_ynab(const RunSettings& settings, const SessionHooks& hooks,
                                  const RunClock&) {
  return make_ynab_ledger(ynab_ledger_options(settings), hooks);
}

std::unique_ptr<Ledger> make_monarch(const RunSettings& settings, const SessionHooks& hooks,
                                     const RunClock&) {
  return make_monarch_ledger(monarch_ledger_options(settings), hooks);
}

}  // namespace

const std::vector<LedgerEntry>& ledger_registry() {
  // Row order is the order ledger_keys returns. Lookups scan from the top, so with a repeated key
  // find_ledger would never reach the later row.
  static const std::vector<LedgerEntry> rows = {
      {"mint", "Mint", "Send to Mint", "Mint (closed in 2024)",
       "Select below which updates to send to Mint.", no_args, mint_credentials, make_mint},
      {"statement", "Statement file", "Write statement file", "Statement file",
       "Select below which updates to write to the statement file.", define_statement_args,
       no_credentials, make_statement},
      {"actual", "Actual Budget", "Send to Actual Budget", "Actual Budget",
       "Select below which updates to send to Actual Budget.", define_actual_args,
       no_credentials, make_actual},
      {"ynab", "YNAB", "Send to YNAB", "YNAB", "Select below which updates to send to YNAB.",
       define_ynab_args, no_credentials, make_ynab},
      {"monarch", "Monarch", "Send to Monarch", "Monarch",
       "Select below which updates to send to Monarch.", define_monarch_args, no_credentials,
       make_monarch},
  };
  return rows;
}

std::vector<std::string> ledger_keys() {
  std::vector<std::string> keys;
  for (const LedgerEntry& row : ledger_registry()) keys.emplace_back(row.key);
  return keys;
}

const LedgerEntry* find_ledger(std::string_view key) {
  for (const LedgerEntry& row : ledger_registry()) {
    if (row.key == key) return &row;
  }
  return nullptr;
}

std::string_view ledger_display_name(std::string_view key) {
  const LedgerEntry* row = find_ledger(key);
  // An unknown key names itself, so "foo" gives "foo"; the returned view then points into the
  // caller's text and lives only as long as that text.
  return row ? row->display_name : key;
}

std::string_view ledger_send_action(std::string_view key) {
  const LedgerEntry* row = find_ledger(key);
  return row ? row->send_action : std::string_view("Send");
}

std::string_view ledger_chooser_name(std::string_view key) {
  const LedgerEntry* row = find_ledger(key);
  return row ? row->chooser_name : key;
}

std::string_view ledger_review_heading(std::string_view key) {
  const LedgerEntry* row = find_ledger(key);
  return row ? row->review_heading : std::string_view("Select below which updates to send.");
}

// The statement ledger gets its own wording. Any other key, known or not, uses its display name:
// an unknown key "x" with count 3 gives "All done! 3 newly tagged x transactions".
std::string all_done_text(std::string_view key, int count) {
  if (key == "statement") {
    return fmt::format("All done! {} transactions tagged in the statement file", count);
  }
  return fmt::format("All done! {} newly tagged {} transactions", count,
                     ledger_display_name(key));
}

std::unique_ptr<Ledger> make_ledger(const RunSettings& settings, const SessionHooks& hooks,
                                    const RunClock& clock) {
  // The row's builder gets the same settings, hooks and clock; an unknown key throws rather than
  // returning null.
  if (const LedgerEntry* row = find_ledger(settings.ledger)) {
    return row->make(settings, hooks, clock);
  }
  throw LedgerUnavailableError(
      fmt::format("The ledger \"{}\" is not available in this build.", settings.ledger));
}

}  // namespace brellow
