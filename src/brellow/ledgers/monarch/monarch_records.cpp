/*
 * Turns the JSON data of Monarch's GraphQL answers into this program's records: accounts,
 * categories that can be chosen, pages of transaction rows, and the split state of one
 * transaction. Every object is read through a Reader labelled with the operation and the item's
 * position, so a missing or mistyped member becomes a MonarchError saying exactly where it was.
 * read_transaction_page calls read_row once for each entry of results.
 */
#include "brellow/ledgers/monarch/monarch_records.h"

#include <fmt/format.h>

#include <utility>

#include "brellow/engine/base/calendar.h"
#include "brellow/engine/base/json_object_reader.h"
#include "brellow/ledgers/monarch/monarch_error.h"
#include "brellow/ledgers/monarch/monarch_money.h"

namespace brellow::monarch {
namespace {

using nlohmann::json;

// Failure policy handed to JsonObjectReader: each failed read ends here and is thrown as an
// unexpected MonarchError carrying the label and what was wanted.
struct AnswerFailure {
  [[noreturn]] static void raise(const std::string& label, const std::string& what) {
    throw MonarchError(MonarchError::Kind::kUnexpected,
                       fmt::format("Monarch's answer could not be read: {} {}. Monarch may have "
                                   "changed its private API; please report it.",
                                   label, what));
  }
};

// One object of an answer, named for messages ("GetTransactionsList: transaction 3 (id 16…)").
class Reader : public JsonObjectReader<AnswerFailure> {
 public:
  using JsonObjectReader::JsonObjectReader;

  // A nested {id name} object's member, empty where the object is null.
  std::string nested_text(const char* name, const char* inner) const {
    // An absent or null nested object, such as a transaction with no category, gives an empty
    // string rather than a failure. A present object gets its own Reader, so a missing inner
    // member is reported under the outer member's name.
    if (!has_value(name)) return {};
    return Reader(member(name), fmt::format("{} member \"{}\"", label(), name))
        .optional_text(inner);
  }
  // Checks that the member converts to micro-USD but hands back the raw JSON, so callers can keep
  // the dollars exactly as sent.
  const json& amount(const char* name) const {
    const json& value = member(name);
    if (!micro_usd_from_dollars(value)) fail_type(name, "an amount in dollars");
    return value;
  }
};

std::string label(std::string_view where, std::string_view kind, std::size_t index,
                  const json& object) {
  return fmt::format("{}: {}", where, json_object_label(kind, index, object));
}

TransactionRow read_row(const json& object, std::size_t index) {
  const Reader reader(object, label("GetTransactionsList", "transaction", index, object));
  TransactionRow row;
  Transaction& t = row.record;
  t.id = reader.text("id");
  t.date = reader.date("date");
  // The list gives only one date, so the original date starts equal to it.
  t.original_date = t.date;
  const json& amount = reader.amount("amount");
  row.amount_text = amount.dump();
  // amount() has already checked this conversion, so the optional is known to hold a value.
  t.amount = *micro_usd_from_dollars(amount);
  t.is_debit = t.amount >= 0;
  t.is_pending = reader.optional_flag("pending");
  t.merchant = reader.nested_text("merchant", "name");
  t.ledger_merchant = t.merchant;
  t.original_merchant = reader.optional_text("plaidName");
  // Without a plaidName, the original merchant falls back to the merchant shown.
  if (t.original_merchant.empty()) t.original_merchant = t.merchant;
  t.category = reader.nested_text("category", "name");
  const std::string category_id = reader.nested_text("category", "id");
  // An empty or absent category id becomes a null LedgerId, not an id made of an empty string.
  t.category_id = category_id.empty() ? LedgerId(nullptr) : LedgerId(category_id);
  t.note = reader.optional_text("notes");
  row.account_id = reader.nested_text("account", "id");
  row.split_line = reader.optional_flag("isSplitTransaction");
  return row;
}

}  // namespace

std::vector<Account> read_accounts(const json& data) {
  std::vector<Account> accounts;
  const json& list = Reader(data, "GetAccounts: the answer").array("accounts");
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Reader reader(list[i], label("GetAccounts", "account", i, list[i]));
    // An account counts as hidden when Monarch flags it hidden or when it carries any non-null
    // deactivatedAt.
    accounts.push_back({reader.text("id"), reader.text("displayName"),
                        reader.optional_flag("isHidden") || reader.has_value("deactivatedAt")});
  }
  return accounts;
}

CategoryMap read_categories(const json& data) {
  CategoryMap categories;
  const json& list = Reader(data, "GetCategories: the answer").array("categories");
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Reader reader(list[i], label("GetCategories", "category", i, list[i]));
    // Disabled categories are skipped, so they can never be picked by name.
    if (reader.optional_flag("isDisabled")) continue;
    const std::string name = reader.text("name");
    // When two categories share a name, the first one met keeps it and the later ids are ignored.
    if (!categories.contains(name)) categories.set(name, reader.text("id"));
  }
  return categories;
}

TransactionPage read_transaction_page(const json& data) {
  const Reader answer(data, "GetTransactionsList: the answer");
  const Reader all(answer.member("allTransactions"), "GetTransactionsList: allTransactions");
  const json& count = all.member("totalCount");
  // Checked before get<long long>, so a string or fractional count is reported with the member's
  // name.
  if (!count.is_number_integer()) all.fail("member \"totalCount\" is not a whole number");
  TransactionPage page;
  page.total_count = count.get<long long>();
  const json& results = all.array("results");
  for (std::size_t i = 0; i < results.size(); ++i) page.rows.push_back(read_row(results[i], i));
  return page;
}

SplitState read_split_state(const json& transaction, const char* what) {
  const Reader reader(transaction, fmt::format("{}: the transaction", what));
  SplitState state;
  state.id = reader.text("id");
  // amount stays a null JSON value when the answer lacks it.
  if (reader.has_value("amount")) state.amount = reader.amount("amount");
  state.notes = reader.optional_text("notes");
  state.category_id = reader.nested_text("category", "id");
  state.retail_sync = reader.optional_flag("updatedByRetailSync");
  // No splitTransactions member means the transaction is not split, and the state is returned with
  // no lines.
  if (!reader.has_value("splitTransactions")) return state;
  const json& lines = reader.array("splitTransactions");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Reader line(lines[i], label(what, "split line", i, lines[i]));
    state.lines.push_back({line.text("id"), line.amount("amount"), line.optional_text("notes"),
                           line.nested_text("merchant", "name"),
                           line.nested_text("category", "id")});
  }
  return state;
}

}  // namespace brellow::monarch
