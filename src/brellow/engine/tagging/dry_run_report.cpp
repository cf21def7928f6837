/*
 * Renders a tagging run's result, without sending anything, either as one text string for a person
 * or as one JSON document. The text path appends each update, each unmatched row with its closest
 * near misses, and then the statistics. The JSON path streams one compact entry per record through
 * write_list, so the whole document is never built in memory. Both paths build the unmatched rows
 * from the same Leftovers, so near-miss hints agree between the two formats. ordered_json keeps
 * keys in insertion order.
 */
#include "brellow/engine/tagging/dry_run_report.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <ostream>
#include <string_view>

#include "brellow/engine/base/currency.h"
#include "brellow/engine/tagging/review_text.h"

namespace brellow {
namespace {

using nlohmann::ordered_json;

// amount stays in micro-units, and amount_text is the formatted string for people.
ordered_json proposed_entry(const Transaction& t) {
  ordered_json entry;
  entry["merchant"] = t.merchant;
  entry["category"] = t.category;
  entry["category_id"] = t.category_id;
  entry["amount"] = t.amount;
  entry["amount_text"] = micro_usd_to_usd_string(t.amount);
  entry["is_debit"] = t.is_debit;
  entry["note"] = t.note;
  return entry;
}

ordered_json update_entry(const Update& update) {
  ordered_json entry;
  entry["original"] = transaction_json(*update.original);
  // The same order id text that the text report shows.
  entry["order_id"] = review_order_id(update);
  // Only where there is one, so other runs' documents stay as they were.
  const Transaction& original = *update.original;
  // Only the first order's account is used, even when the original matched several.
  if (!original.orders.empty() && !original.orders.front()->account.empty()) {
    entry["account"] = original.orders.front()->account;
  }
  if (original.gift_card_part != 0) entry["gift_card_part"] = original.gift_card_part;
  entry["proposed"] = ordered_json::array();
  for (const auto& t : update.new_transactions) entry["proposed"].push_back(proposed_entry(*t));
  return entry;
}

const char* reason_name(NearMiss::Reason reason) {
  // Only kDaysApart maps to "days_apart"; every other reason is written as "amount_differs".
  return reason == NearMiss::Reason::kDaysApart ? "days_apart" : "amount_differs";
}

ordered_json equal_to_name(NearMiss::EqualTo equal_to) {
  switch (equal_to) {
    case NearMiss::EqualTo::kShipping:
      return "shipping";
    case NearMiss::EqualTo::kTax:
      return "tax";
    case NearMiss::EqualTo::kNothing:
      break;
  }
  // kNothing becomes JSON null, so the key is always present.
  return nullptr;
}

ordered_json closest_entry(const NearMiss& hint, int max_days) {
  ordered_json entry;
  entry["transaction_id"] = hint.transaction->id;
  entry["date"] = to_iso_string(hint.transaction->original_date);
  entry["amount"] = hint.transaction->amount;
  entry["days_apart"] = hint.days_apart;
  entry["amount_difference"] = hint.amount_difference;
  entry["reason"] = reason_name(hint.reason);
  entry["equal_to"] = equal_to_name(hint.equal_to);
  // The explanation depends on the run's day limit, which is passed in.
  entry["explanation"] = hint.why(max_days);
  return entry;
}

// "  (Robin)", "  (paid by gift card)"; empty for most rows.
std::string unmatched_row_marks(const UnmatchedRow& row) {
  std::string marks;
  if (!row.account.empty()) marks += "  (" + row.account + ")";
  if (row.paid_by_gift_card) marks += "  (paid by gift card)";
  return marks;
}

Leftovers leftovers_of(const UpdatesResult& result) {
  // The unmatched transactions are where unmatched_rows looks for near misses.
  return {result.unmatched_transactions, result.max_days_between_payment_and_shipping};
}

ordered_json unmatched_entry(const UnmatchedRow& row, int max_days) {
  ordered_json entry;
  entry["kind"] = row.is_refund ? "refund" : "order";
  entry["order_id"] = row.order_id;
  // A row without a date gets null rather than no key.
  entry["date"] = row.date ? ordered_json(to_iso_string(*row.date)) : ordered_json(nullptr);
  entry["description"] = row.description;
  entry["amount"] = row.amount;
  if (!row.account.empty()) entry["account"] = row.account;
  if (row.paid_by_gift_card) entry["paid_by_gift_card"] = true;
  // Only rows with hints carry the key, so every other row reads as it always has.
  if (!row.closest.empty()) {
    entry["closest"] = ordered_json::array();
    for (const NearMiss& hint : row.closest) {
      entry["closest"].push_back(closest_entry(hint, max_days));
    }
  }
  return entry;
}

// One entry per line, each built and written on its own: a long history has thousands of
// updates, and one tree of all of them would cost more time and memory than the run itself.
template <typename Records, typename ToEntry>
void write_list(std::ostream& out, std::string_view name, const Records& records,
                ToEntry to_entry) {
  // No trailing newline or comma; the caller writes separators between sections.
  out << "  \"" << name << "\": [";
  bool first = true;
  for (const auto& record : records) {
    // Every record after the first is preceded by a comma, so the list stays valid JSON.
    out << (first ? "\n    " : ",\n    ") << to_entry(record).dump();
    first = false;
  }
  // An empty list closes at once as "[]". Two records give the opening line, one line for each
  // record, then "  ]" on its own line.
  out << (first ? "]" : "\n  ]");
}

void append_update(std::string& text, const Update& update) {
  // A header line with date, order id and any marks, followed by one indented line per proposed
  // line.
  text += fmt::format("{}  {}", review_date(update), review_order_id(update));
  for (const std::string& mark : review_order_marks(update)) text += "  (" + mark + ")";
  text += '\n';
  for (const ReviewLine& line : review_lines(update)) {
    text += fmt::format("    {}  [{}]  {}\n", line.description, line.category, line.amount);
  }
}

}  // namespace

std::string dry_run_text(const UpdatesResult& result) {
  std::string text = fmt::format("{} proposed updates:\n", result.updates.size());
  for (const Update& update : result.updates) {
    text += '\n';
    append_update(text, update);
  }
  text += fmt::format("\n{}\n",
                      unmatched_heading(result.unmatched_orders.size(), result.stats.ledger_name));
  const Leftovers leftovers = leftovers_of(result);
  for (const UnmatchedRow& row : unmatched_rows(result.unmatched_orders, leftovers)) {
    // The date text is left-aligned and padded to 14 characters, so the order ids line up.
    text += fmt::format("    {:<14}  {}  {}  {}{}\n", row.date_text, row.order_id,
                        row.amount_text(), row.description, unmatched_row_marks(row));
    for (const NearMiss& hint : row.closest) {
      text += fmt::format("        closest: {}\n", hint.text(leftovers.max_days));
    }
  }
  text += fmt::format("\nTagger Stats:\n{}", tagger_stats_text(result.stats));
  text += '\n';
  // One line for each group of item, order and refund statistics.
  for (const std::string& line : amazon_stats_lines(result.items, result.orders, result.refunds)) {
    text += line + '\n';
  }
  return text;
}

void write_dry_run_json(std::ostream& out, const UpdatesResult& result) {
  out << "{\n";
  // Dollar runs leave it out, so their documents stay as they always were.
  if (result.currency != "USD") out << "  \"currency\": \"" << result.currency << "\",\n";
  write_list(out, "updates", result.updates, update_entry);
  out << ",\n";
  const Leftovers leftovers = leftovers_of(result);
  write_list(out, "unmatched", unmatched_rows(result.unmatched_orders, leftovers),
             [&](const UnmatchedRow& row) { return unmatched_entry(row, leftovers.max_days); });
  ordered_json stats = ordered_json::object();
  // The fixed counters come first, in entries() order, and the optional keys follow them.
  for (const auto& [name, value] : result.stats.entries()) stats[std::string(name)] = value;
  // Only some ledgers count it; left out at 0, so other ledgers' documents stay as they were.
  if (result.stats.already_split != 0) stats["already_split"] = result.stats.already_split;
  if (result.stats.matched_by_order_id != 0) {
    stats["matched_by_order_id"] = result.stats.matched_by_order_id;
  }
  if (result.stats.matched_partly_by_gift_card != 0) {
    stats["matched_partly_by_gift_card"] = result.stats.matched_partly_by_gift_card;
  }
  // Written whenever the source reports skipped rows, even when both counts are 0.
  if (const auto& skipped = result.stats.skipped_source_rows) {
    stats["skipped_rows_other_currency"] = skipped->other_currency;
    stats["skipped_rows_other_website"] = skipped->other_website;
  }
  // The count goes together with the list of missing names.
  if (result.stats.category_not_in_ledger > 0) {
    stats["categories_not_in_ledger"] = result.stats.category_not_in_ledger;
    stats["missing_category_names"] = result.stats.categories_not_in_ledger;
  }
  // The statistics are dumped compactly on one line, and the document ends with a newline.
  out << ",\n  \"stats\": " << stats.dump() << "\n}\n";
}

}  // namespace brellow
