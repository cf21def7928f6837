/*
 * Explains why an unmatched charge found no transaction. Each transaction of the same sign is
 * tested in one of two ways. With the same amount, it must be more than max_days but at most
 * NEAR_MISS_MAX_DAYS apart. With a different amount, it must lie within max_days and differ by at
 * most the allowance or by exactly the shipping or the tax. The hints are sorted nearest first and
 * cut to MAX_NEAR_MISSES, and why and text put each one into words.
 */
#include "brellow/engine/tagging/near_misses.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace brellow {
namespace {

// Amounts here are whole micro-dollars; rounding strips the double's representation.
std::int64_t whole(MicroUsd amount) {
  return std::llround(amount);
}

bool same_direction(MicroUsd a, MicroUsd b) {
  // A zero amount on either side never counts as the same direction, so it yields no hint.
  return (a > 0 && b > 0) || (a < 0 && b < 0);
}

MicroUsd amount_allowance(MicroUsd charge) {
  // The larger of $1 and 10% of the charge. For a $25 charge: 2.5 million micro-dollars, which is
  // $2.50. For a $5 charge the floor of $1 wins.
  return std::max(NEAR_MISS_MIN_AMOUNT_ALLOWANCE,
                  std::round(std::abs(charge) * NEAR_MISS_MAX_AMOUNT_SHARE));
}

NearMiss::EqualTo equal_part(const UnmatchedCharge& charge, MicroUsd difference) {
  const std::int64_t size = std::llabs(whole(difference));
  // Compares sizes only, so a refund's negative tax or shipping still matches. Shipping is tested
  // first, so it wins when shipping and tax are equal. A zero shipping or tax never counts.
  if (size != 0 && size == std::llabs(whole(charge.shipping))) return NearMiss::EqualTo::kShipping;
  if (size != 0 && size == std::llabs(whole(charge.tax))) return NearMiss::EqualTo::kTax;
  return NearMiss::EqualTo::kNothing;
}

// The hint for one transaction, or none when matching's rules would not call it close.
std::optional<NearMiss> near_miss(const UnmatchedCharge& charge, const TransactionPtr& t,
                                  int max_days) {
  if (!same_direction(charge.amount, t->amount)) return std::nullopt;
  // Dereferences the date without a check; near_misses returns early when there is none.
  const long long days = std::llabs(days_between(t->original_date, *charge.date));
  // Subtracts rounded whole values, so noise in the double does not make equal amounts differ.
  const MicroUsd difference = static_cast<MicroUsd>(whole(t->amount) - whole(charge.amount));
  if (difference == 0) {
    // The same amount within max_days is not a near miss, and beyond NEAR_MISS_MAX_DAYS it is too
    // far to mention.
    if (days <= max_days || days > NEAR_MISS_MAX_DAYS) return std::nullopt;
    return NearMiss{t, days, 0, NearMiss::Reason::kDaysApart, NearMiss::EqualTo::kNothing};
  }
  // A different amount counts only inside the matching window.
  if (days > max_days) return std::nullopt;
  const NearMiss::EqualTo equal_to = equal_part(charge, difference);
  if (equal_to == NearMiss::EqualTo::kNothing &&
      std::abs(difference) > amount_allowance(charge.amount)) {
    return std::nullopt;
  }
  return NearMiss{t, days, difference, NearMiss::Reason::kAmountDiffers, equal_to};
}

std::string days_text(long long days) {
  return fmt::format("{} day{} apart", days, days == 1 ? "" : "s");
}

}  // namespace

std::string NearMiss::why(int max_days) const {
  if (reason == Reason::kDaysApart) {
    return fmt::format("same amount, {} (at most {} allowed)", days_text(days_apart), max_days);
  }
  // Transaction amounts carry the direction; say "more" or "less" in the charge's terms.
  const bool more = std::abs(whole(transaction->amount)) >
                    std::abs(whole(transaction->amount - amount_difference));
  std::string text =
      fmt::format("{}, {} {}", days_text(days_apart),
                  micro_usd_to_usd_string(std::abs(amount_difference)), more ? "more" : "less");
  if (equal_to == EqualTo::kShipping) text += " (the shipping charge)";
  if (equal_to == EqualTo::kTax) text += " (the tax)";
  return text;
}

std::string NearMiss::text(int max_days) const {
  return fmt::format("{} {} {}: {}", to_iso_string(transaction->original_date),
                     micro_usd_to_usd_string(transaction->amount), transaction->merchant,
                     why(max_days));
}

std::vector<NearMiss> near_misses(const UnmatchedCharge& charge,
                                  std::span<const TransactionPtr> transactions, int max_days) {
  if (!charge.date) return {};
  std::vector<NearMiss> hints;
  for (const TransactionPtr& t : transactions) {
    if (auto hint = near_miss(charge, t, max_days)) hints.push_back(std::move(*hint));
  }
  // stable_sort keeps the transactions' order among hints of equal size and days.
  std::stable_sort(hints.begin(), hints.end(), [](const NearMiss& a, const NearMiss& b) {
    const auto a_size = std::llabs(whole(a.amount_difference));
    const auto b_size = std::llabs(whole(b.amount_difference));
    if (a_size != b_size) return a_size < b_size;
    return a.days_apart < b.days_apart;
  });
  if (hints.size() > MAX_NEAR_MISSES) hints.resize(MAX_NEAR_MISSES);
  return hints;
}

}  // namespace brellow
