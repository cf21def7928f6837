/*
 * Turns a budget zip from the Actual Budget server into a private SQLite copy, then reads it and
 * changes it the way Actual's sync does. The constructor finds db.sqlite and metadata.json in the
 * zip, writes the database into the given folder and opens it with journal-light settings. It also
 * records every table's columns and loads the Merkle trie from the message clock. apply replays
 * sync messages inside one transaction: it writes a cell only when no newer message for that cell
 * is logged, and it logs every new message. budget_data and transactions first check through
 * require that the tables and columns they read exist, so an unknown schema becomes a readable
 * error rather than a failed query.
 */
#include "brellow/ledgers/actual/actual_budget_file.h"

#include <fmt/format.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>

#include "brellow/ledgers/actual/actual_records.h"

namespace brellow {
namespace {

// last_synced's answer when the metadata has no valid sync time and the copy holds no message.
constexpr const char* ZERO_TIMESTAMP = "1970-01-01T00:00:00.000Z-0000-0000000000000000";
// The zip's entries are read whole into memory; a budget's database is far smaller.
constexpr zip_uint64_t MAX_ENTRY_BYTES = zip_uint64_t(1) << 30;

struct ZipCloser {
  // zip_discard closes the read-only archive without writing anything back.
  void operator()(zip_t* archive) const { zip_discard(archive); }
};

std::optional<std::string> zip_entry(zip_t* archive, const std::string& name) {
  zip_stat_t stat;
  // An entry is read only when the zip states its size and that size is at most 1 GiB; the whole
  // entry must then arrive in one read.
  if (zip_stat(archive, name.c_str(), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
      stat.size > MAX_ENTRY_BYTES) {
    return std::nullopt;
  }
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entry(zip_fopen(archive, name.c_str(), 0),
                                                           &zip_fclose);
  if (!entry) return std::nullopt;
  std::string content(stat.size, '\0');
  if (zip_fread(entry.get(), content.data(), stat.size) != static_cast<zip_int64_t>(stat.size)) {
    return std::nullopt;
  }
  return content;
}

// The folder in the zip that holds both files: its root, or the one folder that does.
std::string folder_of_budget(zip_t* archive) {
  std::vector<std::string> databases, metadata;
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const std::string name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
    for (auto [file, list] : {std::pair{"db.sqlite", &databases}, {"metadata.json", &metadata}}) {
      const std::string suffix = file;
      // A name counts when it is the file itself or ends in "/" plus the file, so "xdb.sqlite"
      // does not count; the folder kept has its trailing slash, so "Budget/db.sqlite" gives
      // "Budget/".
      if (name == suffix || (name.size() > suffix.size() && name.ends_with("/" + suffix))) {
        list->push_back(name.substr(0, name.size() - suffix.size()));
      }
    }
  }
  std::vector<std::string> both;
  for (const auto& folder : databases) {
    if (std::find(metadata.begin(), metadata.end(), folder) != metadata.end()) {
      both.push_back(folder);
    }
  }
  // A pair at the root wins; otherwise exactly one folder must hold both files, and either none or
  // several is an error.
  if (std::find(both.begin(), both.end(), "") != both.end()) return "";
  if (both.size() == 1) return both.front();
  throw ActualLedgerError(
      "The budget file from the Actual Budget server holds no db.sqlite with its metadata.json");
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // flush returns the stream, whose state shows whether the open or any write failed.
  if (!out.flush()) {
    throw ActualLedgerError(fmt::format("Could not write the budget's copy to {}", path.string()));
  }
}

// Only ASCII letters, digits and underscores are allowed, so a name can be put between double
// quotes in SQL without escaping.
bool is_identifier(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// Dates are stored as YYYYMMDD numbers: 20240315 becomes "2024-03-15".
std::string date_text(long long date) {
  return fmt::format("{:04}-{:02}-{:02}", date / 10000, date / 100 % 100, date % 100);
}

// The reverse, reading the fixed places of YYYY-MM-DD: "2024-03-15" becomes 20240315.
long long date_number(const std::string& iso) {
  return std::atoll(iso.substr(0, 4).c_str()) * 10000 + std::atoll(iso.substr(5, 2).c_str()) * 100 +
         std::atoll(iso.substr(8, 2).c_str());
}

}  // namespace

struct ActualBudgetFile::Database {
  sqlite3* handle = nullptr;
  // Runs also when the constructor throws after db_ was made, since a constructed member is still
  // destroyed; sqlite3_close_v2 accepts a null handle.
  ~Database() { sqlite3_close_v2(handle); }
};

// One prepared statement; text and numbers bound in order, rows read as JSON values.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK) {
      throw ActualLedgerError(fmt::format("The budget's copy rejected a query: {}", sqlite3_errmsg(db)));
    }
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(const nlohmann::json& value) {
    // Parameters are numbered from 1 in the order of bind calls; reset starts the count again.
    const int at = ++bound_;
    if (value.is_null()) {
      sqlite3_bind_null(statement_, at);
    } else if (value.is_number_integer()) {
      sqlite3_bind_int64(statement_, at, value.get<long long>());
    } else if (value.is_number()) {
      sqlite3_bind_double(statement_, at, value.get<double>());
    } else {
      const auto& text = value.get_ref<const std::string&>();
      // SQLITE_TRANSIENT makes SQLite copy the text, so the JSON value need not outlive the
      // statement.
      sqlite3_bind_text(statement_, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    return *this;
  }
  // A row gives true and the end gives false; any other result code is thrown with the
  // connection's message.
  bool step() {
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) return true;
    if (result == SQLITE_DONE) return false;
    throw ActualLedgerError(fmt::format("The budget's copy failed a query: {}", sqlite3_errmsg(db_)));
  }
  void reset() {
    sqlite3_reset(statement_);
    // reset alone keeps the old values bound; clearing them and the count lets the statement be
    // filled afresh for the next message.
    sqlite3_clear_bindings(statement_);
    bound_ = 0;
  }
  nlohmann::json column(int i) const {
    switch (sqlite3_column_type(statement_, i)) {
      case SQLITE_INTEGER: return static_cast<long long>(sqlite3_column_int64(statement_, i));
      case SQLITE_FLOAT: return sqlite3_column_double(statement_, i);
      case SQLITE_NULL: return nullptr;
      // Text, and any other type such as a blob, comes back as a string of the column's byte
      // length.
      default: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, i));
        return std::string(text, static_cast<size_t>(sqlite3_column_bytes(statement_, i)));
      }
    }
  }
  std::string text(int i) const {
    const auto value = column(i);
    // A NULL or a number gives an empty string here.
    return value.is_string() ? value.get<std::string>() : std::string();
  }
  // Uses SQLite's own conversion, so NULL reads as 0.
  long long number(int i) const { return sqlite3_column_int64(statement_, i); }

 private:
  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
  int bound_ = 0;
};

