#pragma once

// YNAB's answers read into records: plans (budgets), accounts, categories and
// transactions, the last as the engine's Transaction records. Amounts are integer
// milliunits, negative for an outflow; they become micro-dollars exactly.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "brellow/engine/base/currency.h"
#include "brellow/engine/ledger/category_map.h"
#include "brellow/engine/ledger/transaction.h"

namespace brellow::ynab {

// An answer that lacks a member this program needs, or holds it in another form.
class YnabFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Micro-dollars, positive for a debit (an outflow). Every whole number of milliunits that
// a double holds exactly converts; a larger one is a YnabFormatError.
MicroUsd micro_usd_from_milliunits(std::int64_t milliunits);
// The milliunits of a micro-dollar amount (positive for a debit: an outflow is negative);
// none when it is not a whole number of milliunits.
std::optional<std::int64_t> milliunits_from_micro_usd(MicroUsd amount);
// "-$294.23" for -294230.
std::string milliunits_text(std::int64_t milliunits);

struct Plan {
  std::string id;
  std::string name;
};

struct Account {
  std::string id;
  std::string name;
  bool on_budget = true;
  bool closed = false;
};

// data of GET /plans.
std::vector<Plan> read_plans(const nlohmann::json& data);
// data of GET /plans/{id}/settings: the ISO code of the budget's currency; none where
// YNAB gives no currency format (it may be null).
std::optional<std::string> read_currency_code(const nlohmann::json& data);
// data of GET /plans/{id}/accounts; deleted accounts are left out.
std::vector<Account> read_accounts(const nlohmann::json& data);
// data of GET /plans/{id}/categories: name -> id of every category that can be chosen
// (not hidden, not deleted, not YNAB's internal ones), in YNAB's order. Where two groups
// hold a category of the same name, the first keeps it.
CategoryMap read_categories(const nlohmann::json& data);

// What applying needs to know of a transaction beyond its record.
struct TransactionState {
  std::int64_t amount = 0;  // milliunits
  bool approved = false;
  bool split = false;
  std::string payee;  // for messages
  std::string date;   // for messages
};

struct TransactionReading {
  // Only transactions of these accounts are read.
  std::unordered_set<std::string> account_ids;
  // Lower-case beginnings of the descriptions this program writes; a memo that starts
  // with one is read back into description and note.
  std::vector<std::string> tagged_prefixes;
};

struct ReadTransactions {
  // Plain transactions, and each split's lines as children carrying their parent's id,
  // in YNAB's order.
  std::vector<TransactionPtr> records;
  std::unordered_map<std::string, TransactionState> states;  // by transaction id
};

// data of GET /plans/{id}/transactions. Deleted transactions and lines are left out.
ReadTransactions read_transactions(const nlohmann::json& data, const TransactionReading& reading);

}  // namespace brellow::ynab
