/*
 * Tests category_history_for_items, which learns an item-name-to-category map from ledger
 * transactions already tagged with a storefront prefix. Each case builds transactions from Tagged
 * rows, runs the function with UpdateOptions holding a prefix override and storefront list, and
 * compares the learned pairs, copied into a std::map so order does not matter. The cases pin how
 * item names are normalized, which lines are ignored, how ties are broken by count, date and list
 * order, and that nothing is learned when prediction is turned off.
 */
#include "brellow/engine/tagging/category_history.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/amazon_fixtures.h"

namespace brellow {
namespace {

using namespace fixtures;

// One ledger row; the defaults make a positive, settled transaction on kShipDay.
struct Tagged {
  std::string merchant;
  std::string category;
  MicroUsd amount = usd(10);  // negative: a credit
  bool is_pending = false;
  Date date = kShipDay;
};

// expected maps the normalized item name, lower-cased, to the category that should be learned.
struct HistoryCase {
  std::string name;
  std::vector<Tagged> transactions;
  std::map<std::string, std::string> expected;
  std::string description_prefix_override{};
  // Copies the default storefront list so only cases that set it narrow which prefixes count.
  std::string amazon_domains = UpdateOptions{}.amazon_domains;

  friend void PrintTo(const HistoryCase& c, std::ostream* os) { *os << c.name; }
};

class CategoryHistoryTest : public testing::TestWithParam<HistoryCase> {};

// Each row becomes a transaction; the date is set after make_transaction because only amount,
// merchant, category and pending state go through its initializer.
TEST_P(CategoryHistoryTest, LearnsTheCategoryMostOftenGivenToAnItem) {
  const auto& c = GetParam();
  std::vector<TransactionPtr> transactions;
  for (const auto& row : c.transactions) {
    transactions.push_back(make_transaction({.amount = row.amount,
                                             .merchant = row.merchant,
                                             .category = row.category,
                                             .is_pending = row.is_pending}));
    transactions.back()->date = row.date;
  }
  const UpdateOptions options{.description_prefix_override = c.description_prefix_override,
                              .amazon_domains = c.amazon_domains};

  const auto history = category_history_for_items(transactions, options);

  // With prediction on, a history is returned even when nothing was learned, as the empty expected
  // map shows.
  ASSERT_TRUE(history.has_value());
  const std::map<std::string, std::string> learned(history->begin(), history->end());
  EXPECT_EQ(learned, c.expected);
}

// Merchants match the storefront prefix in any case, and a leading quantity such as "2x " or "12x
// " is dropped, so both count toward "mug". Pending lines, credits, merchants without the prefix
// and a following space, and lines left as Shopping teach nothing. A line break and " | " flatten
// to the same name as ", ", so "mug, blue" gets two Kitchen votes against one Home. With the
// override "AMZN - ", "Amzn - Mug" matches regardless of case and the default prefix still works;
// narrowing amazon_domains to one storefront drops every other prefix.
INSTANTIATE_TEST_SUITE_P(
    Transactions, CategoryHistoryTest,
    testing::Values(HistoryCase{"FirstCountedWinsATie",
                                {{"Amazon.com: Mug", "Kitchen"}, {"Amazon.com: Mug", "Home"}},
                                {{"mug", "Kitchen"}}},
                    // Ledgers list oldest first or newest first; the same is learned.
                    HistoryCase{
                        "LatestGivenWinsATieInAnyOrder",
                        {{"Amazon.com: Mug", "Kitchen", usd(10), false, kShipDay},
                         {"Amazon.com: Mug", "Home", usd(10), false, add_days(kShipDay, 30)},
                         {"Amazon.com: Cup", "Home", usd(10), false, add_days(kShipDay, 30)},
                         {"Amazon.com: Cup", "Kitchen", usd(10), false, kShipDay}},
                        {{"mug", "Home"}, {"cup", "Home"}}},
                    HistoryCase{"MostCountedWins",
                                {{"Amazon.com: Mug", "Kitchen"},
                                 {"Amazon.com: Mug", "Home"},
                                 {"AMAZON.COM: MUG", "Home"}},
                                {{"mug", "Home"}}},
                    HistoryCase{"LeadingQuantityCountsForTheSameItem",
                                {{"Amazon.com: Mug", "Kitchen"},
                                 {"Amazon.com: 2x Mug", "Home"},
                                 {"Amazon.com: 12x Mug", "Home"}},
                                {{"mug", "Home"}}},
                    HistoryCase{"LinesThatTeachNothing",
                                {{"Amazon.com: Mug", "Shopping"},
                                 {"Amazon.com: Mug", "Kitchen", usd(10), true},
                                 {"Amazon.com: Mug", "Kitchen", -usd(10)},
                                 {"Mug", "Kitchen"},
                                 {"Amazon.com:Mug", "Kitchen"},
                                 {"Shipping", "Shipping"}},
                                {}},
                    HistoryCase{"TitleWithALineBreakHoweverALedgerFlattenedIt",
                                {{"Amazon.com: Mug,\nBlue", "Home"},
                                 {"Amazon.com: Mug, Blue", "Kitchen"},
                                 {"Amazon.com: Mug, | Blue", "Kitchen"}},
                                {{"mug, blue", "Kitchen"}}},
                    HistoryCase{"TaggedShippingLineIsAnItemName",
                                {{"Amazon.com: Shipping", "Shipping"}},
                                {{"shipping", "Shipping"}}},
                    HistoryCase{"PrefixOverrideAsGiven",
                                {{"Amzn - Mug", "Kitchen"}, {"Amazon.com: Plate", "Home"}},
                                {{"mug", "Kitchen"}, {"plate", "Home"}},
                                "AMZN - "},
                    HistoryCase{"OnlyTheGivenStorefronts",
                                {{"Amazon.de: Tasse", "Kitchen"}, {"Amazon.com: Mug", "Home"}},
                                {{"tasse", "Kitchen"}},
                                "",
                                "amazon.de"}),
    [](const auto& info) { return info.param.name; });

// A line that would otherwise teach a category yields no history at all once
// do_not_predict_categories is set.
TEST(CategoryHistoryTest, NoHistoryWhenPredictionIsOff) {
  const std::vector<TransactionPtr> transactions = {
      make_transaction({.amount = usd(10), .merchant = "Amazon.com: Mug", .category = "Kitchen"})};
  EXPECT_FALSE(category_history_for_items(transactions, {.do_not_predict_categories = true}));
}

}  // namespace
}  // namespace brellow
