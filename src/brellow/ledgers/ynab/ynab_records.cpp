/*
 * Turns the data of YNAB's answers into plans, accounts, categories and Transaction records. Each
 * object is wrapped in an ObjectReader labelled for messages, and a missing or wrongly typed
 * member raises YnabFormatError through AnswerFailure. read_transaction drops deleted transactions
 * and those of unchosen accounts, records a TransactionState for each one it keeps, and emits
 * either one record or a child record per live split line. Amounts move between YNAB milliunits
 * and engine micro-dollars with opposite signs and a limit on size.
 */
#include "brellow/ledgers/ynab/ynab_records.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <utility>

#include "brellow/engine/base/calendar.h"
#include "brellow/engine/base/json_object_reader.h"
#include "brellow/ledgers/ynab/ynab_memo.h"

namespace brellow::ynab {
namespace {

using nlohmann::json;

// Every whole number of micro-dollars up to 2^53 is exact in a double.
constexpr std::int64_t kLargestExactMilliunits = (std::int64_t{1} << 53) / 1000;

// Serves as JsonObjectReader's failure policy: every read failure ends in one YnabFormatError
// naming the object.
struct AnswerFailure {
  [[noreturn]] static void raise(const std::string& label, const std::string& what) {
    throw YnabFormatError(fmt::format("YNAB's answer could not be read: {} {}", label, what));
  }
};

// One object of an answer, named for messages ("transaction 3 (id 7f3e…)").
class ObjectReader : public JsonObjectReader<AnswerFailure> {
 public:
  using JsonObjectReader::JsonObjectReader;

