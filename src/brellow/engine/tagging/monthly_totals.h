#pragma once

// Amazon spending month by month: what the orders charged and what the refunds gave back,
// for the statistics chart and the console program's --stats_csv.

#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "brellow/engine/amazon/amazon.h"

namespace brellow {

struct MonthTotal {
  std::chrono::year_month month;
  MicroUsd spend = 0;     // the orders' totals charged, by order date
  MicroUsd refunded = 0;  // the refunds' totals, by refund date
};

// Every month from the earliest order or refund to the latest, months without any
// included (zero), oldest first. Records without a date are left out; none at all: empty.
std::vector<MonthTotal> monthly_totals(std::span<const OrderPtr> orders,
                                       std::span<const RefundPtr> refunds);

// "month,spend,refunds" then one line per month: "2024-03,123.45,10.00" (dollars).
std::string monthly_totals_csv(const std::vector<MonthTotal>& months);

// "2024-03".
std::string month_text(std::chrono::year_month month);

}  // namespace brellow
