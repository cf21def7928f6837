/*
 * Renders a run's proposed updates, unmatched orders and stats as text for a person and as JSON,
 * without applying anything. Both forms walk result.updates in order and take the rows from
 * unmatched_rows. The text adds each update's review lines, the tagger stats and the Amazon stats
 * lines. The JSON adds the stats entries keyed by name. ordered_json keeps keys in insertion
 * order, so the order of assignments below is the order of the output fields.
 */
#include "brellow/engine/dry_run_report.h"

#include <fmt/format.h>

#include "brellow/engine/currency.h"
#include "brellow/engine/review_text.h"
#include "brellow/engine/snapshot.h"

namespace brellow {
namespace {

using nlohmann::ordered_json;

ordered_json proposed_entry(const Transaction& t) {
  ordered_json entry;
  entry["merchant"] = t.merchant;
  entry["category"] = t.category;
  entry["category_id"] = t.category_id;
  // amount stays in micro-dollars and amount_text is the rounded dollar string; for example,
  // 14580000 gives "$14.58".
  entry["amount"] = t.amount;
  entry["amount_text"] = micro_usd_to_usd_string(t.amount);
  entry["is_debit"] = t.is_debit;
  entry["note"] = t.note;
  return entry;
}

ordered_json update_entry(const Update& update) {
  ordered_json entry;
  // update.original is dereferenced, so each update must carry its original transaction.
  entry["original"] = transaction_snapshot_entry(*update.original);
  entry["order_id"] = review_order_id(update);
  entry["proposed"] = ordered_json::array();
  for (const auto& t : update.new_transactions) entry["proposed"].push_back(proposed_entry(*t));
  return entry;
}

ordered_json unmatched_entry(const UnmatchedRow& row) {
  ordered_json entry;
  entry["kind"] = row.is_refund ? "refund" : "order";
  entry["order_id"] = row.order_id;
  // A row without a date gets JSON null rather than an empty string.
  entry["date"] = row.date ? ordered_json(to_iso_string(*row.date)) : ordered_json(nullptr);
  entry["description"] = row.description;
  entry["amount"] = row.amount;
  return entry;
}

void append_update(std::string& text, const Update& update) {
  text += fmt::format("{}  {}\n", review_date(update), review_order_id(update));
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
  // The heading is written even when there are no unmatched orders, since it is given the count.
  text += fmt::format("\n{}\n", unmatched_heading(result.unmatched_orders.size()));
  for (const UnmatchedRow& row : unmatched_rows(result.unmatched_orders)) {
    // {:<14} left-aligns the date text in 14 columns, so the order ids that follow start in the
    // same column.
    text += fmt::format("    {:<14}  {}  {}  {}\n", row.date_text, row.order_id, row.amount_text(),
                        row.description);
  }
  text += fmt::format("\nTagger Stats:\n{}", tagger_stats_text(result.stats));
  text += '\n';
  for (const std::string& line : amazon_stats_lines(result.items, result.orders, result.refunds)) {
    text += line + '\n';
  }
  return text;
}

ordered_json dry_run_json(const UpdatesResult& result) {
  ordered_json document;
  document["updates"] = ordered_json::array();
  for (const Update& update : result.updates) document["updates"].push_back(update_entry(update));
  document["unmatched"] = ordered_json::array();
  for (const UnmatchedRow& row : unmatched_rows(result.unmatched_orders)) {
    document["unmatched"].push_back(unmatched_entry(row));
  }
  document["stats"] = ordered_json::object();
  // Each stat's name becomes an object key, in the order entries() gives them.
  for (const auto& [name, value] : result.stats.entries())
    document["stats"][std::string(name)] = value;
  return document;
}

}  // namespace brellow
