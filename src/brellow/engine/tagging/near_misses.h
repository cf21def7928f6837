#pragma once

// Why an unmatched shipment or refund matched nothing: the transactions that came close but
// that the matching rules turned down. Only explanations: matching never looks at them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brellow/engine/base/calendar.h"
#include "brellow/engine/base/currency.h"
#include "brellow/engine/ledger/transaction.h"

namespace brellow {

// At most this many hints per unmatched row.
inline constexpr std::size_t MAX_NEAR_MISSES = 3;
// A transaction of the same amount counts as near up to this many days away.
inline constexpr int NEAR_MISS_MAX_DAYS = 30;
// Within the date window, an amount counts as near when it differs by at most this share of
// the charge (or by at least the floor below), or by exactly the shipping charge or the tax.
inline constexpr double NEAR_MISS_MAX_AMOUNT_SHARE = 0.10;
inline constexpr MicroUsd NEAR_MISS_MIN_AMOUNT_ALLOWANCE = 1'000'000;  // $1

// What the unmatched row charged, as matching saw it.
struct UnmatchedCharge {
  std::optional<Date> date;  // none: never shipped, so no transaction is near
  MicroUsd amount = 0;       // as a transaction would carry it: negative for a refund
  MicroUsd shipping = 0;     // of the shipments in the row; zero for a refund
  MicroUsd tax = 0;          // tax charged, or tax refunded
};

struct NearMiss {
  enum class Reason { kDaysApart, kAmountDiffers };
  enum class EqualTo { kNothing, kShipping, kTax };

  TransactionPtr transaction;
  long long days_apart = 0;
  MicroUsd amount_difference = 0;  // the transaction's amount minus the charge's
  Reason reason = Reason::kDaysApart;
  EqualTo equal_to = EqualTo::kNothing;

  // "same amount, 9 days apart (at most 3 allowed)" or
  // "1 day apart, $4.99 more (the shipping charge)".
  std::string why(int max_days) const;
  // "2024/03/12 $25.99 9 days apart: same amount, ..."; the transaction in words.
  std::string text(int max_days) const;
};

// The transactions, among `transactions` (the ones left unmatched), that nearly match the
// charge, nearest first: smallest amount difference, then fewest days apart, then the
// transactions' order. At most MAX_NEAR_MISSES.
std::vector<NearMiss> near_misses(const UnmatchedCharge& charge,
                                  std::span<const TransactionPtr> transactions, int max_days);

}  // namespace brellow
