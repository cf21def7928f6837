#pragma once

// Which of a ledger's accounts a run reads: the ones the person named (--actual_accounts,
// --ynab_accounts: names separated by commas, matched after trimming and without regard to
// case), or every open on-budget account when none is named.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brellow {

struct LedgerAccount {
  std::string id;
  std::string name;
  bool open_on_budget = true;
};

// The names of a comma-separated list, trimmed; empty entries are left out.
std::vector<std::string> account_names(const std::optional<std::string>& list);

struct AccountChoice {
  // In the order named, or the ledger's order when none is named; each once.
  std::vector<std::string> ids;
  // Why the names cannot be followed, naming the accounts that exist; empty when they can.
  std::string problem;
};

// ledger: "The YNAB budget", option: "--ynab_accounts", for the problem's text
// ("The YNAB budget has no account named "Visa" (--ynab_accounts). Its accounts: ...").
AccountChoice choose_accounts(const std::vector<LedgerAccount>& accounts,
                              const std::vector<std::string>& names, std::string_view ledger,
                              std::string_view option);

}  // namespace brellow
