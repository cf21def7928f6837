#pragma once

// Monarch's answers read into records: accounts, categories, and pages of transactions
// whose rows become the engine's Transaction records. An answer that lacks what this
// program needs is a MonarchError naming the operation and the member.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "brellow/engine/ledger/category_map.h"
#include "brellow/engine/ledger/transaction.h"

namespace brellow::monarch {

struct Account {
  std::string id;
  std::string name;
  bool hidden = false;  // hidden or closed
};

// data of GetAccounts.
std::vector<Account> read_accounts(const nlohmann::json& data);
// data of GetCategories: name -> id of every category that can be chosen, in Monarch's
// order; where two groups hold a category of the same name, the first keeps it.
CategoryMap read_categories(const nlohmann::json& data);

struct TransactionRow {
  Transaction record;  // without parent id: the list does not give it
  std::string account_id;
  bool split_line = false;  // isSplitTransaction: a line of a split
  std::string amount_text;  // as sent, for messages
};

struct TransactionPage {
  long long total_count = 0;
  std::vector<TransactionRow> rows;
};

// data of GetTransactionsList. The merchant is the description, plaidName the original
// description, notes the note.
TransactionPage read_transaction_page(const nlohmann::json& data);

struct SplitLine {
  std::string id;
  nlohmann::json amount;  // dollars as sent
  std::string notes;
  std::string merchant;
  std::string category_id;
};

struct SplitState {
  std::string id;
  nlohmann::json amount;
  std::string notes;
  std::string category_id;
  bool retail_sync = false;
  std::vector<SplitLine> lines;
};

// The getTransaction object of TransactionSplitQuery (or of the split mutation's answer,
// which lacks the parent's notes); what is the operation's name for messages.
SplitState read_split_state(const nlohmann::json& transaction, const char* what);

}  // namespace brellow::monarch