  // Rejects non-integer amounts such as 12.5, and amounts whose micro-dollar value would pass the
  // exact range.
  std::int64_t milliunits(const char* name) const {
    const json& value = member(name);
    if (!value.is_number_integer()) fail_type(name, "a whole number of milliunits");
    const std::int64_t amount = value.get<std::int64_t>();
    if (std::llabs(amount) > kLargestExactMilliunits) {
      fail(fmt::format("member \"{}\" holds {}, beyond the amounts this program can hold", name,
                       amount));
    }
    return amount;
  }
  // The category id as YNAB gives it: text, or null for none.
  LedgerId category_id() const {
    // An absent or null category_id gives a null LedgerId rather than a failure.
    return has_value("category_id") ? LedgerId(text("category_id")) : LedgerId(nullptr);
  }
};

std::string label(std::string_view kind, std::size_t index, const json& object) {
  return json_object_label(kind, index, object);
}

const json& list_in(const json& data, const char* name) {
  return ObjectReader(data, "the answer's data").array(name);
}

// The description and note a transaction or line shows: its own memo read back when this
// program wrote it, else the payee and the memo as they stand.
std::pair<std::string, std::string> description_and_note(const std::string& payee,
                                                         const std::string& memo,
                                                         const TransactionReading& reading) {
  // Only memos this program wrote are split back into description and note; any other memo stays
  // whole as the note, with the payee as description.
  if (starts_with_tagged_prefix(memo, reading.tagged_prefixes)) {
    MemoParts parts = read_composed_memo(memo);
    return {std::move(parts.description), std::move(parts.note)};
  }
  return {payee, memo};
}

// The fields a transaction and each of its lines share.
Transaction parent_record(const ObjectReader& reader) {
  Transaction t;
  t.id = reader.text("id");
  t.date = reader.date("date");
  t.original_date = t.date;
  t.ledger_merchant = reader.optional_text("payee_name");
  // The bank's own text where the transaction was imported, else the payee.
  t.original_merchant = reader.optional_text("import_payee_name_original");
  if (t.original_merchant.empty()) t.original_merchant = reader.optional_text("import_payee_name");
  if (t.original_merchant.empty()) t.original_merchant = t.ledger_merchant;
  return t;
}

// Zero counts as a debit; -4500 milliunits becomes 4,500,000 micro-dollars, a debit.
void set_amount(Transaction& t, std::int64_t milliunits) {
  t.amount = micro_usd_from_milliunits(milliunits);
  t.is_debit = milliunits <= 0;
}

void set_description(Transaction& t, const std::string& payee, const ObjectReader& reader,
                     const TransactionReading& reading) {
  auto [description, note] = description_and_note(payee, reader.optional_text("memo"), reading);
  t.merchant = std::move(description);
  t.note = std::move(note);
  t.category = reader.optional_text("category_name");
  t.category_id = reader.category_id();
}

// An absent or null subtransactions member gives no lines; only objects flagged deleted are
// dropped.
std::vector<const json*> live_lines(const ObjectReader& reader) {
  std::vector<const json*> lines;
  if (!reader.has_value("subtransactions")) return lines;
  for (const json& line : reader.array("subtransactions")) {
    if (!(line.is_object() && line.value("deleted", false))) lines.push_back(&line);
  }
  return lines;
}

void read_transaction(const json& object, std::size_t index, const TransactionReading& reading,
                      ReadTransactions& read) {
  const ObjectReader reader(object, label("transaction", index, object));
  if (reader.optional_flag("deleted")) return;
  if (!reading.account_ids.contains(reader.text("account_id"))) return;

  const Transaction parent = parent_record(reader);
  const std::int64_t amount = reader.milliunits("amount");
  const std::vector<const json*> lines = live_lines(reader);
  // The state keeps the parent's total and marks it split when any live line remains, which apply
  // uses to leave it alone.
  read.states[parent.id.get<std::string>()] = {amount, reader.flag("approved"), !lines.empty(),
                                               parent.ledger_merchant, to_iso_string(parent.date)};
  // A split parent itself is not emitted: only its lines, as children, reach the records.
  if (lines.empty()) {
    auto record = std::make_shared<Transaction>(parent);
    set_amount(*record, amount);
    set_description(*record, parent.ledger_merchant, reader, reading);
    read.records.push_back(std::move(record));
    return;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const ObjectReader line(
        *lines[i], fmt::format("line {} of {}", i + 1, label("transaction", index, object)));
    auto child = std::make_shared<Transaction>(parent);
    child->id = line.text("id");
    child->parent_id = parent.id;
    child->is_child = true;
    set_amount(*child, line.milliunits("amount"));
    const std::string payee = line.optional_text("payee_name");
    // A line without its own payee takes the parent's payee as its description source.
    set_description(*child, payee.empty() ? parent.ledger_merchant : payee, line, reading);
    read.records.push_back(std::move(child));
  }
}

}  // namespace

// Negates as it scales: -1000 milliunits, an outflow of one dollar, gives 1,000,000 micro-dollars.
MicroUsd micro_usd_from_milliunits(std::int64_t milliunits) {
  if (std::llabs(milliunits) > kLargestExactMilliunits) {
    throw YnabFormatError(
        fmt::format("The YNAB amount of {} milliunits is beyond the amounts this program can hold",
                    milliunits));
  }
  return -static_cast<MicroUsd>(milliunits) * 1000;
}

// Gives none when the amount is not a whole number of milliunits: 1,234,500 micro-dollars gives
// -1234.5, so none, while 2,000,000 gives -2000.
std::optional<std::int64_t> milliunits_from_micro_usd(MicroUsd amount) {
  const double milliunits = -amount / 1000;
  if (!std::isfinite(milliunits) || std::trunc(milliunits) != milliunits ||
      std::abs(milliunits) > static_cast<double>(kLargestExactMilliunits)) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(milliunits);
}

// Negates back so an outflow prints negative: -294230 milliunits becomes 294,230,000
// micro-dollars, shown as "-$294.23".
std::string milliunits_text(std::int64_t milliunits) {
  return micro_usd_to_usd_string(-micro_usd_from_milliunits(milliunits));
}

std::vector<Plan> read_plans(const json& data) {
  std::vector<Plan> plans;
  const json& list = list_in(data, "plans");
  for (std::size_t i = 0; i < list.size(); ++i) {
    const ObjectReader reader(list[i], label("budget", i, list[i]));
    plans.push_back({reader.text("id"), reader.text("name")});
  }
  return plans;
}

// Each missing, wrongly typed or empty step gives none rather than a format error.
std::optional<std::string> read_currency_code(const json& data) {
  const auto settings = data.find("settings");
  if (settings == data.end() || !settings->is_object()) return std::nullopt;
  const auto format = settings->find("currency_format");
  if (format == settings->end() || !format->is_object()) return std::nullopt;
  const auto code = format->find("iso_code");
  if (code == format->end() || !code->is_string() || code->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  return code->get<std::string>();
}

std::vector<Account> read_accounts(const json& data) {
  std::vector<Account> accounts;
  const json& list = list_in(data, "accounts");
  for (std::size_t i = 0; i < list.size(); ++i) {
    const ObjectReader reader(list[i], label("account", i, list[i]));
    // Closed accounts are kept here; chosen_account_ids decides whether they can be chosen.
    if (reader.optional_flag("deleted")) continue;
    accounts.push_back(
        {reader.text("id"), reader.text("name"), reader.flag("on_budget"), reader.flag("closed")});
  }
  return accounts;
}

CategoryMap read_categories(const json& data) {
  CategoryMap categories;
  const json& groups = list_in(data, "category_groups");
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const ObjectReader group(groups[g], label("category group", g, groups[g]));
    // A hidden, deleted or internal group drops all of its categories, whatever their own flags.
    if (group.optional_flag("deleted") || group.optional_flag("hidden") ||
        group.optional_flag("internal")) {
      continue;
    }
    const json& list = group.array("categories");
    for (std::size_t i = 0; i < list.size(); ++i) {
      const ObjectReader category(list[i], label("category", i, list[i]));
      if (category.optional_flag("deleted") || category.optional_flag("hidden") ||
          category.optional_flag("internal")) {
        continue;
      }
      const std::string name = category.text("name");
      // contains() before set() keeps the first group's id for a repeated name.
      if (!categories.contains(name)) categories.set(name, category.text("id"));
    }
  }
  return categories;
}

ReadTransactions read_transactions(const json& data, const TransactionReading& reading) {
  ReadTransactions read;
  const json& list = list_in(data, "transactions");
  for (std::size_t i = 0; i < list.size(); ++i) read_transaction(list[i], i, reading, read);
  return read;
}

}  // namespace brellow::ynab
