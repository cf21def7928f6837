/*
 * Tests the arithmetic that reconciles orders and refunds with what was charged, and the
 * transaction lines proposed from them. Orders and items come from shared fixtures, usually a
 * shipment built with make_shipment_of and then given its items through set_items. Each test runs
 * one operation on them. Examples are attributing an unexplained difference to a misc charge or to
 * per-item tax, splitting and merging items, refunds or shipments, and building proposed lines,
 * invoice addresses or notes. Proposed lines are reduced to Line values so that whole lists can be
 * compared and printed on failure.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "brellow/build_settings.h"
#include "brellow/engine/amazon/amazon.h"
#include "brellow/engine/amazon/storefront.h"
#include "brellow/engine/ledger/transaction.h"
#include "brellow/engine/tagging/proposed_lines.h"
#include "support/amazon_fixtures.h"

namespace brellow {
namespace {

using namespace fixtures;
using testing::ElementsAre;
using testing::HasSubstr;

// Builds the expected invoice address from the build settings' root and the print-page path. The
// caller passes the order id already percent-encoded, exactly as it must appear in the query.
std::string invoice_url_of(const std::string& order_id_query) {
  return std::string(build_settings::kAmazonRootUrl) +
         "/gp/css/summary/print.html?ie=UTF8&orderID=" + order_id_query;
}

// A proposed line reduced to what a test compares.
struct Line {
  // Holds the transaction's merchant field, which is where proposed lines put the item's title.
  std::string description;
  MicroUsd amount;
  std::string category;
  bool is_debit;

  // Defaulted equality compares all four fields, and PrintTo makes a failing comparison show the
  // line readably.
  friend bool operator==(const Line&, const Line&) = default;
  friend void PrintTo(const Line& l, std::ostream* os) {
    *os << '"' << l.description << "\" " << l.amount << ' ' << l.category
        << (l.is_debit ? " debit" : " credit");
  }
};

// Keeps the transactions' order so that tests can check the sequence in which lines were proposed.
std::vector<Line> lines_of(const std::vector<TransactionPtr>& transactions) {
  std::vector<Line> lines;
  for (const auto& t : transactions) {
    lines.push_back({t->merchant, t->amount, t->category, t->is_debit});
  }
  return lines;
}

// Misc charge

struct MiscChargeCase {
  std::string name;
  // Added to the total on top of what the subtotals explain; a negative value means the order was
  // charged less.
  MicroUsd charged_beyond_subtotals;
  bool adds_item;

  friend void PrintTo(const MiscChargeCase& c, std::ostream* os) { *os << c.name; }
};

class MiscChargeTest : public testing::TestWithParam<MiscChargeCase> {};

TEST_P(MiscChargeTest, AddsAnItemOnlyForAnUnexplainedExtraCharge) {
  const auto& c = GetParam();
  const auto book = make_item({.unit_price = usd(20), .tax = usd(1.6), .unspsc_code = "55101500"});
  auto order = make_shipment_of({book});
  order->set_items({book});
  const MicroUsd subtotal_before = order->subtotal;
  // total_by_subtotals is what the order's own amounts account for, so only the extra part is left
  // for the attribution to find.
  order->total_charged = order->total_by_subtotals() + c.charged_beyond_subtotals;

  // Returns whether an item was added. The cases put the threshold at 50 millionths of a dollar:
  // 50 adds an item, 49 does not, and a shortfall never does.
  EXPECT_EQ(order->attribute_subtotal_diff_to_misc_charge(), c.adds_item);

  // When nothing is added, the order's subtotal and items must be exactly as before.
  if (!c.adds_item) {
    EXPECT_EQ(order->subtotal, subtotal_before);
    EXPECT_EQ(order->items.size(), 1u);
    return;
  }
  // The extra amount is folded into the subtotal, so the subtotals explain the whole charge again.
  EXPECT_EQ(order->subtotal, subtotal_before + c.charged_beyond_subtotals);
  ASSERT_EQ(order->items.size(), 2u);
  const Item& misc = *order->items[1];
  EXPECT_EQ(misc.title, "Misc Charge (Gift wrap, etc)");
  EXPECT_EQ(misc.unspsc_code, "");
  EXPECT_EQ(misc.quantity, 1);
  EXPECT_EQ(misc.item_subtotal, c.charged_beyond_subtotals);
  EXPECT_EQ(misc.item_total, c.charged_beyond_subtotals);
  EXPECT_EQ(misc.item_subtotal_tax, 0);
  EXPECT_EQ(misc.order_id, book->order_id);
  EXPECT_EQ(misc.asin_isbn, book->asin_isbn);

  // Its line falls into the default category whatever the first item's code.
  const auto lines = proposed_lines(*order, *make_transaction({}));
  EXPECT_EQ(lines_of(lines)[1],
            (Line{"Misc Charge (Gift wrap, etc)", c.charged_beyond_subtotals, "Shopping", true}));
}

INSTANTIATE_TEST_SUITE_P(Differences, MiscChargeTest,
                         testing::Values(MiscChargeCase{"GiftWrap", 4'990'000, true},
                                         MiscChargeCase{"AtTheTolerance", 50, true},
                                         MiscChargeCase{"BelowTheTolerance", 49, false},
                                         MiscChargeCase{"ChargedLess", -3 * USD, false}),
                         [](const auto& info) { return info.param.name; });

// Per-item tax

struct ItemLine {
  MicroUsd subtotal;
  MicroUsd tax;
};

// Each case gives the items' subtotals and taxes, the order's tax and total as charged, whether
// the attribution should report a change, and every item's tax afterwards in item order.
struct TaxCase {
  std::string name;
  std::vector<ItemLine> items;
  MicroUsd tax_charged;
  MicroUsd total_charged;
  bool adjusts;
  std::vector<MicroUsd> taxes_after;

  friend void PrintTo(const TaxCase& c, std::ostream* os) { *os << c.name; }
};

class PerItemTaxTest : public testing::TestWithParam<TaxCase> {};

// Each line becomes one item priced at its subtotal. The order's tax and total are set to the
// given charged values, so a case can make them disagree with the items.
OrderPtr order_with_lines(const std::vector<ItemLine>& lines, MicroUsd tax_charged,
                          MicroUsd total_charged) {
  std::vector<ItemPtr> items;
  for (const auto& line : lines)
    items.push_back(make_item({.unit_price = line.subtotal, .tax = line.tax}));
  auto order = make_shipment_of(items, {.total_charged = total_charged});
  order->tax_charged = tax_charged;
  order->set_items(items);
  return order;
}

TEST_P(PerItemTaxTest, SpreadsTheTaxDifferenceACentAtATime) {
  const auto& c = GetParam();
  auto order = order_with_lines(c.items, c.tax_charged, c.total_charged);

  // The return value says whether any item's tax was changed.
  EXPECT_EQ(order->attribute_itemized_diff_to_per_item_tax(), c.adjusts);

  std::vector<MicroUsd> taxes;
  for (size_t i = 0; i < order->items.size(); ++i) {
    const Item& item = *order->items[i];
    taxes.push_back(item.item_subtotal_tax);
    // After the spread, each item's total must still equal its subtotal plus its new tax, so the
    // adjusted tax also reaches the totals.
    EXPECT_EQ(item.item_total, item.item_subtotal + item.item_subtotal_tax) << "item " << i;
  }
  EXPECT_EQ(taxes, c.taxes_after);
}

// In NotATaxMismatch the total is $1.00 above the items' $32.50 while the order's tax equals the
// items' $2.50. The gap is not tax, so nothing moves. WithinTheTolerance is only 49 millionths
// over, below the same threshold the misc-charge cases show.
INSTANTIATE_TEST_SUITE_P(
    Orders, PerItemTaxTest,
    testing::Values(
        // Rates 8.0 and 8.5: the first item takes both cents (8.1 is still the smallest).
        TaxCase{"TwoCentsToTheSmallestRate",
                {{usd(10), usd(0.8)}, {usd(20), usd(1.7)}},
                usd(2.52),
                usd(32.52),
                true,
                {usd(0.82), usd(1.7)}},
        // Minus a cent and a half: the largest rate gives a cent, the first item the rest.
        TaxCase{"NegativeCentAndAHalf",
                {{usd(10), usd(0.8)}, {usd(20), usd(1.7)}},
                2'485'000,
                32'485'000,
                true,
                {795'000, 1'690'000}},
        // 0.33 on 4.00 is 8.25, which rounds to even (8.2) and ties with the second item.
        TaxCase{"ExactHalfRoundsToEven",
                {{usd(4), usd(0.33)}, {usd(10), usd(0.82)}},
                usd(1.16),
                usd(15.16),
                true,
                {usd(0.34), usd(0.82)}},
        // 0.21 on 20.00 is just above 1.05 in binary: 1.1, tied with the second; first gives.
        TaxCase{"BinaryValueDecidesTheHalf",
                {{usd(20), usd(0.21)}, {usd(10), usd(0.11)}},
                usd(0.31),
                usd(30.31),
                true,
                {usd(0.2), usd(0.11)}},
        TaxCase{"NotATaxMismatch",
                {{usd(10), usd(0.8)}, {usd(20), usd(1.7)}},
                usd(2.5),
                usd(33.5),
                false,
                {usd(0.8), usd(1.7)}},
        TaxCase{"WithinTheTolerance",
                {{usd(10), usd(0.8)}, {usd(20), usd(1.7)}},
                usd(2.5),
                usd(32.5) + 49,
                false,
                {usd(0.8), usd(1.7)}}),
    [](const auto& info) { return info.param.name; });

// An extra cent of tax has nowhere to go in either order. The first has a free item, and the
// expected message names its $0.00 subtotal. The second's only item carries no tax, so there is no
// rate to compare.
TEST(PerItemTaxTest, FailsWhenNoItemCanCarryTheTax) {
  auto free_item = order_with_lines({{0, 0}, {usd(10), usd(0.8)}}, usd(0.81), usd(10.81));
  EXPECT_THAT([&] { free_item->attribute_itemized_diff_to_per_item_tax(); },
              testing::ThrowsMessage<std::runtime_error>(HasSubstr("subtotal of $0.00")));

  auto untaxed = order_with_lines({{usd(10), 0}}, usd(0.5), usd(10.5));
  EXPECT_THAT([&] { untaxed->attribute_itemized_diff_to_per_item_tax(); },
              testing::ThrowsMessage<std::runtime_error>(HasSubstr("no item has a tax rate")));
}

// Lines of a payment

TEST(PaymentLinesTest, ItemsComeLargestFirstAndKeepTheirOrderOnTies) {
  // Two $5 items surround a $12 one. The lines must come out $12 first, then the two fives in
  // their given order, so the sort is by amount and keeps ties stable. The code on Twelve yields
  // Books, while the items without it get the default Shopping.
  const auto first = make_item({.title = "First five", .unit_price = usd(5)});
  const auto twelve =
      make_item({.title = "Twelve", .unit_price = usd(12), .unspsc_code = "55101500"});
  const auto second = make_item({.title = "Second five", .unit_price = usd(5)});
  auto order = make_shipment_of({first, twelve, second});
  order->set_items({first, twelve, second});
  const auto payment = make_transaction({.amount = usd(22)});

  const auto lines = proposed_lines(*order, *payment);

  EXPECT_THAT(lines_of(lines), ElementsAre(Line{"Twelve", usd(12), "Books", true},
                                           Line{"First five", usd(5), "Shopping", true},
                                           Line{"Second five", usd(5), "Shopping", true}));
  // Every line carries the order's note and the payment's id, so all of them refer back to the one
  // payment they split.
  for (const auto& line : lines) {
    EXPECT_EQ(line->note, order->get_note());
    EXPECT_EQ(line->id, payment->id);
  }
}

struct ShippingCase {
  std::string name;
  MicroUsd shipping;
  MicroUsd promotions;
  // When set and the promotions exactly cover the shipping, both the shipping line and the
  // promotion line are left out.
  bool skip_free_shipping;
  // The lines expected after the single item's line.
  std::vector<Line> lines_after_items;

  friend void PrintTo(const ShippingCase& c, std::ostream* os) { *os << c.name; }
};

class ShippingLinesTest : public testing::TestWithParam<ShippingCase> {};

TEST_P(ShippingLinesTest, ShippingAndPromotionFollowTheItems) {
  const auto& c = GetParam();
  const auto item = make_item({.title = "Lamp", .unit_price = usd(30)});
  auto order = make_shipment_of({item}, {.shipping = c.shipping, .promotions = c.promotions});
  order->set_items({item});

  // The skip flag is proposed_lines' third argument; the other calls in this file leave it out.
  auto lines = lines_of(proposed_lines(*order, *make_transaction({}), c.skip_free_shipping));

  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), (Line{"Lamp", usd(30), "Shopping", true}));
  // Drops the item's line so that only the shipping and promotion lines are compared.
  lines.erase(lines.begin());
  EXPECT_EQ(lines, c.lines_after_items);
}

// With $5.99 shipping and $5.99 promotions, the flag drops both lines. Without it, both appear,
// and the promotion is a -$5.99 credit filed under Shipping. A $2 promotion that does not cover
// the shipping is instead a Shopping credit next to the full Shipping line.
INSTANTIATE_TEST_SUITE_P(
    Orders, ShippingLinesTest,
    testing::Values(
        ShippingCase{"FreeShippingSkipped", usd(5.99), usd(5.99), true, {}},
        ShippingCase{"FreeShippingShown",
                     usd(5.99),
                     usd(5.99),
                     false,
                     {{"Shipping", usd(5.99), "Shipping", true},
                      {"Promotion(s)", -usd(5.99), "Shipping", false}}},
        ShippingCase{"PartialPromotion",
                     usd(5.99),
                     usd(2),
                     true,
                     {{"Shipping", usd(5.99), "Shipping", true},
                      {"Promotion(s)", -usd(2), "Shopping", false}}},
        ShippingCase{
            "ShippingOnly", usd(5.99), 0, true, {{"Shipping", usd(5.99), "Shipping", true}}},
        ShippingCase{
            "PromotionOnly", 0, usd(2), true, {{"Promotion(s)", -usd(2), "Shopping", false}}}),
    [](const auto& info) { return info.param.name; });

TEST(RefundLineTest, IsACreditInReturnedPurchaseWithTheRefundNote) {
  const auto refund =
      make_refund({.title = "Kettle", .quantity = 2, .amount = usd(40), .tax = usd(3.2)});

  const auto line = proposed_line(*refund, *make_transaction({.amount = -usd(43.2)}));

  // The merchant is the quantity and title, "2x Kettle". The amount is the refund plus its tax,
  // $40 + $3.20, negated because a refund is a credit.
  EXPECT_EQ((Line{line->merchant, line->amount, line->category, line->is_debit}),
            (Line{"2x Kettle", -usd(43.2), "Returned Purchase", false}));
  EXPECT_EQ(line->note, refund->get_note());
}

// Merges

TEST(ItemMergeTest, FoldsUnitsOfOneProductAndKeepsOthersApart) {
  // Every unit has the same $0.80 tax, so only price and title tell the units apart.
  const auto unit = [](MicroUsd price, std::string title) {
    return make_item({.title = std::move(title), .unit_price = price, .tax = usd(0.8)});
  };
  const std::vector<ItemPtr> items = {unit(usd(10), "Mug"), unit(usd(12), "Mug"),
                                      unit(usd(10), "Mug"), unit(usd(10), "Plate"),
                                      unit(usd(10), "Mug")};

  // The three $10 Mugs fold into one line of 3 units: $30 subtotal, $2.40 tax and $32.40 total,
  // placed where the first of them was. The $12 Mug and the Plate stay single.
  const auto merged = Item::merge(items);

  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0]->title, "Mug");
  EXPECT_EQ(merged[0]->quantity, 3);
  EXPECT_EQ(merged[0]->item_subtotal, usd(30));
  EXPECT_EQ(merged[0]->item_subtotal_tax, usd(2.4));
  EXPECT_EQ(merged[0]->item_total, usd(32.4));
  // Lines that stay single are the records themselves; the folded ones are left unchanged.
  EXPECT_EQ(merged[1], items[1]);
  EXPECT_EQ(merged[2], items[3]);
  EXPECT_EQ(items[0]->quantity, 1);
  EXPECT_EQ(items[0]->item_subtotal, usd(10));
}

struct RefundMergeCase {
  std::string name;
  std::vector<RefundFields> lines;
  // Expected quantity of each merged refund, in the order merge returns them.
  std::vector<int> quantities;
  std::vector<MicroUsd> totals;

  friend void PrintTo(const RefundMergeCase& c, std::ostream* os) { *os << c.name; }
};

class RefundMergeTest : public testing::TestWithParam<RefundMergeCase> {};

TEST_P(RefundMergeTest, FoldsIdenticalLinesIntoTheirSum) {
  const auto& c = GetParam();
  std::vector<RefundPtr> refunds;
  for (const auto& fields : c.lines) refunds.push_back(make_refund(fields));

  const auto merged = Refund::merge(refunds);

  std::vector<int> quantities;
  std::vector<MicroUsd> totals;
  for (const auto& refund : merged) {
    quantities.push_back(refund->quantity);
    totals.push_back(refund->total_refund_amount);
    // Each merged refund's total must still be its amount plus its tax.
    EXPECT_EQ(refund->total_refund_amount, refund->refund_amount + refund->refund_tax_amount);
  }
  EXPECT_EQ(quantities, c.quantities);
  EXPECT_EQ(totals, c.totals);
  // The given refunds must keep their own quantity and total, so merging must not write its sums
  // back into them.
  for (size_t i = 0; i < refunds.size(); ++i) {
    EXPECT_EQ(refunds[i]->quantity, c.lines[i].quantity) << "given refund " << i;
    EXPECT_EQ(refunds[i]->total_refund_amount, c.lines[i].amount + c.lines[i].tax);
  }
}

// As the expected totals show, each line gets $10 and no tax unless a case sets them. Lines with
// different reasons or titles stay apart, while two lines that both lack a refund date fold
// together.
INSTANTIATE_TEST_SUITE_P(
    Lines, RefundMergeTest,
    testing::Values(
        RefundMergeCase{
            "TwoSingleUnits",
            {{.amount = usd(10), .tax = usd(0.8)}, {.amount = usd(10), .tax = usd(0.8)}},
            {2},
            {usd(21.6)}},
        // Each line's amount is for its own two units: the folded line is their sum, so it
        // still equals the credit the lines were matched to.
        RefundMergeCase{"TwoLinesOfTwoUnits",
                        {{.quantity = 2, .amount = usd(20)}, {.quantity = 2, .amount = usd(20)}},
                        {4},
                        {usd(40)}},
        RefundMergeCase{"OneLineOfTwoUnits", {{.quantity = 2, .amount = usd(20)}}, {2}, {usd(20)}},
        RefundMergeCase{"DifferentReasonsStayApart",
                        {{.refund_reason = "Damaged"}, {.refund_reason = "Customer Return"}},
                        {1, 1},
                        {usd(10), usd(10)}},
        RefundMergeCase{
            "UndatedLinesFold",
            {{.refund_date = std::nullopt}, {.title = "Other"}, {.refund_date = std::nullopt}},
            {2, 1},
            {usd(20), usd(10)}}),
    [](const auto& info) { return info.param.name; });

// The first shipment is $10 plus $1 shipping, so $11. The second is $5 less a $1 promotion, so $4.
// The merged charge is therefore $15, while shipping and promotion stay $1 each.
TEST(OrderMergeTest, SeveralShipmentsSumTheirAmountsAndKeepTheFirstShipmentsFields) {
  const auto cup = make_item({.title = "Cup", .unit_price = usd(10)});
  const auto lid = make_item({.title = "Lid", .unit_price = usd(5)});
  auto first = make_shipment_of({cup}, {.shipping = usd(1), .tracking = "UPS(1Z1)"});
  auto second = make_shipment_of(
      {lid},
      {.shipment_date = add_days(kShipDay, 2), .promotions = usd(1), .tracking = "UPS(1Z2)"});
  first->set_items({cup});
  second->set_items({lid});

  const auto merged = Order::merge({first, second});

  // With more than one shipment the merge returns a new order; the last two checks confirm the
  // first shipment is left as it was.
  EXPECT_NE(merged, first);
  EXPECT_EQ(merged->subtotal, usd(15));
  EXPECT_EQ(merged->shipping_charge, usd(1));
  EXPECT_EQ(merged->total_promotions, usd(1));
  EXPECT_EQ(merged->total_charged, usd(15));
  EXPECT_EQ(merged->order_id, first->order_id);
  // The shipment date and tracking come from the first shipment even though the second shipped two
  // days later.
  EXPECT_EQ(merged->shipment_date, kShipDay);
  EXPECT_EQ(merged->tracking, "UPS(1Z1)");
  EXPECT_THAT(merged->items, ElementsAre(cup, lid));
  EXPECT_EQ(first->subtotal, usd(10));
  EXPECT_THAT(first->items, ElementsAre(cup));
}

TEST(OrderMergeTest, OneShipmentIsItselfWithIdenticalUnitsFolded) {
  const auto unit_a = make_item({.title = "Cup", .unit_price = usd(10)});
  const auto unit_b = make_item({.title = "Cup", .unit_price = usd(10)});
  auto shipment = make_shipment_of({unit_a, unit_b});
  shipment->set_items({unit_a, unit_b});

  // A single shipment comes back as the same object, but its items are still merged, so the two
  // identical cups become one line of two.
  const auto merged = Order::merge({shipment});

  EXPECT_EQ(merged, shipment);
  ASSERT_EQ(merged->items.size(), 1u);
  EXPECT_EQ(merged->items[0]->quantity, 2);
  EXPECT_EQ(merged->items[0]->item_subtotal, usd(20));
}

// Quantities

TEST(QuantityTest, SplitIntoUnitsSharesTheTax) {
  const auto item = make_item({.quantity = 3, .unit_price = usd(10), .tax = usd(1)});

  // Splitting a quantity-3 item gives three new one-unit items of $10, each with a third of the $1
  // tax. That share is a fraction of a millionth, which is why the tax is compared as a double.
  const auto units = Item::split_by_quantity(item);

  ASSERT_EQ(units.size(), 3u);
  for (const auto& unit : units) {
    EXPECT_NE(unit, item);
    EXPECT_EQ(unit->quantity, 1);
    EXPECT_EQ(unit->item_subtotal, usd(10));
    EXPECT_DOUBLE_EQ(unit->item_subtotal_tax, 1'000'000.0 / 3);
  }
  // The given item itself is also cut down to one unit carrying its share of the tax.
  EXPECT_EQ(item->quantity, 1);
  EXPECT_DOUBLE_EQ(item->item_subtotal_tax, 1'000'000.0 / 3);
}

// Units with a third of a dollar of tax each, as splitting leaves them, built here so that
// the merge is checked on its own.
TEST(QuantityTest, UnitsWithFractionalTaxMergeBackToTheWholeTax) {
  // Three $10 units each carry a third of a dollar of tax. Merging must add these back to $1
  // within 1e-6, in the same millionth-of-a-dollar units.
  std::vector<ItemPtr> units;
  for (int i = 0; i < 3; ++i) {
    auto unit = make_item({.unit_price = usd(10)});
    unit->item_subtotal_tax = 1'000'000.0 / 3;
    unit->item_total = unit->item_subtotal + unit->item_subtotal_tax;
    units.push_back(unit);
  }

  const auto merged = Item::merge(units);

  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0]->quantity, 3);
  EXPECT_EQ(merged[0]->item_subtotal, usd(30));
  EXPECT_NEAR(merged[0]->item_subtotal_tax, usd(1), 1e-6);
}

TEST(QuantityTest, QuantitySumsThatCannotBeCountedAreAnErrorNotAWrapAround) {
  std::vector<RefundPtr> refunds;
  for (int i = 0; i < 2; ++i) {
    auto refund = make_refund({});
    // Each quantity is half of int's maximum plus one. With a 32-bit int that is 1073741824, so
    // the two sum to 2147483648, one past the maximum. Merging must throw overflow_error rather
    // than wrap to a negative count.
    refund->quantity = std::numeric_limits<int>::max() / 2 + 1;
    refunds.push_back(refund);
  }
  EXPECT_THROW(Refund::merge(refunds), std::overflow_error);
}

// A quantity of one splits into the item itself. set_quantity rejects zero, and an item already at
// zero cannot be given a new quantity either.
TEST(QuantityTest, SingleUnitIsItselfAndQuantityMustStayPositive) {
  const auto item = make_item({.quantity = 1});
  EXPECT_THAT(Item::split_by_quantity(item), ElementsAre(item));
  EXPECT_THROW(item->set_quantity(0), std::runtime_error);
  EXPECT_THROW(make_item({.quantity = 0})->set_quantity(2), std::runtime_error);
}

// Invoice address and notes

struct InvoiceCase {
  std::string order_id;
  std::string query_value;

  friend void PrintTo(const InvoiceCase& c, std::ostream* os) { *os << c.order_id; }
};

class InvoiceUrlTest : public testing::TestWithParam<InvoiceCase> {};

TEST_P(InvoiceUrlTest, PutsTheEncodedOrderIdIntoTheQuery) {
  // get_invoice_url must percent-encode the order id before placing it in the query.
  EXPECT_EQ(get_invoice_url(GetParam().order_id), invoice_url_of(GetParam().query_value));
}

// Letters, digits, '-', '_', '~' and '.' pass unchanged. '&', '=', '#', space, '/' and '?' are
// escaped, so an id cannot add query fields or cut the query short. The accented letter becomes
// its two UTF-8 bytes.
INSTANTIATE_TEST_SUITE_P(OrderIds, InvoiceUrlTest,
                         testing::Values(InvoiceCase{"123-4567890-1234567", "123-4567890-1234567"},
                                         InvoiceCase{"D01-9z_~.", "D01-9z_~."},
                                         InvoiceCase{"1&orderID=2#x", "1%26orderID%3D2%23x"},
                                         InvoiceCase{"a b/c?\u00e9", "a%20b%2Fc%3F%C3%A9"}));

// The order note has one labelled line per detail and ends with the invoice address built from the
// order id.
TEST(NoteTest, OrderNoteListsTheOrdersDetails) {
  auto order = make_order({.order_id = "123-4567890-1234567", .tracking = "UPS(1Z999)"});
  EXPECT_EQ(order->get_note(),
            "Amazon order id: 123-4567890-1234567\n"
            "Buyer: Pat Doe (pat@example.com)\n"
            "Order date: 2023-05-08\n"
            "Ship date: 2023-05-10\n"
            "Tracking: UPS(1Z999)\n"
            "Invoice url: " +
                invoice_url_of("123-4567890-1234567"));

  // Without a shipment date, the line reads None rather than disappearing.
  order->shipment_date.reset();
  EXPECT_THAT(order->get_note(), HasSubstr("\nShip date: None\n"));
}

// Unlike the order note, the buyer line here holds only the name, and the note adds the refund
// date and reason.
TEST(NoteTest, RefundNoteListsTheRefundsDetails) {
  auto refund = make_refund({.order_id = "123-4567890-1234567", .refund_reason = "Damaged"});
  EXPECT_EQ(refund->get_note(),
            "Amazon refund for order id: 123-4567890-1234567\n"
            "Buyer: Pat Doe\n"
            "Order date: 2023-05-08\n"
            "Refund date: 2023-05-10\n"
            "Refund reason: Damaged\n"
            "Invoice url: " +
                invoice_url_of("123-4567890-1234567"));

  // A refund without a date shows None in the same way.
  refund->refund_date.reset();
  EXPECT_THAT(refund->get_note(), HasSubstr("\nRefund date: None\n"));
}

}  // namespace
}  // namespace brellow
