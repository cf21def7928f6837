/*
 * Looks up how a ledger is named to the person by its --ledger key in one fixed table, and builds
 * the run's closing message from those names. A key the table lacks still gets a full set of texts
 * built from the key itself.
 */
#include "brellow/engine/ledger/ledger_names.h"

#include <fmt/format.h>

#include <array>

namespace brellow {
namespace {

constexpr std::array<LedgerNames, 4> kLedgers = {{
    {"mint", "Mint", "Send to Mint", "Mint (closed in 2024)",
     "Select below which updates to send to Mint."},
    {"actual", "Actual Budget", "Send to Actual Budget", "Actual Budget",
     "Select below which updates to send to Actual Budget."},
    {"ynab", "YNAB", "Send to YNAB", "YNAB", "Select below which updates to send to YNAB."},
    {"statement", "Statement file", "Write statement file", "Statement file",
     "Select below which updates to write to the statement file."},
}};

}  // namespace

// Linear search of the four entries; the first entry whose key equals the argument wins.
LedgerNames ledger_names(std::string_view key) {
  for (const LedgerNames& names : kLedgers) {
    if (names.key == key) return names;
  }
  // The fallback's views point into the caller's key, so the result stays valid only while the
  // key's characters do.
  return {key, key, "Send", key, "Select below which updates to send."};
}

std::string all_done_text(std::string_view key, int count) {
  if (key == "statement") {
    return fmt::format("All done! {} transactions tagged in the statement file", count);
  }
  // Example: an unknown key "x" with count 3 gives "All done! 3 newly tagged x transactions".
  return fmt::format("All done! {} newly tagged {} transactions", count,
                     ledger_names(key).display_name);
}

}  // namespace brellow
