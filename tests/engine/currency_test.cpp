/*
 * Tests money handling on MicroUsd amounts: parsing dollar text, showing and rounding amounts to
 * cents, near equality, conversion to dollars, and agreement between the quick parse used for
 * report cells and the general float route. MicroUsd takes fractional values in these tests, as
 * the 333'333.33 and 0.25 cases show.
 */
#include "brellow/engine/base/currency.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace brellow {
namespace {

// An absent text is passed as std::nullopt, and the expected result for it is 0.
struct ParseCase {
  std::optional<std::string> text;
  MicroUsd expected;
};

class ParseUsdTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseUsdTest, ReadsMoneyText) {
  const auto& c = GetParam();
  // Converts the optional string to an optional string_view, so the absent case reaches the parser
  // as nullopt.
  const std::optional<std::string_view> text =
      c.text ? std::optional<std::string_view>(*c.text) : std::nullopt;
  EXPECT_EQ(parse_usd_as_micro_usd(text), c.expected) << (c.text ? *c.text : "<absent>");
}

// Text that cannot be read, including nan, inf, a trailing sign and an overflowing exponent, gives
// 0. Amounts are rounded to cents with halves going up: 0.125 gives 130'000, and -0.125 gives
// -120'000.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, ParseUsdTest,
    testing::Values(ParseCase{"$1,234.56", 1'234'560'000}, ParseCase{"-$5.00", -5'000'000},
                    ParseCase{"$-5.00", -5'000'000}, ParseCase{"", 0}, ParseCase{std::nullopt, 0},
                    ParseCase{"$", 0}, ParseCase{"abc", 0}, ParseCase{"(1.00)", 0},
                    ParseCase{"$ 5", 5'000'000}, ParseCase{"- $5", 0}, ParseCase{"--5", 5'000'000},
                    ParseCase{"1e2", 100'000'000}, ParseCase{"$2.01", 2'010'000},
                    ParseCase{"$3.01", 3'010'000}, ParseCase{"$0.125", 130'000},
                    ParseCase{"-0.125", -120'000}, ParseCase{"$2.345", 2'350'000},
                    ParseCase{"-$2.345", -2'340'000}, ParseCase{"$0.0049", 10'000},
                    ParseCase{"$0.004", 0}, ParseCase{"-$1,000.01", -1'000'010'000},
                    ParseCase{"8.2", 8'200'000}, ParseCase{"nan", 0}, ParseCase{"inf", 0},
                    ParseCase{"-", 0}, ParseCase{"5-", 0}, ParseCase{"0x10", 0},
                    ParseCase{"1e999", 0}, ParseCase{"1.", 1'000'000}, ParseCase{".5", 500'000},
                    ParseCase{"1e", 0}, ParseCase{" 7 ", 7'000'000}));

// Holds an amount, its expected display text, and its expected value after rounding to a cent.
struct DisplayCase {
  MicroUsd amount;
  std::string display;
  MicroUsd on_cent;
};

class DisplayUsdTest : public testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayUsdTest, ShowsAndRoundsToCents) {
  const auto& c = GetParam();
  EXPECT_EQ(micro_usd_to_usd_string(c.amount), c.display) << c.amount;
  EXPECT_EQ(round_micro_usd_to_cent(c.amount), c.on_cent) << c.amount;
}

INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, DisplayUsdTest,
    testing::Values(DisplayCase{1'234'560'000, "$1234.56", 1'234'560'000},
                    DisplayCase{-5'000'000, "-$5.00", -5'000'000}, DisplayCase{0, "$0.00", 0},
                    DisplayCase{-4'000, "$0.00", 0}, DisplayCase{-5'000, "$0.01", 0},
                    DisplayCase{-5'001, "-$0.01", 0}, DisplayCase{4'899, "$0.00", 0},
                    DisplayCase{4'900, "$0.01", 10'000}, DisplayCase{2'014'999, "$2.02", 2'020'000},
                    DisplayCase{2'004'900, "$2.01", 2'010'000},
                    DisplayCase{333'333.33, "$0.33", 330'000}));

// Nearly equal means less than 50 micro-dollars apart in either order: 49 and 49.5 apart pass,
// while exactly 50 apart fails.
TEST(CurrencyTest, NearlyEqualIsStrictAndSymmetric) {
  EXPECT_TRUE(micro_usd_nearly_equal(100, 149));
  EXPECT_TRUE(micro_usd_nearly_equal(149, 100));
  EXPECT_FALSE(micro_usd_nearly_equal(100, 150));
  EXPECT_FALSE(micro_usd_nearly_equal(150, 100));
  EXPECT_TRUE(micro_usd_nearly_equal(0.25, 49.75));
  EXPECT_FALSE(micro_usd_nearly_equal(0.25, 50.25));
}

// Amounts read from text add up exactly: 2.01 plus 1.00 equals 3.01 read directly.
TEST(CurrencyTest, SumsOfReadAmountsAreExact) {
  EXPECT_EQ(parse_usd_as_micro_usd("2.01") + parse_usd_as_micro_usd("1.00"), parse_usd_as_micro_usd("3.01"));
  EXPECT_EQ(parse_usd_as_micro_usd("3.01"), 3'010'000);
}

TEST(CurrencyTest, ConvertsToDollars) {
  // Minus half a cent converts to 0.0 with its sign bit set, that is, negative zero.
  const double minus_half_cent = micro_usd_to_usd_float(-5'000);
  EXPECT_EQ(minus_half_cent, 0.0);
  EXPECT_TRUE(std::signbit(minus_half_cent));
  // 2'009'999 micro-dollars converts to exactly 2.01, so the conversion rounds to cents.
  EXPECT_EQ(micro_usd_to_usd_float(2'009'999), 2.01);
  EXPECT_EQ(round_usd(0.125), 0.13);
  EXPECT_EQ(round_usd(-0.125), -0.12);
}

// Report cells take a quicker route to micro-dollars; it must agree with the general one
// on every form a report writes, up to the largest amounts.
TEST(CurrencyTest, ReportCellsReadAsTheGeneralRouteReadsThem) {
  // The fixed values reach past 10^11 cents, and the loop adds every 37th cent value below
  // 200'000.
  std::vector<long long> cents_values = {
      0, 1, 9, 10, 99, 100, 12'345, 99'999'999'999, 100'000'000'000, 123'456'789'012};
  for (long long cents = 0; cents < 200'000; cents += 37) cents_values.push_back(cents);
  for (const long long cents : cents_values) {
    const std::string dollars = std::to_string(cents / 100);
    std::string with_commas = dollars;
    // Inserts a comma every three digits from the right: for "1234567", at = 4 gives "1234,567",
    // and then at = 1 gives "1,234,567".
    for (auto at = static_cast<long>(with_commas.size()) - 3; at > 0; at -= 3) {
      with_commas.insert(at, ",");
    }
    // Adding 100 and dropping the first digit gives two cent digits with a leading zero: 5 cents
    // gives "105", which becomes "05".
    const std::string two = std::to_string(100 + cents % 100).substr(1);
    for (const std::string& number :
         {dollars + "." + two, with_commas + "." + two, dollars, dollars + "." + two.substr(0, 1)}) {
      for (const char* prefix : {"", "$", "-", "-$"}) {
        const std::string text = prefix + number;
        // The general route reads the text as a float, rounds it to cents and then converts it,
        // and the quick parse must give the same result for every prefix.
        EXPECT_EQ(parse_usd_as_micro_usd(text),
                  usd_to_micro_usd(round_usd(parse_usd_as_float(text))))
            << text;
      }
    }
  }
}

}  // namespace
}  // namespace brellow
