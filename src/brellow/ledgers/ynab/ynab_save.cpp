/*
 * Builds the item a PATCH of transactions sends for each update, and checks a saved split against
 * what was sent. save_item writes the memo and category of a single new line, or passes several
 * lines to split_item, which takes their milliunit amounts from line_amounts. line_amounts rounds
 * amounts that are not whole milliunits down to the currency's minor unit, then hands the units
 * left over to the lines with the largest remainders so the lines add up to the transaction.
 * saved_as_sent compares the split amounts YNAB returned with those sent.
 */
#include "brellow/ledgers/ynab/ynab_save.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "brellow/ledgers/ynab/ynab_memo.h"

namespace brellow::ynab {
namespace {

using nlohmann::json;

// The run currency's minor unit in milliunits: 10 for cents, 1000 for yen, 1 for fils.
std::int64_t minor_unit_milliunits() {
  return static_cast<std::int64_t>(minor_unit_micro() / 1000);
}

// One line whose amount was rounded down, kept so it can take back one minor unit.
struct Fraction {
  std::size_t line;
  double remainder;  // milliunits above the line's rounded-down minor units, below one
};

// Non-array input gives no amounts; deleted lines and non-integer amounts are skipped, and sorting
// makes the comparison ignore line order.
std::vector<std::int64_t> sorted_amounts(const json& lines) {
  std::vector<std::int64_t> amounts;
  if (!lines.is_array()) return amounts;
  for (const json& line : lines) {
    if (!line.is_object() || line.value("deleted", false)) continue;
    const auto amount = line.find("amount");
    if (amount != line.end() && amount->is_number_integer()) amounts.push_back(*amount);
  }
  std::sort(amounts.begin(), amounts.end());
  return amounts;
}

// A SplitCheckError from line_amounts is rethrown with the transaction's date, payee and amount.
// With change_categories off, every line takes the original's category; only string ids are sent.
json split_item(json item, const Update& update, const TransactionState& state,
                bool change_categories) {
  std::vector<std::int64_t> amounts;
  try {
    amounts = line_amounts(update.new_transactions, state.amount);
  } catch (const SplitCheckError& failure) {
    throw SplitCheckError(fmt::format(
        "the proposed split of the YNAB transaction of {} ({}, {}) was not sent: {}. The "
        "transaction is left as it is.",
        state.date, state.payee, milliunits_text(state.amount), failure.what()));
  }
  json lines = json::array();
  for (std::size_t i = 0; i < amounts.size(); ++i) {
    const Transaction& line = *update.new_transactions[i];
    json sent = {{"amount", amounts[i]}, {"memo", compose_memo(line.merchant, line.note)}};
    const LedgerId& category = change_categories ? line.category_id : update.original->category_id;
    if (category.is_string()) sent["category_id"] = category;
    lines.push_back(std::move(sent));
  }
  // The parent's category is cleared because its lines carry the categories.
  item["category_id"] = nullptr;
  item["subtransactions"] = std::move(lines);
  return item;
}

}  // namespace

std::vector<std::int64_t> line_amounts(const std::vector<TransactionPtr>& lines,
                                       std::int64_t total) {
  const std::int64_t unit = minor_unit_milliunits();
  std::vector<std::int64_t> amounts(lines.size());
  std::vector<Fraction> fractions;
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (const auto exact = milliunits_from_micro_usd(lines[i]->amount)) {
      amounts[i] = *exact;
    } else {
      const double milliunits = -lines[i]->amount / 1000;
      // The 1e15 limit keeps the floored value within int64 range.
      if (!std::isfinite(milliunits) || std::abs(milliunits) > 1e15) {
        throw SplitCheckError(fmt::format("line {} holds an amount YNAB cannot hold", i + 1));
      }
      amounts[i] = static_cast<std::int64_t>(std::floor(milliunits / unit)) * unit;
      fractions.push_back({i, milliunits - static_cast<double>(amounts[i])});
    }
    sum += amounts[i];
  }
  const std::int64_t cents_left = (total - sum) / unit;
  // The error is thrown when the gap is not whole units, is negative, or needs more units than
  // there are rounded lines to take them.
  if ((total - sum) % unit != 0 || cents_left < 0 ||
      cents_left > static_cast<std::int64_t>(fractions.size())) {
    throw SplitCheckError(fmt::format("its lines add up to {}, not to the transaction's {}",
                                      milliunits_text(sum), milliunits_text(total)));
  }
  // stable_sort keeps line order among equal remainders, so earlier lines win ties.
  std::stable_sort(fractions.begin(), fractions.end(),
                   [](const Fraction& a, const Fraction& b) { return a.remainder > b.remainder; });
  for (std::int64_t k = 0; k < cents_left; ++k) amounts[fractions[k].line] += unit;
  return amounts;
}

// Throws invalid_argument on an update with no new lines. A single line sends only the memo and,
// when allowed and a string, the category.
json save_item(const Update& update, const TransactionState& state, bool change_categories) {
  const auto& lines = update.new_transactions;
  if (lines.empty()) throw std::invalid_argument("An update needs at least one new line");
  // Sent as it stands: YNAB may unapprove a transaction saved without it.
  json item = {{"id", update.original->id}, {"approved", state.approved}};
  if (lines.size() > 1) return split_item(std::move(item), update, state, change_categories);
  const Transaction& line = *lines.front();
  item["memo"] = compose_memo(line.merchant, line.note);
  if (change_categories && line.category_id.is_string()) item["category_id"] = line.category_id;
  return item;
}

// An item without split lines counts as saved as sent. A split item must come back with lines
// whose live amounts match those sent as a multiset.
bool saved_as_sent(const json& saved, const json& item) {
  if (!item.contains("subtransactions")) return true;
  if (!saved.is_object() || !saved.contains("subtransactions")) return false;
  return sorted_amounts(saved["subtransactions"]) == sorted_amounts(item["subtransactions"]);
}

}  // namespace brellow::ynab
