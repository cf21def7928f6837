#pragma once

// A budget's local copy: the server's file (a zip of db.sqlite and metadata.json) unpacked
// into a private folder, brought up to date with sync messages applied last-writer-wins
// per cell, and read straight from SQLite. Only the tables and columns brellow needs are
// read, so migrations it does not know do not matter; one it needs that is missing is an
// ActualLedgerError naming the server's version and the column.

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "brellow/ledgers/actual/actual_clock.h"

namespace brellow {

// One cell's change; value serialised as Actual does: "0:" null, "N:12" number, "S:text".
struct ActualMessage {
  ActualTimestamp timestamp;
  std::string dataset;
  std::string row;
  std::string column;
  std::string value;
};

// A transaction's row as a write needs it, with its live lines if it is a split.
struct ActualStoredTransaction {
  std::string id;
  bool is_parent = false;
  bool is_child = false;
  bool tombstone = false;
  std::string account;
  long long date = 0;  // YYYYMMDD
  long long amount = 0;
  nlohmann::json category;  // the cell as stored: text or null
  nlohmann::json payee;
  nlohmann::json notes;
  nlohmann::json cleared;
  nlohmann::json reconciled;
  nlohmann::json starting_balance_flag;
  nlohmann::json sort_order;
  std::vector<ActualStoredTransaction> lines;
};

class ActualBudgetFile {
 public:
  // Unpacks the file into the folder (which must exist and be private) and opens it.
  ActualBudgetFile(const std::string& zip, const std::filesystem::path& folder,
                   std::string server_version);
  ~ActualBudgetFile();
  ActualBudgetFile(const ActualBudgetFile&) = delete;
  ActualBudgetFile& operator=(const ActualBudgetFile&) = delete;

  // Where the file says it last synced, else its newest message: messages after it are
  // asked for, and the trie comparison brings any older one it lacks.
  std::string last_synced() const;
  // Applies the messages in timestamp order; a cell keeps the latest value it was given.
  // Messages for a table or column the file does not have are kept in the log only.
  void apply(const std::vector<ActualMessage>& messages);
  // The trie of every message time the file holds, to compare with the server's.
  const ActualMerkle& merkle() const { return merkle_; }
  // The latest timestamp the file has seen.
  std::optional<ActualTimestamp> latest() const;

  // {accounts: [{id, name, offbudget, closed}], categories: [{id, name}], payees: [{id, name}]}
  nlohmann::json budget_data() const;
  // A synced preference of the budget (the `preferences` table); none when the budget has
  // no such table or no such row.
  std::optional<std::string> preference(const std::string& id) const;
  // An account's transactions from the day on, splits grouped, newest first, as Actual's
  // own query gives them: {id, date, amount, payee, imported_payee, category, notes,
  // is_parent, subtransactions}.
  nlohmann::json transactions(const std::string& account, const std::string& start_iso) const;
  std::optional<ActualStoredTransaction> transaction(const std::string& id) const;
  bool has_column(const std::string& table, const std::string& column) const;

 private:
  void require(const std::string& table, const std::vector<std::string>& columns) const;
  void load_columns();
  void load_merkle();
  struct Appliers;
  bool apply_one(const ActualMessage& message, const std::string& stamp, Appliers& appliers);
  [[noreturn]] void fail(const std::string& what) const;

  struct Database;
  std::unique_ptr<Database> db_;
  nlohmann::json metadata_;
  std::string server_version_;
  std::unordered_map<std::string, std::vector<std::string>> columns_;
  ActualMerkle merkle_;
};

}  // namespace brellow
