/*
 * Sums each dated order's total charged under its order date's month and each dated refund's
 * amount under its refund date's month, in a map ordered by MonthLess. monthly_totals then walks
 * every month from the earliest key to the latest, so months with no records come out as zero
 * rows. monthly_totals_csv turns those rows into dollar lines under a header.
 */
#include "brellow/engine/tagging/monthly_totals.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <optional>

namespace brellow {

namespace {

using YearMonth = std::chrono::year_month;

// Orders by year, then by month. It is the map's key order and also the stop test of the month
// walk below.
struct MonthLess {
  bool operator()(const YearMonth& a, const YearMonth& b) const {
    if (a.year() != b.year()) return a.year() < b.year();
    return a.month() < b.month();
  }
};

YearMonth month_of(const Date& date) {
  return date.year() / date.month();
}

// The dollar amount with two decimals and no currency sign: "1234.50", "-3.20".
std::string dollars(MicroUsd amount) {
  const double value = round_usd(micro_usd_to_usd_float(amount));
  // The test catches -0.0 as well, because -0.0 == 0 holds, so a tiny negative total prints as
  // "0.00".
  return fmt::format("{:.2f}", value == 0 ? 0.0 : value);  // never "-0.00"
}

}  // namespace

std::string month_text(YearMonth month) {
  return fmt::format("{:04}-{:02}", static_cast<int>(month.year()),
                     static_cast<unsigned>(month.month()));
}

std::vector<MonthTotal> monthly_totals(std::span<const OrderPtr> orders,
                                       std::span<const RefundPtr> refunds) {
  std::map<YearMonth, MonthTotal, MonthLess> by_month;
  const auto total_for = [&by_month](const Date& date) -> MonthTotal& {
    const YearMonth month = month_of(date);
    // try_emplace adds a zero total only the first time a month is seen; later calls return the
    // same entry to add to.
    return by_month.try_emplace(month, MonthTotal{month}).first->second;
  };
  for (const auto& order : orders) {
    if (order->order_date) total_for(*order->order_date).spend += order->total_charged;
  }
  for (const auto& refund : refunds) {
    if (refund->refund_date)
      total_for(*refund->refund_date).refunded += refund->total_refund_amount;
  }
  // Without any dated record there is no first or last month to dereference.
  if (by_month.empty()) return {};
  std::vector<MonthTotal> months;
  const YearMonth last = by_month.rbegin()->first;
  // Runs while month <= last. With entries for 2024-01 and 2024-03 it yields January, a zero
  // February and March. Adding a month rolls December over into January of the next year.
  for (YearMonth month = by_month.begin()->first; !MonthLess()(last, month);
       month += std::chrono::months(1)) {
    const auto found = by_month.find(month);
    months.push_back(found == by_month.end() ? MonthTotal{month} : found->second);
  }
  return months;
}

std::string monthly_totals_csv(const std::vector<MonthTotal>& months) {
  std::string csv = "month,spend,refunds\n";
  for (const MonthTotal& total : months) {
    csv += fmt::format("{},{},{}\n", month_text(total.month), dollars(total.spend),
                       dollars(total.refunded));
  }
  return csv;
}

}  // namespace brellow
