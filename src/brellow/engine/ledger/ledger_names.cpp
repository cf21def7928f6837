#include "brellow/engine/ledger/ledger_names.h"

#include <fmt/format.h>

#include <array>

namespace brellow {
namespace {

constexpr std::array<LedgerNames, 5> kLedgers = {{
    {"mint", "Mint", "Send to Mint"},
    {"actual", "Actual Budget", "Send to Actual Budget"},
    {"ynab", "YNAB", "Send to YNAB"},
    {"statement", "Statement file", "Write statement file"},
    {"monarch", "Monarch", "Send to Monarch"},
}};

}  // namespace

LedgerNames ledger_names(std::string_view key) {
  for (const LedgerNames& names : kLedgers) {
    if (names.key == key) return names;
  }
  return {key, key, "Send"};
}

std::string all_done_text(std::string_view key, int count) {
  if (key == "statement") {
    return fmt::format("All done! {} transactions tagged in the statement file", count);
  }
  return fmt::format("All done! {} newly tagged {} transactions", count,
                     ledger_names(key).display_name);
}

}  // namespace brellow
