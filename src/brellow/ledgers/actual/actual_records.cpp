/*
 * Converts between the JSON records the session reads from an Actual budget and the engine's
 * Transaction objects, and builds the JSON requests that carry updates back. The parsing helpers
 * read a missing or mistyped text or flag as empty or false, but a missing required member, a bad
 * date or a non-integer amount throws ActualLedgerError. Amounts cross in both directions through
 * micro_usd_from_actual and actual_from_micro_usd, which flip the sign and refuse anything a
 * double cannot hold exactly. ActualNotes packs a description and a multi-line note into Actual's
 * one-line notes and reads them back, so transactions_from_actual and actual_update_request agree
 * on one format.
 */
#include "brellow/ledgers/actual/actual_records.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "brellow/engine/base/text.h"
#include "brellow/engine/base/calendar.h"
#include "brellow/engine/ledger/account_choice.h"

namespace brellow {
namespace {

// A missing member and a member of another JSON type both give an empty string, so an absent payee
// or category reads as none.
std::string text_or_empty(const nlohmann::json& object, const char* name) {
  const auto found = object.find(name);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Only a JSON true counts; a missing member, 1 or "true" all read as false.
bool flag(const nlohmann::json& object, const char* name) {
  const auto found = object.find(name);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

// Unlike the helpers above, absence here throws; used for members a record cannot do without.
const nlohmann::json& member(const nlohmann::json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end()) {
    throw ActualLedgerError(fmt::format("An Actual Budget record has no \"{}\"", name));
  }
  return *found;
}

// An id the budget does not list gives an empty name.
std::string name_of(const std::unordered_map<std::string, std::string>& names,
                    const std::string& id) {
  const auto found = names.find(id);
  return found == names.end() ? std::string() : found->second;
}

Date date_of(const nlohmann::json& transaction) {
  const std::string text = text_or_empty(transaction, "date");
  const auto date = parse_iso_date(text);
  if (!date) {
    throw ActualLedgerError(fmt::format("Actual Budget transaction {} has the date \"{}\"",
                                        text_or_empty(transaction, "id"), text));
  }
  return *date;
}

// Only a JSON integer is accepted; a fractional or text amount throws, naming the transaction.
long long amount_of(const nlohmann::json& transaction) {
  const auto& amount = member(transaction, "amount");
  if (!amount.is_number_integer()) {
    throw ActualLedgerError(fmt::format("Actual Budget transaction {} has the amount {}",
                                        text_or_empty(transaction, "id"), amount.dump()));
  }
  return amount.get<long long>();
}

// The fields every record of one Actual transaction shares, whether a line of a split or not.
TransactionPtr record_of(const nlohmann::json& t, const nlohmann::json& parent,
                         const ActualBudgetData& budget) {
  // The date always comes from parent, which is the transaction itself for a plain one and the
  // split's parent for a line, while amount, payee and category come from t. Actual's negative
  // amounts mark money going out, so is_debit is true for them. original_merchant prefers the
  // imported payee text over the payee's name, and no category gives a null category_id rather
  // than an empty one.
  auto record = std::make_shared<Transaction>();
  record->id = text_or_empty(t, "id");
  record->date = date_of(parent);
  record->original_date = record->date;
  const long long amount = amount_of(t);
  record->amount = micro_usd_from_actual(amount);
  record->is_debit = amount < 0;
  const std::string payee = name_of(budget.payee_names, text_or_empty(t, "payee"));
  const std::string imported = text_or_empty(t, "imported_payee");
  record->merchant = payee;
  record->ledger_merchant = payee;
  record->original_merchant = imported.empty() ? payee : imported;
  const std::string category = text_or_empty(t, "category");
  record->category = name_of(budget.category_names, category);
  record->category_id = category.empty() ? LedgerId(nullptr) : LedgerId(category);
  return record;
}

// Notes that brellow wrote become the description and the note again; others stay notes.
void take_notes(Transaction& record, const ActualNotes::Read& read, std::string_view notes,
                const std::string& note_of_split) {
  // An empty description means the notes were not written by brellow: they become the note as they
  // are and the merchant stays the payee. A description-only note falls back to note_of_split,
  // which is empty for a plain transaction.
  if (read.description.empty()) {
    record.note = std::string(notes);
    return;
  }
  record.merchant = read.description;
  record.note = read.note ? *read.note : note_of_split;
}

// Used on request lines built below, whose amounts always come from actual_from_micro_usd as
// integers.
long long sum_of_lines(const nlohmann::json& lines) {
  long long sum = 0;
  for (const auto& line : lines) sum += line["amount"].get<long long>();
  return sum;
}

const LedgerId& category_to_send(const Transaction& line, const Transaction& original,
                                 bool keep_categories) {
  // Only a null or a string id can be sent; any other kind throws with the category's name.
  const LedgerId& id = keep_categories ? original.category_id : line.category_id;
  if (!id.is_null() && !id.is_string()) {
    throw ActualLedgerError(fmt::format("The category \"{}\" is not one of the budget's",
                                        keep_categories ? original.category : line.category));
  }
  return id;
}

// Called only with two or more lines.
bool all_notes_equal(const std::vector<TransactionPtr>& lines) {
  return std::all_of(lines.begin(), lines.end(),
                     [&](const TransactionPtr& line) { return line->note == lines.front()->note; });
}

}  // namespace

// Categories go into both the ordered list, used for the category map, and the id-to-name map; a
// repeated id keeps its first name because emplace does not overwrite.
ActualBudgetData ActualBudgetData::from_json(const nlohmann::json& data) {
  ActualBudgetData budget;
  for (const auto& a : member(data, "accounts")) {
    budget.accounts.push_back({text_or_empty(a, "id"), text_or_empty(a, "name"),
                               flag(a, "offbudget"), flag(a, "closed")});
  }
  for (const auto& c : member(data, "categories")) {
    budget.categories.push_back({text_or_empty(c, "id"), text_or_empty(c, "name")});
    budget.category_names.emplace(text_or_empty(c, "id"), text_or_empty(c, "name"));
  }
  for (const auto& p : member(data, "payees")) {
    budget.payee_names.emplace(text_or_empty(p, "id"), text_or_empty(p, "name"));
  }
  return budget;
}

std::vector<std::string> chosen_account_ids(const std::vector<ActualAccount>& accounts,
                                            const std::optional<std::string>& names) {
  std::vector<LedgerAccount> ledger_accounts;
  for (const auto& account : accounts) {
    // The third field is true only for accounts neither off-budget nor closed; choose_accounts
    // picks from the names, and its problem text becomes the error.
    ledger_accounts.push_back({account.id, account.name, !account.offbudget && !account.closed});
  }
  AccountChoice choice = choose_accounts(ledger_accounts, account_names(names),
                                         "The Actual Budget budget", "--actual_accounts");
  if (!choice.problem.empty()) throw ActualLedgerError(choice.problem);
  return std::move(choice.ids);
}

CategoryMap actual_category_map(const std::vector<ActualCategory>& categories) {
  CategoryMap map;
  for (const auto& category : categories) {
    // Checking first means a repeated name keeps the id seen first.
    if (!map.contains(category.name)) map.set(category.name, category.id);
  }
  return map;
}

MicroUsd micro_usd_from_actual(long long amount) {
  // A double holds every whole count of micro-dollars up to 2^53 exactly.
  constexpr long long limit = (1LL << 53) / static_cast<long long>(CENT_MICRO_USD);
  // Beyond the limit the micro-dollar count could not be held exactly. Example: Actual's -1250
  // (12.50 going out) becomes 1250 × CENT_MICRO_USD, positive, so a debit.
  if (amount > limit || amount < -limit) {
    throw ActualLedgerError(fmt::format("The Actual Budget amount {} is too large", amount));
  }
  return -static_cast<MicroUsd>(amount) * CENT_MICRO_USD;
}

long long actual_from_micro_usd(MicroUsd amount) {
  // The amount must divide into whole cents and stay within 2^53 cents; the sign flips back, so
  // 1250 × CENT_MICRO_USD becomes -1250.
  const double cents = amount / CENT_MICRO_USD;
  if (!std::isfinite(cents) || cents != std::floor(cents) ||
      std::abs(cents) > static_cast<double>(1LL << 53)) {
    throw ActualLedgerError(
        fmt::format("The amount {} is not a whole number of cents, which Actual Budget needs",
                    micro_usd_to_usd_string(amount)));
  }
  const auto whole = static_cast<long long>(cents);
  return whole == 0 ? 0 : -whole;
}

ActualNotes::ActualNotes(std::vector<std::string> tagged_starts) {
  for (auto& start : tagged_starts) {
    // Empty starts are dropped, since every text starts with one; the rest are lowercased once, to
    // match the lowercased copy written_by_brellow compares.
    if (!start.empty()) tagged_starts_.push_back(to_lower_ascii(start));
  }
}

std::string ActualNotes::one_line(std::string_view note) {
  // Each newline becomes SEPARATOR, so "a\nb" becomes "a · b"; every other character, carriage
  // returns included, passes through.
  std::string line;
  for (const char c : note) {
    if (c == '\n') {
      line += SEPARATOR;
    } else {
      line += c;
    }
  }
  return line;
}

std::string ActualNotes::lines(std::string_view one_line) {
  // The inverse of one_line: each SEPARATOR becomes a newline, so "a · b" becomes "a\nb", and text
  // without one comes back unchanged.
  std::string text;
  for (size_t at = 0;;) {
    const size_t next = one_line.find(SEPARATOR, at);
    if (next == std::string_view::npos) return text.append(one_line.substr(at));
    text.append(one_line.substr(at, next - at)).push_back('\n');
    at = next + SEPARATOR.size();
  }
}

std::string ActualNotes::with_description(std::string_view description,
                                          std::string_view note) const {
  std::string notes(description);
  if (!note.empty()) notes.append(SEPARATOR).append(one_line(note));
  return notes;
}

bool ActualNotes::written_by_brellow(std::string_view notes) const {
  const std::string lower = to_lower_ascii(notes);
  return std::any_of(tagged_starts_.begin(), tagged_starts_.end(),
                     [&](const std::string& start) { return lower.starts_with(start); });
}

ActualNotes::Read ActualNotes::read(std::string_view notes) const {
  // Notes not starting with a tagged start give an empty Read. Otherwise the text before the first
  // SEPARATOR is the description and the rest goes back to lines: with amazon.com tagged,
  // "Amazon.com: Mat · Order 1 · Buyer: X" gives "Amazon.com: Mat" and the note "Order 1\nBuyer:
  // X".
  if (!written_by_brellow(notes)) return {};
  const size_t end = notes.find(SEPARATOR);
  if (end == std::string_view::npos) return {std::string(notes), std::nullopt};
  return {std::string(notes.substr(0, end)), lines(notes.substr(end + SEPARATOR.size()))};
}

std::vector<TransactionPtr> transactions_from_actual(const nlohmann::json& transactions,
                                                     const ActualBudgetData& budget,
                                                     const ActualNotes& notes) {
  std::vector<TransactionPtr> records;
  records.reserve(transactions.size());
  for (const auto& t : transactions) {
    const std::string own_notes = text_or_empty(t, "notes");
    const auto lines = t.find("subtransactions");
    // A parent flag without a non-empty array of lines is read as a plain transaction from its own
    // fields.
    if (!flag(t, "is_parent") || lines == t.end() || !lines->is_array() || lines->empty()) {
      auto record = record_of(t, t, budget);
      take_notes(*record, notes.read(own_notes), own_notes, {});
      records.push_back(std::move(record));
      continue;
    }
    // The parent's notes hold the order's details as one line.
    const std::string note_of_split = ActualNotes::lines(own_notes);
    // Each line becomes its own record, dated by the parent and tied to it by parent_id; the
    // parent itself yields no record.
    for (const auto& line : *lines) {
      auto record = record_of(line, t, budget);
      const std::string line_notes = text_or_empty(line, "notes");
      take_notes(*record, notes.read(line_notes), line_notes, note_of_split);
      record->is_child = true;
      record->parent_id = text_or_empty(t, "id");
      record->counts_as_tagged = true;
      records.push_back(std::move(record));
    }
  }
  return records;
}

nlohmann::json actual_update_request(const Update& update, const ActualNotes& notes,
                                     bool keep_categories) {
  const Transaction& original = *update.original;
  const auto& lines = update.new_transactions;
  if (lines.empty()) throw ActualLedgerError("An update without a new line");
  // The amount sent is the original transaction's, so the check below compares the lines against
  // what Actual holds.
  nlohmann::json request = {{"id", identifier_text(original.id)},
                            {"amount", actual_from_micro_usd(original.amount)}};
  if (lines.size() == 1) {
    const Transaction& edit = *lines.front();
    request["notes"] = notes.with_description(edit.merchant, edit.note);
    request["category"] = category_to_send(edit, original, keep_categories);
    return request;
  }

  // When every line shares one note, it goes once into the parent's notes and each line carries
  // only its description; otherwise the parent's notes are emptied and each line carries both. On
  // reading, a description-only line falls back to the parent's note, so both forms come back the
  // same.
  const bool shared_note = all_notes_equal(lines);
  request["notes"] = shared_note ? ActualNotes::one_line(lines.front()->note) : std::string();
  nlohmann::json sent = nlohmann::json::array();
  for (const auto& line : lines) {
    sent.push_back({{"amount", actual_from_micro_usd(line->amount)},
                    {"category", category_to_send(*line, original, keep_categories)},
                    {"notes", shared_note ? line->merchant
                                          : notes.with_description(line->merchant, line->note)}});
  }
  // Example: a purchase of 30.00 is -3000; lines of 10.00 and 20.00 become -1000 and -2000 and
  // pass, while lines a cent off throw before anything is sent.
  if (sum_of_lines(sent) != request["amount"].get<long long>()) {
    throw ActualLedgerError(fmt::format(
        "The lines proposed for the transaction of {} \"{}\" add up to {}, not to its {}",
        to_iso_string(original.date), original.merchant,
        micro_usd_to_usd_string(micro_usd_from_actual(sum_of_lines(sent))),
        micro_usd_to_usd_string(original.amount)));
  }
  request["lines"] = std::move(sent);
  return request;
}

}  // namespace brellow
