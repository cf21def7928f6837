/*
 * Checks that monthly_totals sums order charges and refund amounts per calendar month, listing
 * every month from the earliest dated record to the latest, and that monthly_totals_csv prints
 * those months under a header with amounts to the cent.
 */
#include "brellow/engine/tagging/monthly_totals.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace brellow {
namespace {

using namespace std::chrono_literals;

// Amounts are millionths of a dollar, so 2'500'000 prints as 2.50.
constexpr MicroUsd DOLLAR = 1'000'000;

OrderPtr order(std::optional<Date> day, MicroUsd charged) {
  auto o = std::make_shared<Order>();
  o->order_date = day;
  o->total_charged = charged;
  return o;
}

RefundPtr refund(std::optional<Date> day, MicroUsd amount) {
  auto r = std::make_shared<Refund>();
  r->refund_date = day;
  r->total_refund_amount = amount;
  return r;
}

TEST(MonthlyTotals, EveryMonthFromTheFirstRecordToTheLastWithDatelessOnesLeftOut) {
  const std::vector<OrderPtr> orders{
      order(2023y / 11 / 30, 10 * DOLLAR), order(2024y / 2 / 1, 2'500'000),
      order(2023y / 11 / 2, 5'010'000), order(std::nullopt, 99 * DOLLAR)};
  const std::vector<RefundPtr> refunds{refund(2024y / 1 / 15, 3 * DOLLAR),
                                       refund(std::nullopt, 7 * DOLLAR)};
  // November gets 10.00 plus 5.01, which is 15.01. January gets the 3.00 refund. The dateless
  // 99-dollar order and 7-dollar refund land in no row.
  const auto months = monthly_totals(orders, refunds);
  ASSERT_EQ(months.size(), 4u);  // across the year's end, December empty
  EXPECT_EQ(month_text(months[0].month), "2023-11");
  EXPECT_EQ(month_text(months[3].month), "2024-02");
  EXPECT_EQ(monthly_totals_csv(months),
            "month,spend,refunds\n"
            "2023-11,15.01,0.00\n"
            "2023-12,0.00,0.00\n"
            "2024-01,0.00,3.00\n"
            "2024-02,2.50,0.00\n");
}

TEST(MonthlyTotals, NothingDatedGivesNoMonths) {
  EXPECT_TRUE(monthly_totals({}, {}).empty());
  const std::vector<OrderPtr> undated{order(std::nullopt, DOLLAR)};
  EXPECT_TRUE(monthly_totals(undated, {}).empty());
  // With no months the CSV is still the header line.
  EXPECT_EQ(monthly_totals_csv({}), "month,spend,refunds\n");
}

}  // namespace
}  // namespace brellow
