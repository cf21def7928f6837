#include "brellow/ledgers/monarch/monarch_records.h"

#include <fmt/format.h>

#include <utility>

#include "brellow/engine/base/calendar.h"
#include "brellow/ledgers/monarch/monarch_error.h"
#include "brellow/ledgers/monarch/monarch_money.h"

namespace brellow::monarch {
namespace {

using nlohmann::json;

// One object of an answer, named for messages ("GetTransactionsList: transaction 3 (id 16…)").
class Reader {
 public:
  Reader(const json& object, std::string label) : object_(object), label_(std::move(label)) {
    if (!object.is_object()) fail(fmt::format("is a JSON {}, not an object", object.type_name()));
  }

  const json& member(const char* name) const {
    const auto it = object_.find(name);
    if (it == object_.end()) fail(fmt::format("member \"{}\" is missing", name));
    return *it;
  }
  bool has_value(const char* name) const {
    const auto it = object_.find(name);
    return it != object_.end() && !it->is_null();
  }
  std::string text(const char* name) const {
    const json& value = member(name);
    if (!value.is_string()) fail_type(name, "text");
    return value.get<std::string>();
  }
  std::string optional_text(const char* name) const {
    return has_value(name) ? text(name) : std::string();
  }
  bool optional_flag(const char* name) const {
    if (!has_value(name)) return false;
    const json& value = member(name);
    if (!value.is_boolean()) fail_type(name, "true or false");
    return value.get<bool>();
  }
  const json& array(const char* name) const {
    const json& value = member(name);
    if (!value.is_array()) fail_type(name, "a list");
    return value;
  }
  // A nested {id name} object's member, empty where the object is null.
  std::string nested_text(const char* name, const char* inner) const {
    if (!has_value(name)) return {};
    return Reader(member(name), fmt::format("{} member \"{}\"", label_, name)).optional_text(inner);
  }
  const json& amount(const char* name) const {
    const json& value = member(name);
    if (!micro_usd_from_dollars(value)) fail_type(name, "an amount in dollars");
    return value;
  }
  Date date(const char* name) const {
    const std::string written = text(name);
    if (const auto date = parse_iso_date(written)) return *date;
    fail(
        fmt::format("member \"{}\" holds \"{}\", which is not a date (YYYY-MM-DD)", name, written));
  }

  [[noreturn]] void fail(const std::string& what) const {
    throw MonarchError(MonarchError::Kind::kUnexpected,
                       fmt::format("Monarch's answer could not be read: {} {}. Monarch may have "
                                   "changed its private API; please report it.",
                                   label_, what));
  }

 private:
  [[noreturn]] void fail_type(const char* name, std::string_view expected) const {
    fail(fmt::format("member \"{}\" should be {} but is {}", name, expected, member(name).dump()));
  }

  const json& object_;
  std::string label_;
};

std::string label(std::string_view where, std::string_view kind, std::size_t index,
                  const json& object) {
  std::string text = fmt::format("{}: {} {}", where, kind, index + 1);
  if (object.is_object() && object.contains("id") && object["id"].is_string()) {
    text += fmt::format(" (id {})", object["id"].get<std::string>());
  }
  return text;
}

TransactionRow read_row(const json& object, std::size_t index) {
  const Reader reader(object, label("GetTransactionsList", "transaction", index, object));
  TransactionRow row;
  Transaction& t = row.record;
  t.id = reader.text("id");
  t.date = reader.date("date");
  t.odate = t.date;
  const json& amount = reader.amount("amount");
  row.amount_text = amount.dump();
  t.amount = *micro_usd_from_dollars(amount);
  t.is_debit = t.amount >= 0;
  t.is_pending = reader.optional_flag("pending");
  t.merchant = reader.nested_text("merchant", "name");
  t.mmerchant = t.merchant;
  t.omerchant = reader.optional_text("plaidName");
  if (t.omerchant.empty()) t.omerchant = t.merchant;
  t.category = reader.nested_text("category", "name");
  const std::string category_id = reader.nested_text("category", "id");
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
    if (reader.optional_flag("isDisabled")) continue;
    const std::string name = reader.text("name");
    if (!categories.contains(name)) categories.set(name, reader.text("id"));
  }
  return categories;
}

TransactionPage read_transaction_page(const json& data) {
  const Reader answer(data, "GetTransactionsList: the answer");
  const Reader all(answer.member("allTransactions"), "GetTransactionsList: allTransactions");
  const json& count = all.member("totalCount");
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
  if (reader.has_value("amount")) state.amount = reader.amount("amount");
  state.notes = reader.optional_text("notes");
  state.category_id = reader.nested_text("category", "id");
  state.retail_sync = reader.optional_flag("updatedByRetailSync");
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
