// Card charges smaller than their order, the rest paid by gift card.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "brellow/engine/base/iso_currency.h"
#include "brellow/engine/tagging/proposals.h"
#include "brellow/engine/tagging/review_text.h"
#include "support/amazon_fixtures.h"

namespace brellow {
namespace {

using namespace fixtures;
using testing::ElementsAre;
using testing::HasSubstr;

// Payment text that mixes a gift card with a card; the cases treat orders paid this way as the
// only ones whose card charge may fall short of the order total.
constexpr const char* kGiftAndCard = "Gift Certificate/Card and Visa - 1234";
// Order id for a second, card-only shipment; it differs from the id the fixtures give an order by
// default.
constexpr const char* kCardOnlyOrder = "112-0000000-0000002";

struct GiftCardRun {
  std::vector<OrderPtr> orders;
  std::vector<ItemPtr> items;
  std::vector<TransactionPtr> transactions;
  ProposedUpdates result;
  TaggingStats stats;
};

// A $30 lamp and a $20 kettle in one shipment paid as given, and the card charges.
GiftCardRun gift_card_order(const char* payment, std::vector<TransactionPtr> charges,
                            const UpdateOptions& options = {}) {
  GiftCardRun run;
  run.items = {make_item({.title = "Lamp", .unit_price = usd(30)}),
               make_item({.title = "Kettle", .unit_price = usd(20)})};
  run.orders = {make_shipment_of(run.items, {.payment_instrument_type = payment})};
  run.transactions = std::move(charges);
  // There are no refunds; stats is filled in through the reference, so it must already sit in run
  // before the call.
  run.result = propose_updates(run.orders, run.items, {}, run.transactions, options, run.stats);
  return run;
}

TransactionPtr charge(double dollars, int days_after_shipping = 1, long long id = 1001) {
  return make_transaction(
      {.amount = usd(dollars), .original_date = add_days(kShipDay, days_after_shipping), .id = id});
}

struct GiftCardCase {
  std::string name;
  const char* payment;
  std::function<std::vector<TransactionPtr>()> charges;
  UpdateOptions options;
  // The gift card's part of the one update, or none when nothing matches.
  std::optional<double> gift_card_dollars;

