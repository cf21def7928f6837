/*
 * Checks money handling under a run currency set by ScopedRunCurrency. Export cells parse into
 * MicroUsd, amounts round to that currency's minor unit, and they are written in its local style.
 * The currency-choice helpers settle one currency from row counts, an explicit request or a
 * ledger's currency, and throw CurrencyChoiceError with guidance when they cannot.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "brellow/engine/amazon/export_values.h"
#include "brellow/engine/base/currency.h"
#include "brellow/engine/base/currency_choice.h"

namespace brellow {
namespace {

// One storefront currency: an export cell, what it reads as, how it is rounded in the
// minor unit and written, and how a refund of five units is written.
struct CurrencyCase {
  // ISO code passed to iso_currency_or_throw to set the run currency for the case.
  std::string code;
  std::string cell;  // 1234.5678 as the export may hold it
  // The parsed amount after rounding to this currency's minor unit, still in micro units.
  MicroUsd rounded;
  std::string text;
  // Expected text for -5'000'000 micro units, which shows where each style puts the minus sign.
  std::string minus_five;
};

class RunCurrencyTest : public testing::TestWithParam<CurrencyCase> {};

TEST_P(RunCurrencyTest, ReadsRoundsAndWritesInTheMinorUnit) {
  const CurrencyCase& c = GetParam();
  // Every parse, round and write call below works in this currency.
  const ScopedRunCurrency currency(iso_currency_or_throw(c.code));
  const auto read = parse_export_money(c.cell);
  ASSERT_TRUE(read);
  // Every cell form reads to the same value: 1234.5678 times one million is 1'234'567'800 micro
  // units, whether the cell has grouping commas or surrounding quotes.
  EXPECT_EQ(*read, 1'234'567'800);
  // Two decimals give 1'234'570'000, JPY with no minor unit rounds up to 1'235'000'000, and KWD
  // with three decimals gives 1'234'568'000.
  EXPECT_EQ(round_micro_usd_to_cent(*read), c.rounded);
  EXPECT_EQ(micro_usd_to_usd_string(*read), c.text);
  // The sign goes before the symbol or before the number, and never after the number, for any
  // case.
  EXPECT_EQ(micro_usd_to_usd_string(-5'000'000), c.minus_five);
  // What rounds to zero from below is written as zero, never as "-0".
  EXPECT_EQ(micro_usd_to_usd_string(-minor_unit_micro() / 4), micro_usd_to_usd_string(0));
}

// The name generator returns the ISO code, so each case is reported under its code.
INSTANTIATE_TEST_SUITE_P(
    Storefronts, RunCurrencyTest,
    testing::Values(
        CurrencyCase{"USD", "1234.5678", 1'234'570'000, "$1234.57", "-$5.00"},
        CurrencyCase{"GBP", "1,234.5678", 1'234'570'000, "\u00a31,234.57", "-\u00a35.00"},
        CurrencyCase{"EUR", "'1234.5678'", 1'234'570'000, "1.234,57 \u20ac", "-5,00 \u20ac"},
        CurrencyCase{"JPY", "1234.5678", 1'235'000'000, "\uffe51,235", "-\uffe55"},
        CurrencyCase{"SEK", "1234.5678", 1'234'570'000, "1 234,57 kr", "-5,00 kr"},
        CurrencyCase{"INR", "1234.5678", 1'234'570'000, "\u20b91,234.57", "-\u20b95.00"},
        CurrencyCase{"KWD", "1234.5678", 1'234'568'000, "KWD 1,234.568", "-KWD 5.000"},
        CurrencyCase{"CAD", "1234.5678", 1'234'570'000, "CA$1,234.57", "-CA$5.00"},
        CurrencyCase{"AUD", "1234.5678", 1'234'570'000, "A$1,234.57", "-A$5.00"},
        CurrencyCase{"BRL", "1234.5678", 1'234'570'000, "R$ 1.234,57", "-R$ 5,00"}),
    [](const testing::TestParamInfo<CurrencyCase>& info) { return info.param.code; });

TEST(RunCurrencyTest, GroupsLargeAmountsTheCountrysWay) {
  const std::map<std::string, std::string> written = {
      {"INR", "\u20b91,23,45,678.90"},  // lakh and crore
      {"EUR", "12.345.678,90 \u20ac"},
      {"JPY", "\uffe512,345,679"},
      {"USD", "$12345678.90"},  // dollars keep their historical form
  };
  for (const auto& [code, text] : written) {
    const ScopedRunCurrency currency(iso_currency_or_throw(code));
    // 12'345'678'900'000 micro units is 12345678.90. JPY has no minor unit, so it rounds that to
    // 12,345,679, while INR groups thousands and then pairs of digits.
    EXPECT_EQ(micro_usd_to_usd_string(12'345'678'900'000), text) << code;
  }
}

TEST(CurrencyChoiceTest, SettlesOneCurrencyOrSaysWhatToDo) {
  using Rows = std::map<std::string, int>;
  // No request and no rows fall back to USD.
  EXPECT_EQ(choose_currency_of_rows(std::nullopt, {}).code, "USD");
  // One currency among the rows is taken without a request.
  EXPECT_EQ(choose_currency_of_rows(std::nullopt, Rows{{"GBP", 4}}).code, "GBP");
  // Dollars stay the default wherever they are present, the others being skipped.
  EXPECT_EQ(choose_currency_of_rows(std::nullopt, Rows{{"USD", 2}, {"CAD", 1}}).code, "USD");
  // The request is matched regardless of case, and it wins over a currency with more rows.
  EXPECT_EQ(choose_currency_of_rows("eur", Rows{{"EUR", 1}, {"GBP", 3}}).code, "EUR");
  // Two currencies, with no USD and no request, can't be settled. The message lists each currency
  // with its row count, using the singular for one row, and names the --currency option.
  try {
    choose_currency_of_rows(std::nullopt, Rows{{"EUR", 3}, {"GBP", 1}});
    FAIL() << "several currencies need a choice";
  } catch (const CurrencyChoiceError& e) {
    EXPECT_NE(std::string(e.what()).find("EUR (3 rows), GBP (1 row)"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("--currency"), std::string::npos);
  }
  // A request that no row uses is refused, and so is a code that is not a known ISO currency.
  EXPECT_THROW(choose_currency_of_rows("JPY", Rows{{"USD", 5}}), CurrencyChoiceError);
  EXPECT_THROW(choose_currency_of_rows(std::nullopt, Rows{{"XYZ", 5}}), CurrencyChoiceError);

  // The second argument is the ledger's currency. It is taken when nothing is requested and is
  // matched regardless of case, and a request that differs from it is refused.
  EXPECT_EQ(wanted_currency(std::nullopt, "eur", "YNAB"), "EUR");
  EXPECT_EQ(wanted_currency("GBP", "GBP", "YNAB"), "GBP");
  // When neither currency is given, the result is no currency rather than a default.
  EXPECT_EQ(wanted_currency(std::nullopt, std::nullopt, "YNAB"), std::nullopt);
  try {
    wanted_currency("GBP", "EUR", "YNAB");
    FAIL() << "a ledger in another currency is refused";
  } catch (const CurrencyChoiceError& e) {
    EXPECT_NE(std::string(e.what()).find("GBP"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("YNAB is kept in EUR"), std::string::npos);
  }
  // The code string is compared with the currency regardless of case, and a different currency
  // throws.
  EXPECT_NO_THROW(check_amazon_currency(*find_iso_currency("GBP"), "gbp", "the ledger"));
  EXPECT_THROW(check_amazon_currency(usd_currency(), "EUR", "the ledger"), CurrencyChoiceError);
}

}  // namespace
}  // namespace brellow
