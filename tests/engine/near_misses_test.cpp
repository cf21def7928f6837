/*
 * Table-driven tests for near_misses, which, given a charge that matched nothing, picks
 * transactions that came close and explains each through why. Each case describes transactions by
 * amount and by day offset from one fixed day. The test builds them, runs near_misses with a
 * three-day window and maps every hint back to its row's position. That way the expected list
 * states which rows were hinted, in what order, and with what text.
 */
#include "brellow/engine/tagging/near_misses.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace brellow {
namespace {

using namespace std::chrono_literals;

const Date BASE_DAY = 2023y / 5 / 10;
constexpr MicroUsd DOLLAR = 1'000'000;
// Passed both to near_misses and to why, which is where the "at most 3 allowed" in the expected
// texts comes from.
constexpr int MAX_DAYS = 3;

struct TransactionRow {
  MicroUsd amount;
  int day;  // relative to the charge's date
};

struct NearMissCase {
  std::string name;
  UnmatchedCharge charge;
  std::vector<TransactionRow> transactions;
  // The hinted transactions (by position), nearest first, with what each says.
  std::vector<std::pair<int, std::string>> expected;
  friend void PrintTo(const NearMissCase& c, std::ostream* os) { *os << c.name; }
};

// Every charge built here is dated BASE_DAY. Shipping and tax default to zero, so only the cases
// about them set them.
UnmatchedCharge charge(MicroUsd amount, MicroUsd shipping = 0, MicroUsd tax = 0) {
  return {BASE_DAY, amount, shipping, tax};
}

class NearMisses : public testing::TestWithParam<NearMissCase> {};

// Each case's rows become transactions in the same order, so a hint's index in that vector is the
// row's index in the case.
TEST_P(NearMisses, NamesTheClosestRejectedTransactionsAndWhy) {
  std::vector<TransactionPtr> transactions;
  for (const auto& row : GetParam().transactions) {
    auto t = std::make_shared<Transaction>();
    t->amount = row.amount;
    t->original_date = add_days(BASE_DAY, row.day);
    transactions.push_back(t);
  }
  // In refund_compares_credits_only the charge is -$20, so the +$20 row on the same day is not
  // considered. The -$18.40 row one day away is $1.60 less, which equals the tax.
  const auto hints = near_misses(GetParam().charge, transactions, MAX_DAYS);
  std::vector<std::pair<int, std::string>> got;
  for (const auto& hint : hints) {
    // Hints point at the transactions themselves, so the distance from the vector's start recovers
    // the row index.
    const auto position = std::find(transactions.begin(), transactions.end(), hint.transaction);
    got.emplace_back(static_cast<int>(position - transactions.begin()), hint.why(MAX_DAYS));
  }
  EXPECT_EQ(got, GetParam().expected);
}

// The expected lists order hints by the size of the amount difference, then by days apart. In
// at_most_three_nearest_first the three same-amount rows differ by nothing and sort as 4, 6 and 20
// days apart. That makes the row $0.50 off, though only one day away, the fourth hint, and it is
// dropped. With a $5 charge, 10% is only $0.50, so the $1 floor admits $4.00 and $6.00 but not
// $3.99 or $6.01.
INSTANTIATE_TEST_SUITE_P(
    Cases, NearMisses,
    testing::Values(
        NearMissCase{"same_amount_too_many_days_apart",
                     charge(25 * DOLLAR),
                     {{25 * DOLLAR, 9}, {25 * DOLLAR, -5}},
                     {{1, "same amount, 5 days apart (at most 3 allowed)"},
                      {0, "same amount, 9 days apart (at most 3 allowed)"}}},
        NearMissCase{"difference_equal_to_the_shipping_charge",
                     charge(30'990'000, 4'990'000, 2 * DOLLAR),
                     {{26 * DOLLAR, 1}},
                     {{0, "1 day apart, $4.99 less (the shipping charge)"}}},
        NearMissCase{"difference_equal_to_the_tax",
                     charge(30'990'000, 4'990'000, 2 * DOLLAR),
                     {{28'990'000, 2}},
                     {{0, "2 days apart, $2.00 less (the tax)"}}},
        NearMissCase{"small_difference_within_the_window",
                     charge(50 * DOLLAR),
                     {{53 * DOLLAR, 0}, {49'500'000, 3}},
                     {{1, "3 days apart, $0.50 less"}, {0, "0 days apart, $3.00 more"}}},
        NearMissCase{"refund_compares_credits_only",
                     charge(-20 * DOLLAR, 0, 1'600'000),
                     {{20 * DOLLAR, 0}, {-18'400'000, 1}, {-20 * DOLLAR, 12}},
                     {{2, "same amount, 12 days apart (at most 3 allowed)"},
                      {1, "1 day apart, $1.60 less (the tax)"}}},
        NearMissCase{"at_most_three_nearest_first",
                     charge(10 * DOLLAR),
                     {{10 * DOLLAR, 20}, {10 * DOLLAR, 4}, {10'500'000, 1}, {10 * DOLLAR, 6}},
                     {{1, "same amount, 4 days apart (at most 3 allowed)"},
                      {3, "same amount, 6 days apart (at most 3 allowed)"},
                      {0, "same amount, 20 days apart (at most 3 allowed)"}}},
        NearMissCase{"none_when_nothing_is_near",
                     charge(40 * DOLLAR, 5 * DOLLAR),
                     // Too far in time, a large difference, a shipping-sized difference
                     // outside the window, and an exact match (matching's, not a hint).
                     {{40 * DOLLAR, 45}, {60 * DOLLAR, 0}, {35 * DOLLAR, 8}, {40 * DOLLAR, 2}},
                     {}},
        // The limits themselves: 30 days for the same amount, 10% of the charge, $1 at least.
        NearMissCase{"same_amount_thirty_days_apart_is_near_thirty_one_is_not",
                     charge(25 * DOLLAR),
                     {{25 * DOLLAR, 31}, {25 * DOLLAR, -30}, {25 * DOLLAR, -31}},
                     {{1, "same amount, 30 days apart (at most 3 allowed)"}}},
        NearMissCase{"difference_of_exactly_the_share_is_near_a_cent_more_is_not",
                     charge(50 * DOLLAR),
                     {{55'010'000, 0}, {45 * DOLLAR, 1}, {55 * DOLLAR, 2}},
                     {{1, "1 day apart, $5.00 less"}, {2, "2 days apart, $5.00 more"}}},
        NearMissCase{"small_charge_allows_the_floor_and_not_a_cent_over",
                     charge(5 * DOLLAR),
                     {{6'010'000, 0}, {3'990'000, 1}, {6 * DOLLAR, 3}, {4 * DOLLAR, 2}},
                     {{3, "2 days apart, $1.00 less"}, {2, "3 days apart, $1.00 more"}}},
        NearMissCase{"none_for_a_charge_never_shipped",
                     UnmatchedCharge{std::nullopt, 10 * DOLLAR, 0, 0},
                     {{10 * DOLLAR, 5}},
                     {}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace brellow
