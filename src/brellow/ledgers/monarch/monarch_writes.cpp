/*
 * Builds the inputs of Monarch's updateTransaction and updateTransactionSplit from an Update, and
 * compares what Monarch holds after the write with what was sent. split_cents turns each proposed
 * line's amount into whole cents that add up exactly to the parent, and split_input puts those
 * cents into legs. The difference checks take a SplitState read back afterwards and compare legs
 * as sorted (cents, notes, category) tuples, so the order in which Monarch lists the lines does
 * not matter.
 */
#include "brellow/ledgers/monarch/monarch_writes.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "brellow/ledgers/monarch/monarch_money.h"

namespace brellow::monarch {
namespace {

using nlohmann::json;

struct Fraction {
  std::size_t line;
  double remainder;  // below one cent, away from zero
};

// When categories are not changed, every line takes the original transaction's category instead of
// its own.
const LedgerId& category_of(const Transaction& line, const Update& update, bool change_categories) {
  return change_categories ? line.category_id : update.original->category_id;
}

std::int64_t cents_of(const json& dollars) {
  const auto micro = micro_usd_from_dollars(dollars);
  // An amount that does not read as dollars compares as 0 cents.
  return micro ? nearest_cents(*micro) : 0;
}

// A leg as compared: cents, notes and the category sent (empty: Monarch's choice). The
// merchant is left out, since Monarch may tidy the names it is given.
using Leg = std::tuple<std::int64_t, std::string, std::string>;

std::vector<Leg> sorted_legs(const json& split_data) {
  std::vector<Leg> legs;
  for (const json& leg : split_data) {
    legs.emplace_back(cents_of(leg["amount"]), leg.value("notes", ""), leg.value("categoryId", ""));
  }
  std::sort(legs.begin(), legs.end());
  return legs;
}

// The held legs in the same order, with the category blanked where none was sent.
std::vector<Leg> sorted_legs(const SplitState& held, const std::vector<Leg>& sent) {
  std::vector<Leg> legs;
  for (const SplitLine& line : held.lines) {
    legs.emplace_back(cents_of(line.amount), line.notes, line.category_id);
  }
  // Sorted by cents and notes only, because the held category may differ where Monarch chose it
  // and must not decide the order.
  std::sort(legs.begin(), legs.end(), [](const Leg& a, const Leg& b) {
    return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
  });
  for (std::size_t i = 0; i < legs.size() && i < sent.size(); ++i) {
    // Where the sent leg at the same position left the category to Monarch, the category Monarch
    // chose is ignored.
    if (std::get<2>(sent[i]).empty()) std::get<2>(legs[i]).clear();
  }
  return legs;
}

}  // namespace

std::vector<std::int64_t> split_cents(const std::vector<TransactionPtr>& lines,
                                      std::int64_t total_cents) {
  std::vector<std::int64_t> cents(lines.size());
  std::vector<Fraction> fractions;
  std::int64_t sum = 0;
  const int sign = total_cents < 0 ? -1 : 1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (const auto exact = cents_from_micro_usd(lines[i]->amount)) {
      cents[i] = *exact;
    } else {
      // Rounded towards zero in the parent's direction; the remainders share what is left.
      const double fine = -lines[i]->amount / CENT_MICRO_USD * sign;
      // fine is the line in cents, signed so that it is positive in the parent's direction; the
      // bound keeps the floor within int64_t before the cast.
      if (!std::isfinite(fine) || std::abs(fine) > 1e13) {
        throw SplitCheckError(fmt::format("line {} holds an amount Monarch cannot hold", i + 1));
      }
      cents[i] = static_cast<std::int64_t>(std::floor(fine)) * sign;
      fractions.push_back({i, fine - std::floor(fine)});
    }
    sum += cents[i];
  }
  // Cents still owed, counted in the parent's direction. Example: a 1000-cent parent split into
  // three lines of 333.33… cents each: each floors to 333, the sum is 999, and 1 cent is left.
  const std::int64_t cents_left = (total_cents - sum) * sign;
  // Each fractional line can take at most one extra cent, so a negative count, or more cents left
  // than such lines, means the lines cannot add up.
  if (cents_left < 0 || cents_left > static_cast<std::int64_t>(fractions.size())) {
    throw SplitCheckError(fmt::format("its lines add up to {}, not to the transaction's {}",
                                      cents_text(sum), cents_text(total_cents)));
  }
  // Largest remainders first. The stable sort keeps equal remainders in line order, so in the
  // example the first line gets the cent: 334, 333, 333.
  std::stable_sort(fractions.begin(), fractions.end(),
                   [](const Fraction& a, const Fraction& b) { return a.remainder > b.remainder; });
  for (std::int64_t k = 0; k < cents_left; ++k) cents[fractions[k].line] += sign;
  return cents;
}

json edit_input(const Update& update, bool change_categories) {
  const Transaction& line = *update.new_transactions.front();
  json input = {{"id", identifier_text(update.original->id)}, {"notes", line.note}};
  const LedgerId& category = category_of(line, update, change_categories);
  // Only a string category id is sent; otherwise input has no category member, and edit_difference
  // skips the category check.
  if (change_categories && category.is_string()) input["category"] = category;
  return input;
}

json split_input(const Update& update, std::int64_t parent_cents, bool change_categories) {
  const std::vector<std::int64_t> cents = split_cents(update.new_transactions, parent_cents);
  json legs = json::array();
  for (std::size_t i = 0; i < cents.size(); ++i) {
    const Transaction& line = *update.new_transactions[i];
    json leg = {{"merchantName", line.merchant},
                {"amount", dollars_from_cents(cents[i])},
                {"notes", line.note}};
    const LedgerId& category = category_of(line, update, change_categories);
    // A leg without a string category has no categoryId, which sorted_legs reads as empty:
    // Monarch's choice.
    if (category.is_string()) leg["categoryId"] = category;
    legs.push_back(std::move(leg));
  }
  return {{"transactionId", identifier_text(update.original->id)}, {"splitData", std::move(legs)}};
}

json unsplit_input(const Update& update) {
  return {{"transactionId", identifier_text(update.original->id)}, {"splitData", json::array()}};
}

std::optional<std::string> edit_difference(const json& input, const SplitState& held) {
  if (!held.lines.empty()) return "it is split in Monarch";
  if (held.notes != input["notes"].get<std::string>()) return "its notes are not those sent";
  if (input.contains("category") && held.category_id != input["category"].get<std::string>()) {
    return "its category is not the one sent";
  }
  return std::nullopt;
}

std::optional<std::string> split_difference(const json& input, const SplitState& held) {
  const json& legs = input["splitData"];
  // Counts are compared first because the leg comparison below pairs legs by position.
  if (held.lines.size() != legs.size()) {
    return fmt::format("it holds {} split lines, not the {} sent", held.lines.size(), legs.size());
  }
  const std::vector<Leg> sent = sorted_legs(legs);
  if (sorted_legs(held, sent) != sent) {
    return "its split lines are not those sent (amount, notes or category)";
  }
  return std::nullopt;
}

}  // namespace brellow::monarch
