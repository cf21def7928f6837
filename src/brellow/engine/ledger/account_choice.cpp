/*
 * Turns a comma-separated list into account names, then resolves those names against a ledger's
 * accounts into ids. When a name matches no account, the result carries a problem message that
 * lists every account instead.
 */
#include "brellow/engine/ledger/account_choice.h"

#include <fmt/format.h>

#include <algorithm>

#include "brellow/engine/base/text.h"

namespace brellow {
namespace {

std::string quoted_names(const std::vector<LedgerAccount>& accounts) {
  std::string text;
  for (const LedgerAccount& account : accounts) {
    if (!text.empty()) text += ", ";
    text += fmt::format("\"{}\"", account.name);
  }
  // With no accounts the list reads "none", so the message still ends in a word.
  return text.empty() ? "none" : text;
}

}  // namespace

std::vector<std::string> account_names(const std::optional<std::string>& list) {
  std::vector<std::string> names;
  if (!list) return names;
  for (const std::string& entry : split_at_commas(*list)) {
    if (const std::string_view name = trim(entry); !name.empty()) names.emplace_back(name);
  }
  return names;
}

AccountChoice choose_accounts(const std::vector<LedgerAccount>& accounts,
                              const std::vector<std::string>& names, std::string_view ledger,
                              std::string_view option) {
  AccountChoice choice;
  if (names.empty()) {
    for (const LedgerAccount& account : accounts) {
      // When no names are given, every account marked open_on_budget is taken, in the ledger's
      // order.
      if (account.open_on_budget) choice.ids.push_back(account.id);
    }
    return choice;
  }
  for (const std::string& name : names) {
    const std::string wanted = to_lower_ascii(trim(name));
    const auto found = std::find_if(accounts.begin(), accounts.end(), [&](const LedgerAccount& a) {
      // Both sides are trimmed and ASCII lower-cased. find_if stops at the first match, so of two
      // accounts differing only in case, the earlier one is chosen.
      return to_lower_ascii(trim(a.name)) == wanted;
    });
    if (found == accounts.end()) {
      // Clearing ids means a failed choice never carries a partial list next to its problem.
      choice.ids.clear();
      choice.problem = fmt::format("{} has no account named \"{}\" ({}). Its accounts: {}.", ledger,
                                   name, option, quoted_names(accounts));
      return choice;
    }
    // Naming the same account twice, even in different case, adds its id only once.
    if (std::find(choice.ids.begin(), choice.ids.end(), found->id) == choice.ids.end()) {
      choice.ids.push_back(found->id);
    }
  }
  return choice;
}

}  // namespace brellow