  // Makes gtest print the case name in failure messages instead of the raw bytes of the struct.
  friend void PrintTo(const GiftCardCase& c, std::ostream* os) { *os << c.name; }
};

class GiftCardTest : public testing::TestWithParam<GiftCardCase> {};

TEST_P(GiftCardTest, MatchesASmallerChargeOnlyWithinTheBound) {
  const GiftCardCase& c = GetParam();
  const GiftCardRun run = gift_card_order(c.payment, c.charges(), c.options);

  // No expected gift card part means no update at all, and the gift card counter must stay at
  // zero.
  if (!c.gift_card_dollars) {
    EXPECT_TRUE(run.result.updates.empty());
    EXPECT_EQ(run.stats.matched_partly_by_gift_card, 0);
    return;
  }
  ASSERT_EQ(run.result.updates.size(), 1u);
  const Update& update = run.result.updates.front();
  EXPECT_EQ(update.original->gift_card_part, usd(*c.gift_card_dollars));
  // A zero part is an ordinary full-amount match and must not count as a gift card match, hence 0
  // rather than 1.
  EXPECT_EQ(run.stats.matched_partly_by_gift_card, *c.gift_card_dollars == 0 ? 0 : 1);
  // Whatever the gift card paid, the split adds up to the card charge.
  EXPECT_EQ(sum_amounts(update.new_transactions), update.original->amount);
}

// Both items make a $50 order; a $38 charge leaves 50 − 38 = 12 to the gift card, and one cent
// leaves 49.99. A larger charge, a late charge, a payment without a mixed gift card, or partial
// payments turned off yields no update.
INSTANTIATE_TEST_SUITE_P(
    Charges, GiftCardTest,
    testing::Values(
        GiftCardCase{"TheWholeTotalIsAnOrdinaryMatch",
                     kGiftAndCard,
                     [] { return std::vector{charge(50)}; },
                     {},
                     0.0},
        GiftCardCase{"SmallerChargeLeavesTheRestToTheGiftCard",
                     kGiftAndCard,
                     [] { return std::vector{charge(38)}; },
                     {},
                     12.0},
        GiftCardCase{
            "OneCentCharged", kGiftAndCard, [] { return std::vector{charge(0.01)}; }, {}, 49.99},
        GiftCardCase{"ExactChargeWinsOverAnEarlierSmallerOne",
                     kGiftAndCard,
                     [] {
                       // A $38 charge on the ship day (id 1) and an exact $50 charge three days
                       // later (id 2): the exact one takes the order, so the gift card part is 0.
                       return std::vector{charge(38, 0, 1), charge(50, 3, 2)};
                     },
                     {},
                     0.0},
        GiftCardCase{"LargerChargeNeverMatches",
                     kGiftAndCard,
                     [] { return std::vector{charge(55)}; },
                     {},
                     std::nullopt},
        GiftCardCase{"OutsideTheDateWindow",
                     kGiftAndCard,
                     [] { return std::vector{charge(38, 4)}; },
                     {},
                     std::nullopt},
        GiftCardCase{"CardAlonePaysTheWholeOrder",
                     "Visa - 1234",
                     [] { return std::vector{charge(38)}; },
                     {},
                     std::nullopt},
        GiftCardCase{"GiftCardAloneLeavesNoCharge",
                     "Gift Certificate/Card",
                     [] { return std::vector{charge(38)}; },
                     {},
                     std::nullopt},
        GiftCardCase{"TurnedOff",
                     kGiftAndCard,
                     [] { return std::vector{charge(38)}; },
                     {.no_partial_payments = true},
                     std::nullopt}),
    [](const auto& info) { return info.param.name; });

// The $38 charge equals the card-only order's whole total, so it goes there as an ordinary match
// rather than to the $50 lamp order as a partial one.
TEST(PartialPaymentTest, AnotherOrdersExactMatchIsNotTaken) {
  GiftCardRun run;
  run.items = {make_item({.title = "Lamp", .unit_price = usd(50)}),
               make_item({.order_id = kCardOnlyOrder, .title = "Mug", .unit_price = usd(38)})};
  run.orders = {make_shipment_of({run.items[0]}, {.payment_instrument_type = kGiftAndCard}),
                make_shipment_of({run.items[1]}, {.order_id = kCardOnlyOrder})};
  run.transactions = {charge(38)};
  run.result = propose_updates(run.orders, run.items, {}, run.transactions, {}, run.stats);

  ASSERT_EQ(run.result.updates.size(), 1u);
  EXPECT_EQ(review_order_id(run.result.updates[0]), kCardOnlyOrder);
  EXPECT_EQ(run.stats.matched_partly_by_gift_card, 0);
}

// Both orders allow gift cards: $38 would leave 12 on the lamp order but only 40 − 38 = 2 on the
// mug order, and the smaller part wins.
TEST(PartialPaymentTest, TheSmallestGiftCardPartWinsOnTheSameDay) {
  GiftCardRun run;
  run.items = {make_item({.title = "Lamp", .unit_price = usd(50)}),
               make_item({.order_id = kCardOnlyOrder, .title = "Mug", .unit_price = usd(40)})};
  run.orders = {make_shipment_of({run.items[0]}, {.payment_instrument_type = kGiftAndCard}),
                make_shipment_of({run.items[1]}, {.order_id = kCardOnlyOrder,
                                                  .payment_instrument_type = kGiftAndCard})};
  run.transactions = {charge(38)};
  run.result = propose_updates(run.orders, run.items, {}, run.transactions, {}, run.stats);

  ASSERT_EQ(run.result.updates.size(), 1u);
  EXPECT_EQ(review_order_id(run.result.updates[0]), kCardOnlyOrder);
  EXPECT_EQ(run.transactions[0]->gift_card_part, usd(2));
}

TEST(PartialPaymentTest, SplitNoteAndReviewNameTheGiftCardInTheRunCurrency) {
  // For the rest of the test the run currency is GBP, so money text is written with the pound
  // sign.
  const ScopedRunCurrency pounds(*find_iso_currency("GBP"));
  const GiftCardRun run = gift_card_order(kGiftAndCard, {charge(38)});

  ASSERT_EQ(run.result.updates.size(), 1u);
  const Update& update = run.result.updates.front();
  std::vector<std::string> descriptions;
  for (const auto& line : update.new_transactions) {
    descriptions.push_back(line->merchant);
    // Every line of the split carries the same gift card mention in its note.
    EXPECT_THAT(line->note, HasSubstr("\n\u00a312.00 paid by gift card"));
  }
  // The gift card line comes first, then the items smallest first: the $20 kettle before the $30
  // lamp.
  EXPECT_THAT(descriptions,
              ElementsAre("Amazon.com: Gift card", "Amazon.com: Kettle", "Amazon.com: Lamp"));
  // The gift card line is negative, so the lines add up to the card charge: −12 + 20 + 30 = 38.
  EXPECT_EQ(update.new_transactions.front()->amount, -usd(12));
  EXPECT_THAT(review_order_marks(update), ElementsAre("\u00a312.00 paid by gift card"));
}

TEST(PartialPaymentTest, SummaryKeepsTheChargeAndListsTheGiftCard) {
  // With no_itemize the charge stays as one summary line instead of a split.
  const GiftCardRun run = gift_card_order(kGiftAndCard, {charge(38)}, {.no_itemize = true});

  ASSERT_EQ(run.result.updates.size(), 1u);
  const auto& proposed = run.result.updates.front().new_transactions;
  ASSERT_EQ(proposed.size(), 1u);
  EXPECT_EQ(proposed[0]->merchant, "Amazon.com: Lamp, Kettle");
  // The summary keeps the $38 card charge, not the $50 order total; the gift card appears only in
  // the note.
  EXPECT_EQ(proposed[0]->amount, usd(38));
  EXPECT_THAT(proposed[0]->note, HasSubstr("$12.00 paid by gift card"));
  EXPECT_THAT(proposed[0]->note, HasSubstr(" - Gift card"));
}

TEST(PartialPaymentTest, OrdersPaidByGiftCardAloneAreListedAsSuch) {
  // There are no card charges at all, so the order can only end up unmatched.
  const GiftCardRun run = gift_card_order("Gift Certificate/Card", {});

  const auto rows = unmatched_rows(run.result.unmatched_orders);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows[0].paid_by_gift_card);
  EXPECT_EQ(run.stats.skipped_orders_gift_card, 1);
  // The same order paid by gift card and card, also without charges, is unmatched too but is not
  // marked as paid by gift card alone.
  EXPECT_FALSE(unmatched_rows(gift_card_order(kGiftAndCard, {}).result.unmatched_orders)[0]
                   .paid_by_gift_card);
}

}  // namespace
}  // namespace brellow