namespace {

void execute(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string text = error ? error : "unknown error";
    sqlite3_free(error);
    throw ActualLedgerError(fmt::format("The budget's copy failed a query: {}", text));
  }
}

nlohmann::json deserialized(const std::string& value) {
  // Sync values are typed by prefix: "S:abc" is the text abc, "N:42" the integer 42, "N:1.5" the
  // real 1.5 (strtoll stops at the dot, so strtod is tried next), and "0:" is null.
  if (value.starts_with("S:")) return value.substr(2);
  if (value.starts_with("N:")) {
    const std::string number = value.substr(2);
    char* end = nullptr;
    const long long whole = std::strtoll(number.c_str(), &end, 10);
    if (end && *end == '\0' && !number.empty()) return whole;
    const double real = std::strtod(number.c_str(), &end);
    if (end && *end == '\0' && !number.empty()) return real;
  }
  if (value == "0:") return nullptr;
  // Any other form, an empty "N:" included, is refused, quoting at most 40 characters of it.
  throw ActualLedgerError(fmt::format("An Actual Budget sync message has the value \"{}\", "
                                      "which brellow cannot read",
                                      value.substr(0, 40)));
}

}  // namespace

ActualBudgetFile::ActualBudgetFile(const std::string& zip, const std::filesystem::path& folder,
                                   std::string server_version)
    : db_(std::make_unique<Database>()), server_version_(std::move(server_version)) {
  zip_error_t error;
  zip_error_init(&error);
  // The source reads the zip's own buffer, so zip must stay alive while the archive is in use,
  // which is only within this constructor.
  zip_source_t* source = zip_source_buffer_create(zip.data(), zip.size(), 0, &error);
  std::unique_ptr<zip_t, ZipCloser> archive(source ? zip_open_from_source(source, ZIP_RDONLY, &error)
                                                   : nullptr);
  zip_error_fini(&error);
  if (!archive) {
    // When the archive could not be opened, the source is freed here.
    if (source) zip_source_free(source);
    throw ActualLedgerError("The budget file from the Actual Budget server is not a zip file");
  }
  const std::string inner = folder_of_budget(archive.get());
  // inner is empty or ends in "/", so the names join directly.
  const auto database = zip_entry(archive.get(), inner + "db.sqlite");
  const auto metadata = zip_entry(archive.get(), inner + "metadata.json");
  if (!database || !metadata) {
    throw ActualLedgerError("Could not unpack the budget file from the Actual Budget server");
  }
  metadata_ = nlohmann::json::parse(*metadata, nullptr, false);
  // Metadata that is not a JSON object becomes an empty one, so last_synced falls back to the
  // newest message.
  if (!metadata_.is_object()) metadata_ = nlohmann::json::object();
  const auto path = folder / "db.sqlite";
  write_file(path, *database);
  // Opened without SQLITE_OPEN_CREATE, so the file written just above must be there.
  if (sqlite3_open_v2(path.c_str(), &db_->handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    throw ActualLedgerError("The budget file from the Actual Budget server is not an SQLite database");
  }
  // The copy is the run's alone and thrown away after it: no journal on disk, no waiting
  // for the disk, no lock taken per statement, and a cache that holds a long-used budget
  // whole while thousands of messages are applied (64 MB at most; the default's 2 MB made
  // every message's index updates read pages again).
  execute(db_->handle,
          "PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF; "
          "PRAGMA locking_mode = EXCLUSIVE; PRAGMA cache_size = -65536; "
          "PRAGMA temp_store = MEMORY;");
  // Columns are loaded before any require, because require reads only this cache.
  load_columns();
  require("messages_crdt", {"timestamp", "dataset", "row", "column", "value"});
  // Actual's own index for finding a cell's messages (an older file may lack it); a second
  // index of ours would double the cost of logging every message.
  execute(db_->handle,
          "CREATE INDEX IF NOT EXISTS messages_crdt_search ON messages_crdt "
          "(dataset, row, column, timestamp)");
  // Comes last, after the messages table is checked; a copy with no clock keeps the default trie.
  load_merkle();
}

ActualBudgetFile::~ActualBudgetFile() = default;

void ActualBudgetFile::fail(const std::string& what) const {
  throw ActualLedgerError(fmt::format(
      "The Actual Budget server (version {}) holds a budget that brellow cannot read: {}. "
      "Update brellow, or tell its developers",
      server_version_, what));
}

void ActualBudgetFile::load_columns() {
  // Table names are gathered first, and their columns are asked for afterwards, each through its
  // own statement.
  Statement tables(db_->handle, "SELECT name FROM sqlite_master WHERE type = 'table'");
  std::vector<std::string> names;
  while (tables.step()) names.push_back(tables.text(0));
  for (const auto& name : names) {
    if (!is_identifier(name)) continue;
    Statement info(db_->handle, fmt::format("PRAGMA table_info(\"{}\")", name));
    auto& columns = columns_[name];
    while (info.step()) columns.push_back(info.text(1));
  }
}

bool ActualBudgetFile::has_column(const std::string& table, const std::string& column) const {
  const auto found = columns_.find(table);
  return found != columns_.end() &&
         std::find(found->second.begin(), found->second.end(), column) != found->second.end();
}

void ActualBudgetFile::require(const std::string& table,
                               const std::vector<std::string>& columns) const {
  // fail throws, so the first missing table or column ends the check.
  if (!columns_.contains(table)) fail(fmt::format("it has no table \"{}\"", table));
  for (const auto& column : columns) {
    if (!has_column(table, column)) {
      fail(fmt::format("its table \"{}\" has no column \"{}\"", table, column));
    }
  }
}

void ActualBudgetFile::load_merkle() {
  // No clock table, no row 1, unparsable JSON or no merkle key each leave merkle_ as it was.
  if (!columns_.contains("messages_clock")) return;
  Statement clock(db_->handle, "SELECT clock FROM messages_clock WHERE id = 1");
  if (!clock.step()) return;
  const auto parsed = nlohmann::json::parse(clock.text(0), nullptr, false);
  if (parsed.is_object() && parsed.contains("merkle")) merkle_ = ActualMerkle(parsed["merkle"]);
}

std::string ActualBudgetFile::last_synced() const {
  const auto found = metadata_.find("lastSyncedTimestamp");
  // A stored text counts only when it parses as a timestamp.
  if (found != metadata_.end() && found->is_string() && ActualTimestamp::parse(found->get<std::string>())) {
    return found->get<std::string>();
  }
  // A file uploaded by an import carries no sync time; its newest message stands for it.
  if (const auto newest = latest()) return newest->text();
  return ZERO_TIMESTAMP;
}

std::optional<ActualTimestamp> ActualBudgetFile::latest() const {
  Statement latest(db_->handle, "SELECT MAX(timestamp) FROM messages_crdt");
  if (!latest.step()) return std::nullopt;
  return ActualTimestamp::parse(latest.text(0));
}

// The statements of one application, prepared once for all its messages.
struct ActualBudgetFile::Appliers {
  // Finds the newest logged message for the same cell at or after the given time.
  Statement newer;
  Statement log;
  // Holds, per "table.column", the UPDATE and INSERT for that cell, prepared on first use and kept
  // for the rest of the batch.
  std::map<std::string, std::pair<std::unique_ptr<Statement>, std::unique_ptr<Statement>>> cells;

  explicit Appliers(sqlite3* db)
      : newer(db,
              "SELECT timestamp FROM messages_crdt WHERE dataset = ? AND row = ? AND "
              "column = ? AND timestamp >= ? ORDER BY timestamp DESC LIMIT 1"),
        log(db,
            "INSERT OR IGNORE INTO messages_crdt (timestamp, dataset, row, column, value) "
            "VALUES (?, ?, ?, ?, ?)") {}

  // The update and the insert of one table's column (both names checked before).
  std::pair<std::unique_ptr<Statement>, std::unique_ptr<Statement>>& cell(
      sqlite3* db, const std::string& table, const std::string& column) {
    auto& statements = cells[table + "." + column];
    if (!statements.first) {
      statements.first = std::make_unique<Statement>(
          db, fmt::format("UPDATE \"{}\" SET \"{}\" = ? WHERE id = ?", table, column));
      statements.second = std::make_unique<Statement>(
          db, fmt::format("INSERT INTO \"{}\" (id, \"{}\") VALUES (?, ?)", table, column));
    }
    return statements;
  }
};

bool ActualBudgetFile::apply_one(const ActualMessage& message, const std::string& stamp,
                                 Appliers& appliers) {
  Statement& newer = appliers.newer;
  newer.reset();
  newer.bind(message.dataset).bind(message.row).bind(message.column).bind(stamp);
  const bool has_newer = newer.step();
  // An equal time means this very message is logged already: nothing changes and the trie is left
  // alone.
  if (has_newer && newer.text(0) == stamp) return false;  // had it already
  const nlohmann::json value = deserialized(message.value);
  // The cell is written only when no later message for it is logged, the dataset is not prefs, the
  // column is known and both names are identifiers; otherwise the message is only logged.
  // Receiving T1 when T2 for the same cell is already logged keeps T2's value and logs T1.
  if (!has_newer && message.dataset != "prefs" && has_column(message.dataset, message.column) &&
      is_identifier(message.dataset) && is_identifier(message.column)) {
    auto& [update, insert] = appliers.cell(db_->handle, message.dataset, message.column);
    update->reset();
    update->bind(value).bind(message.row).step();
    // No changed row means the row is new, so it is inserted with only this column set.
    if (sqlite3_changes(db_->handle) == 0) {
      insert->reset();
      insert->bind(message.row).bind(value).step();
    }
  }
  Statement& log = appliers.log;
  log.reset();
  // The serialized value is logged, not the decoded one; INSERT OR IGNORE keeps an already logged
  // message from failing.
  log.bind(stamp).bind(message.dataset).bind(message.row).bind(message.column).bind(message.value);
  log.step();
  // Returns true for every new message, whether written or only logged, so the caller adds its
  // time to the trie.
  return true;
}

void ActualBudgetFile::apply(const std::vector<ActualMessage>& messages) {
  // Each timestamp written out once (not in every comparison): the order of the texts is
  // the order of the times.
  std::vector<std::pair<std::string, const ActualMessage*>> stamped;
  stamped.reserve(messages.size());
  for (const auto& message : messages) stamped.emplace_back(message.timestamp.text(), &message);
  // Sorted by time text, so messages apply oldest first; a message that appears twice in one batch
  // is logged on its first pass and skipped as known on its second.
  std::sort(stamped.begin(), stamped.end());
  // The trie changes only with the copy: both or neither.
  ActualMerkle merkle = merkle_;
  // One transaction per batch: a failure anywhere rolls the copy back, and merkle_ keeps its old
  // state.
  execute(db_->handle, "BEGIN");
  try {
    Appliers appliers(db_->handle);
    for (const auto& [stamp, message] : stamped) {
      if (apply_one(*message, stamp, appliers)) merkle.insert(message->timestamp);
    }
    execute(db_->handle, "COMMIT");
    merkle_ = std::move(merkle);
  } catch (...) {
    // The rollback's own result is not checked; the error that caused it is what propagates.
    sqlite3_exec(db_->handle, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

nlohmann::json ActualBudgetFile::budget_data() const {
  require("accounts", {"id", "name", "offbudget", "closed", "tombstone"});
  require("categories", {"id", "name", "cat_group", "tombstone"});
  require("category_groups", {"id", "is_income", "tombstone"});
  require("payees", {"id", "name", "transfer_acct", "tombstone"});
  nlohmann::json data = {{"accounts", nlohmann::json::array()},
                         {"categories", nlohmann::json::array()},
                         {"payees", nlohmann::json::array()}};
  // sort_order is used when the accounts table has it, with the name breaking ties.
  const std::string account_order = has_column("accounts", "sort_order") ? "sort_order, name" : "name";
  Statement accounts(db_->handle, "SELECT id, name, offbudget, closed FROM accounts "
                                  "WHERE IFNULL(tombstone, 0) = 0 ORDER BY " + account_order);
  while (accounts.step()) {
    data["accounts"].push_back({{"id", accounts.text(0)},
                                {"name", accounts.text(1)},
                                {"offbudget", accounts.number(2) != 0},
                                {"closed", accounts.number(3) != 0}});
  }
  // In the order of the groups, then of the categories in each, as Actual lists them.
  const bool sorted = has_column("categories", "sort_order") && has_column("category_groups", "sort_order");
  // Expense groups (is_income 0) come before income ones.
  Statement categories(
      db_->handle,
      std::string("SELECT c.id, c.name FROM categories c JOIN category_groups g ON g.id = c.cat_group "
                  "WHERE IFNULL(c.tombstone, 0) = 0 AND IFNULL(g.tombstone, 0) = 0 ORDER BY ") +
          (sorted ? "g.is_income, g.sort_order, g.id, c.sort_order, c.id" : "g.is_income, g.id, c.id"));
  while (categories.step()) {
    data["categories"].push_back({{"id", categories.text(0)}, {"name", categories.text(1)}});
  }
  // A transfer payee takes its account's name, and it is dropped when no live account matches it
  // (a.id IS NULL after the join).
  Statement payees(db_->handle,
                   "SELECT p.id, COALESCE(a.name, p.name) FROM payees p LEFT JOIN accounts a ON "
                   "(p.transfer_acct = a.id AND a.tombstone = 0) WHERE IFNULL(p.tombstone, 0) = 0 "
                   "AND (p.transfer_acct IS NULL OR a.id IS NOT NULL)");
  while (payees.step()) data["payees"].push_back({{"id", payees.text(0)}, {"name", payees.text(1)}});
  return data;
}

std::optional<std::string> ActualBudgetFile::preference(const std::string& id) const {
  // No preferences table, no such column or no row each give nothing.
  if (!has_column("preferences", "id") || !has_column("preferences", "value")) return std::nullopt;
  Statement row(db_->handle, "SELECT value FROM preferences WHERE id = ?");
  row.bind(id);
  if (!row.step()) return std::nullopt;
  return row.text(0);
}

namespace {

// The columns read for a transaction, with its payee and category through their mappings.
constexpr const char* TRANSACTION_COLUMNS =
    "t.id, t.date, IFNULL(t.amount, 0), pm.targetId, t.imported_description, "
    "CASE WHEN t.isParent = 1 THEN NULL ELSE cm.transferId END, t.notes, t.isParent, t.acct";
// Payee and category come through their mapping tables by LEFT JOIN, so a missing mapping gives
// null rather than dropping the row; a parent's category is always null.
constexpr const char* TRANSACTION_JOINS =
    " FROM transactions t LEFT JOIN category_mapping cm ON cm.id = t.category "
    "LEFT JOIN payee_mapping pm ON pm.id = t.description ";
// Newest date first; on one date, rows with starting_balance_flag 0 come before the starting
// balance, then sort_order descending, with id breaking ties.
constexpr const char* TRANSACTION_ORDER =
    " ORDER BY t.date DESC, t.starting_balance_flag, t.sort_order DESC, t.id";

// Reads the columns by their place in TRANSACTION_COLUMNS, so the two must change together.
nlohmann::json transaction_json(const Statement& row) {
  return {{"id", row.text(0)},
          {"date", date_text(row.number(1))},
          {"amount", row.number(2)},
          {"payee", row.column(3)},
          {"imported_payee", row.column(4)},
          {"category", row.column(5)},
          {"notes", row.column(6)},
          {"is_parent", row.number(7) != 0},
          {"account", row.text(8)}};
}

}  // namespace

nlohmann::json ActualBudgetFile::transactions(const std::string& account,
                                              const std::string& start_iso) const {
  require("transactions", {"id", "isParent", "isChild", "acct", "category", "amount", "description",
                           "notes", "date", "imported_description", "starting_balance_flag",
                           "parent_id", "sort_order", "tombstone"});
  require("category_mapping", {"id", "transferId"});
  require("payee_mapping", {"id", "targetId"});
  // Selects top-level rows only (isChild 0), from the start date on and never without a date;
  // date_number turns start_iso into the stored form.
  Statement parents(db_->handle,
                    fmt::format("SELECT {}{} WHERE t.acct = ? AND t.date >= ? AND t.isChild = 0 "
                                "AND IFNULL(t.tombstone, 0) = 0 AND t.date IS NOT NULL{}",
                                TRANSACTION_COLUMNS, TRANSACTION_JOINS, TRANSACTION_ORDER));
  Statement lines(db_->handle,
                  fmt::format("SELECT {}{} WHERE t.parent_id = ? AND t.isChild = 1 "
                              "AND IFNULL(t.tombstone, 0) = 0{}",
                              TRANSACTION_COLUMNS, TRANSACTION_JOINS, TRANSACTION_ORDER));
  parents.bind(account).bind(date_number(start_iso));
  nlohmann::json result = nlohmann::json::array();
  while (parents.step()) {
    auto transaction = transaction_json(parents);
    transaction["subtransactions"] = nlohmann::json::array();
    // Only a parent's lines are fetched; the one lines statement is reset and bound to each
    // parent's id in turn.
    if (transaction["is_parent"].get<bool>()) {
      lines.reset();
      lines.bind(transaction["id"]);
      while (lines.step()) transaction["subtransactions"].push_back(transaction_json(lines));
    }
    result.push_back(std::move(transaction));
  }
  return result;
}

std::optional<ActualStoredTransaction> ActualBudgetFile::transaction(const std::string& id) const {
  // cleared and reconciled may be absent from a file's schema; a NULL column is then selected
  // instead, so the positions read below stay the same.
  auto optional_column = [&](const char* column) {
    return has_column("transactions", column) ? fmt::format("t.{}", column) : std::string("NULL");
  };
  const std::string sql = fmt::format(
      "SELECT t.id, t.isParent, t.isChild, IFNULL(t.tombstone, 0), t.acct, t.date, "
      "IFNULL(t.amount, 0), t.category, t.description, t.notes, {}, {}, t.starting_balance_flag, "
      "t.sort_order FROM transactions t WHERE ",
      optional_column("cleared"), optional_column("reconciled"));
  auto read = [](const Statement& row) {
    ActualStoredTransaction t;
    t.id = row.text(0);
    t.is_parent = row.number(1) != 0;
    t.is_child = row.number(2) != 0;
    t.tombstone = row.number(3) != 0;
    t.account = row.text(4);
    t.date = row.number(5);
    t.amount = row.number(6);
    t.category = row.column(7);
    t.payee = row.column(8);
    t.notes = row.column(9);
    t.cleared = row.column(10);
    t.reconciled = row.column(11);
    t.starting_balance_flag = row.column(12);
    t.sort_order = row.column(13);
    return t;
  };
  // The row is found whatever its tombstone, which is returned in the record; the result is empty
  // only when no row has the id.
  Statement one(db_->handle, sql + "t.id = ?");
  one.bind(id);
  if (!one.step()) return std::nullopt;
  ActualStoredTransaction stored = read(one);
  // Lines leave out tombstoned rows and come with the highest sort_order first.
  Statement lines(db_->handle, sql + "t.parent_id = ? AND t.isChild = 1 AND IFNULL(t.tombstone, 0) = 0 ORDER BY t.sort_order DESC, t.id");
  lines.bind(id);
  while (lines.step()) stored.lines.push_back(read(lines));
  return stored;
}

}  // namespace brellow
