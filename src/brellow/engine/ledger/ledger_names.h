#pragma once

// How each ledger --ledger offers is named to the person, in one table, so the help, the
// window's chooser, its buttons and the messages agree.

#include <string>
#include <string_view>

namespace brellow {

struct LedgerNames {
  std::string_view key;             // as --ledger takes it: "mint"
  std::string_view display_name;    // "Mint", "Actual Budget"
  std::string_view send_action;     // the review's button: "Send to Mint"
  std::string_view chooser_name;    // the window's ledger chooser: "Mint (closed in 2024)"
  std::string_view review_heading;  // "Select below which updates to send to Mint."
};

// The names of a ledger by its key; an unknown key names itself.
LedgerNames ledger_names(std::string_view key);

// "All done! 3 newly tagged Mint transactions"
std::string all_done_text(std::string_view key, int count);

}  // namespace brellow
