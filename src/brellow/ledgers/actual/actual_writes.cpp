/*
 * Turns brellow's update requests into Actual cell changes and checks them afterwards.
 * actual_cell_changes first checks that the stored transaction is as it was read. It then either
 * edits notes and category, undoing an existing split, or makes the transaction a split parent
 * whose old lines are tombstoned and whose new lines copy the parent's fields. Values are written
 * in Actual's typed text form. actual_update_landed compares a stored transaction with its
 * request, matching split lines in any order. new_actual_row_id makes the ids of new lines.
 */
#include "brellow/ledgers/actual/actual_writes.h"

#include <fmt/format.h>
#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

#include "brellow/ledgers/actual/actual_records.h"

namespace brellow {
namespace {

constexpr const char* TRANSACTIONS = "transactions";

// null gives "0:", "abc" gives "S:abc", true gives "N:1" and 42 gives "N:42". Other numbers keep
// their JSON text, as 1.5 gives "N:1.5".
std::string serialised(const nlohmann::json& value) {
  if (value.is_null()) return "0:";
  if (value.is_string()) return "S:" + value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "N:1" : "N:0";
  if (value.is_number_integer()) return "N:" + std::to_string(value.get<long long>());
  return "N:" + value.dump();
}

std::string text_or_empty(const nlohmann::json& value) {
  return value.is_string() ? value.get<std::string>() : std::string();
}

// The checks run in this order: gone, then a line of a split, then a different amount. Only the
// amount is compared, and the request must carry both id and amount.
void check_still_as_read(const nlohmann::json& request, const ActualStoredTransaction& current) {
  const std::string id = request.at("id").get<std::string>();
  if (current.tombstone) {
    throw ActualLedgerError(fmt::format("Transaction {} is no longer in the budget", id));
  }
  if (current.is_child) throw ActualLedgerError(fmt::format("Transaction {} is a line of a split", id));
  if (current.amount != request.at("amount").get<long long>()) {
    throw ActualLedgerError(fmt::format(
        "Transaction {} changed since it was read (amount {}, expected {})", id, current.amount,
        request.at("amount").get<long long>()));
  }
}

struct Changes {
  std::vector<ActualCellChange> list;
  void set(const std::string& row, const char* column, const nlohmann::json& value) {
    list.push_back({TRANSACTIONS, row, column, serialised(value)});
  }
};

// Old lines are not removed; each one gets tombstone set to 1.
void delete_lines(Changes& changes, const ActualStoredTransaction& current) {
  for (const auto& line : current.lines) changes.set(line.id, "tombstone", 1);
}

// A new line as Actual's client inserts it: the parent's shared fields, then its own.
void insert_line(Changes& changes, const nlohmann::json& line, int index,
                 const ActualStoredTransaction& parent, const std::string& id) {
  // A null cleared becomes 1 and a null reconciled becomes 0. sort_order counts down from -1, so
  // the first line gets -1 and the third -3. Each line must have an amount; its category and notes
  // may be absent and then stay null.
  const nlohmann::json fields = {
      {"isParent", 0},
      {"isChild", 1},
      {"parent_id", parent.id},
      {"acct", parent.account},
      {"date", parent.date},
      {"amount", line.at("amount")},
      {"category", line.value("category", nlohmann::json())},
      {"notes", line.value("notes", nlohmann::json())},
      {"description", parent.payee},
      {"cleared", parent.cleared.is_null() ? nlohmann::json(1) : parent.cleared},
      {"reconciled", parent.reconciled.is_null() ? nlohmann::json(0) : parent.reconciled},
      {"starting_balance_flag", parent.starting_balance_flag},
      {"sort_order", -(index + 1)},
  };
  // nlohmann's default object keeps its keys sorted, so the changes come out in column name order,
  // not in the order written above.
  for (const auto& [column, value] : fields.items()) {
    // Actual leaves empty cells out of an insert.
    if (!value.is_null()) changes.list.push_back({TRANSACTIONS, id, column, serialised(value)});
  }
}

}  // namespace

std::vector<ActualCellChange> actual_cell_changes(const nlohmann::json& request,
                                                  const ActualStoredTransaction& current,
                                                  const std::function<std::string()>& new_id) {
  check_still_as_read(request, current);
  Changes changes;
  const auto lines = request.find("lines");
  // Without lines, notes are required and category is set only when present; a present null clears
  // it. A split parent loses isParent and has all its lines tombstoned.
  if (lines == request.end()) {
    changes.set(current.id, "notes", request.at("notes"));
    if (request.contains("category")) changes.set(current.id, "category", request["category"]);
    if (current.is_parent) {
      changes.set(current.id, "isParent", 0);
      delete_lines(changes, current);
    }
    return changes.list;
  }
  // For a split, the parent's category is cleared and its old lines are tombstoned before new ones
  // are inserted. Each new line takes a fresh id from new_id, with index counting from 0.
  changes.set(current.id, "isParent", 1);
  changes.set(current.id, "notes", request.at("notes"));
  changes.set(current.id, "category", nullptr);
  delete_lines(changes, current);
  int index = 0;
  for (const auto& line : *lines) insert_line(changes, line, index++, current, new_id());
  return changes.list;
}

// Notes are compared as text, so a null stored note equals missing or empty request notes. For a
// split, the counts must match and each wanted line must claim a different stored line with the
// same amount, category and notes; erasing the claimed line stops two identical wanted lines from
// matching one stored line.
bool actual_update_landed(const nlohmann::json& request, const ActualStoredTransaction& stored) {
  if (stored.tombstone || text_or_empty(stored.notes) != request.value("notes", "")) return false;
  const auto lines = request.find("lines");
  if (lines == request.end()) {
    return stored.lines.empty() && !stored.is_parent &&
           (!request.contains("category") || stored.category == request["category"]);
  }
  if (!stored.is_parent || stored.lines.size() != lines->size()) return false;
  std::vector<const ActualStoredTransaction*> unmatched;
  for (const auto& line : stored.lines) unmatched.push_back(&line);
  for (const auto& wanted : *lines) {
    const auto found = std::find_if(unmatched.begin(), unmatched.end(), [&](const auto* line) {
      return line->amount == wanted.at("amount").get<long long>() &&
             line->category == wanted.value("category", nlohmann::json()) &&
             text_or_empty(line->notes) == wanted.value("notes", "");
    });
    if (found == unmatched.end()) return false;
    unmatched.erase(found);
  }
  return true;
}

std::string new_actual_row_id() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    throw std::runtime_error("Could not draw random bytes for an Actual Budget id");
  }
  // These two steps set the version nibble to 4 and the top variant bits to 10. The rest stays
  // random.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  std::string id;
  for (int i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 hex groups.
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += fmt::format("{:02x}", bytes[i]);
  }
  return id;
}

}  // namespace brellow
