/*
 * Tests associate_items_with_orders, which spreads an order id's items over its shipments. It can
 * place items by tracking number, give every item to a lone shipment, or search groupings of the
 * remaining items for block sums that agree with the shipment subtotals. Each table case builds
 * shipments and items from compact rows, runs the association with a clock that never moves, and
 * compares a per-shipment summary of item titles. The budget cases drive the search with scripted
 * clocks. They show that each order id gets its own one-second limit, checked before its first
 * grouping and then once per GROUPINGS_PER_CLOCK_READ groupings.
 */
#include "brellow/engine/amazon/item_association.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "brellow/engine/amazon/algorithm_u.h"

namespace brellow {
namespace {

// Amounts are in micro-dollars, so USD is one dollar and 10 * USD - 50 is fifty micro-dollars
// short of ten dollars.
constexpr MicroUsd USD = 1'000'000;

// One shipment as a case writes it: order id, subtotal and tracking number.
struct ShipmentRow {
  std::string order_id;
  MicroUsd subtotal;
  std::string tracking;
};

// One item row; make_items gives every item a quantity of 1 and stores the row's subtotal as
// item_subtotal.
struct ItemRow {
  std::string title;
  std::string order_id;
  MicroUsd subtotal;
  std::string tracking;
};

// Row order is kept, and the cases read their results by shipment position.
std::vector<OrderPtr> make_shipments(const std::vector<ShipmentRow>& rows) {
  std::vector<OrderPtr> shipments;
  for (const auto& row : rows) {
    auto shipment = std::make_shared<Order>();
    shipment->order_id = row.order_id;
    shipment->subtotal = row.subtotal;
    shipment->tracking = row.tracking;
    shipments.push_back(shipment);
  }
  return shipments;
}

std::vector<ItemPtr> make_items(const std::vector<ItemRow>& rows) {
  std::vector<ItemPtr> items;
  for (const auto& row : rows) {
    auto item = std::make_shared<Item>();
    item->title = row.title;
    item->order_id = row.order_id;
    item->quantity = 1;
    item->item_subtotal = row.subtotal;
    item->tracking = row.tracking;
    items.push_back(item);
  }
  return items;
}

// Per shipment: "-" when it got no assignment, else the titles of its items.
std::vector<std::string> assignments(const std::vector<OrderPtr>& shipments) {
  std::vector<std::string> result;
  for (const auto& shipment : shipments) {
    std::string titles;
    for (const auto& item : shipment->items) titles += item->title;
    // A shipment that was matched but took no items, such as a free one, shows as an empty string
    // rather than "-".
    result.push_back(shipment->items_matched ? titles : "-");
  }
  return result;
}

// advanced sums every increment passed to next(), and finished counts calls to finish().
struct RecordingProgress final : ProgressSink {
  int advanced = 0;
  int finished = 0;
  void next(int increment) override { advanced += increment; }
  void finish() override { ++finished; }
};

// Never moves, so no search runs out of time.
double frozen_clock() {
  return 0;
}

struct AssociationCase {
  std::string name;
  std::vector<ShipmentRow> shipments;
  std::vector<ItemRow> items;
  std::vector<std::string> expected;  // per shipment, as assignments() gives it

  // Lets gtest print only the case name when a case fails.
  friend void PrintTo(const AssociationCase& c, std::ostream* os) { *os << c.name; }
};

class AssociationTest : public testing::TestWithParam<AssociationCase> {};

TEST_P(AssociationTest, AssignsItemsToShipments) {
  const auto shipments = make_shipments(GetParam().shipments);
  const auto items = make_items(GetParam().items);
  RecordingProgress progress;

  associate_items_with_orders(shipments, items, &progress, frozen_clock);

  EXPECT_EQ(assignments(shipments), GetParam().expected);
  // The number of items flagged matched must equal the number of items the shipments carry.
  int matched = 0;
  for (const auto& item : items) matched += item->matched ? 1 : 0;
  int carried = 0;
  for (const auto& shipment : shipments) carried += static_cast<int>(shipment->items.size());
  EXPECT_EQ(matched, carried);
  // Progress moves by one per matched item and is finished exactly once, including when nothing
  // matches.
  EXPECT_EQ(progress.advanced, matched);
  EXPECT_EQ(progress.finished, 1);
}

// In the first case, item a is 50 micro-dollars under its shipment and stays unassigned, while b
// at 49 under is accepted; a shipment whose only item was turned down shows "-". In the last case,
// z carries tracking T1 but belongs to order id B, which has no shipment, so only a reaches the
// shipment.
INSTANTIATE_TEST_SUITE_P(
    ItemAssociation, AssociationTest,
    testing::Values(
        AssociationCase{"totals_must_agree_to_within_50_micro_dollars",
                        {{"A", 10 * USD, "T1"}, {"B", 10 * USD, "T2"}},
                        {{"a", "A", 10 * USD - 50, "T1"}, {"b", "B", 10 * USD - 49, "T2"}},
                        {"-", "b"}},
        AssociationCase{"single_shipment_takes_all_whatever_their_tracking",
                        {{"A", 15 * USD, "T1"}},
                        {{"a", "A", 10 * USD, "T1"}, {"b", "A", 5 * USD, "T2"}},
                        {"ab"}},
        AssociationCase{"single_free_shipment_takes_no_items", {{"A", 0, "T1"}}, {}, {""}},
        AssociationCase{"tracking_assigns_everything",
                        {{"A", 10 * USD, "T1"}, {"A", 5 * USD, "T2"}},
                        {{"b", "A", 5 * USD, "T2"}, {"a", "A", 10 * USD, "T1"}},
                        {"a", "b"}},
        AssociationCase{
            "search_gives_the_last_shipment_the_untracked_items",
            {{"A", 10 * USD, "T1"}, {"A", 8 * USD, "T2"}},
            {{"a", "A", 10 * USD, "T1"}, {"b", "A", 3 * USD, ""}, {"c", "A", 5 * USD, "X"}},
            {"a", "bc"}},
        AssociationCase{
            "free_item_without_a_shipment_left",
            {{"A", 10 * USD, "T1"}, {"A", 5 * USD, "T2"}},
            {{"a", "A", 10 * USD, "T1"}, {"b", "A", 5 * USD, "T2"}, {"c", "A", 0, "T9"}},
            {"a", "b"}},
        // ab|c gives 12.00 and 3.00; a|bc gives 5.00 and 10.00 and wins.
        AssociationCase{"first_grouping_that_fits",
                        {{"A", 10 * USD, "T1"}, {"A", 5 * USD, "T2"}},
                        {{"a", "A", 5 * USD, ""}, {"b", "A", 7 * USD, ""}, {"c", "A", 3 * USD, ""}},
                        {"bc", "a"}},
        // ab|c, a|bc and ac|b all fit; ab|c comes first.
        AssociationCase{"earliest_of_several_fits",
                        {{"A", 10 * USD, "T1"}, {"A", 5 * USD, "T2"}},
                        {{"a", "A", 5 * USD, ""}, {"b", "A", 5 * USD, ""}, {"c", "A", 5 * USD, ""}},
                        {"ab", "c"}},
        AssociationCase{"equal_sums_keep_block_and_shipment_order",
                        {{"A", 5 * USD, "T1"}, {"A", 5 * USD, "T2"}},
                        {{"a", "A", 5 * USD, ""}, {"b", "A", 5 * USD, ""}},
                        {"a", "b"}},
        // The one grouping |a|b: its empty block goes to the free shipment.
        AssociationCase{"more_shipments_than_items",
                        {{"A", 4 * USD, "T1"}, {"A", 0, "T0"}, {"A", 6 * USD, "T3"}},
                        {{"a", "A", 6 * USD, ""}, {"b", "A", 4 * USD, ""}},
                        {"b", "", "a"}},
        AssociationCase{"more_shipments_than_items_without_a_free_one",
                        {{"A", 1 * USD, "T1"}, {"A", 4 * USD, "T2"}, {"A", 5 * USD, "T3"}},
                        {{"a", "A", 4 * USD, ""}, {"b", "A", 6 * USD, ""}},
                        {"-", "-", "-"}},
        AssociationCase{"items_of_an_order_id_without_shipments_stay_unassigned",
                        {{"A", 5 * USD, "T1"}},
                        {{"z", "B", 3 * USD, "T1"}, {"a", "A", 5 * USD, "T1"}},
                        {"a"}}),
    [](const auto& info) { return info.param.name; });

// When tracking numbers place every item, no search starts and the clock is never read; a null
// progress sink is accepted.
TEST(ItemAssociationTest, TrackingPassThatAssignsEverythingLeavesNothingToSearch) {
  const auto shipments = make_shipments({{"A", 10 * USD, "T1"}, {"A", 5 * USD, "T2"}});
  const auto items = make_items({{"a", "A", 10 * USD, "T1"}, {"b", "A", 5 * USD, "T2"}});
  int clock_reads = 0;
  associate_items_with_orders(shipments, items, nullptr, [&] {
    ++clock_reads;
    return 0.0;
  });
  EXPECT_EQ(clock_reads, 0);
}

// Both shipments carry tracking T1, so both claim item a, and the association throws
// std::runtime_error.
TEST(ItemAssociationTest, TwoShipmentsTakingTheSameTrackedItemsIsAnError) {
  const auto shipments = make_shipments({{"A", 10 * USD, "T1"}, {"A", 10 * USD, "T1"}});
  const auto items = make_items({{"a", "A", 10 * USD, "T1"}, {"b", "A", 10 * USD, "T2"}});
  EXPECT_THROW(associate_items_with_orders(shipments, items), std::runtime_error);
}

// Clock readings: the first at the start of a search, then one before each group of
// GROUPINGS_PER_CLOCK_READ groupings.
SecondsClock scripted_clock(std::vector<double> readings) {
  // Hands out the readings in order and repeats the last one once they run out, so {0, 1, 1, 1, 1}
  // keeps answering 1 after the fifth read.
  return [readings = std::move(readings), next = size_t{0}]() mutable {
    const double reading = readings[std::min(next, readings.size() - 1)];
    ++next;
    return reading;
  };
}

SecondsClock stepping_clock(double step) {
  // Reads 0, step, 2 * step and so on; with step 0.6 the reads are 0, 0.6, 1.2, 1.8, 2.4.
  return [step, readings = 0]() mutable { return step * readings++; };
}

// late_fit_found tells whether the search for "late" reached its fitting grouping, and
// next_order_id_assigned tells whether "next" still got its items.
struct BudgetCase {
  std::string name;
  SecondsClock clock;
  bool late_fit_found;
  bool next_order_id_assigned;

  friend void PrintTo(const BudgetCase& c, std::ostream* os) { *os << c.name; }
};

class SearchBudgetTest : public testing::TestWithParam<BudgetCase> {};

// Order id "late" fits only with the grouping that comes right after the first
// GROUPINGS_PER_CLOCK_READ, so the second clock reading decides whether it is reached.
// Order id "next" fits with its first grouping.
TEST_P(SearchBudgetTest, EndsTheSearchOfOneOrderId) {
  constexpr int item_count = 12;  // 2047 groupings into 2 blocks
  std::vector<ItemRow> item_rows;
  for (int j = 0; j < item_count; ++j) {
    // Powers of two: every grouping has its own pair of block sums.
    item_rows.push_back(
        {std::string(1, static_cast<char>('a' + j)), "late", std::ldexp(USD, j), ""});
  }
  // Walks the groupings the search will see and records the two block sums of the one right after
  // the first GROUPINGS_PER_CLOCK_READ; these become the subtotals of the two "late" shipments.
  std::vector<MicroUsd> late_sums(2, 0);
  int examined = 0;
  for_each_grouping(item_count, 2, [&](BlockAssignment a) {
    // examined counts every grouping, so the first GROUPINGS_PER_CLOCK_READ are passed over.
    if (examined++ < GROUPINGS_PER_CLOCK_READ) return GroupingStep::next;
    // Block indexes in a are 0 or 1 and item positions run from 1, hence item_rows[j - 1].
    for (int j = 1; j <= item_count; ++j)
      late_sums[static_cast<size_t>(a[j])] += item_rows[j - 1].subtotal;
    return GroupingStep::stop;
  });
  // The "next" items cost 2 and 1 dollars and go to the 2-dollar and 1-dollar shipments, so when
  // assigned they read y then x.
  item_rows.push_back({"x", "next", 2 * USD, ""});
  item_rows.push_back({"y", "next", 1 * USD, ""});
  const auto shipments = make_shipments({{"late", late_sums[0], "T1"},
                                         {"late", late_sums[1], "T2"},
                                         {"next", 1 * USD, "T3"},
                                         {"next", 2 * USD, "T4"}});
  const auto items = make_items(item_rows);

  associate_items_with_orders(shipments, items, nullptr, GetParam().clock);

  // Both "late" shipments are assigned or neither, depending on whether the fitting grouping was
  // reached in time.
  EXPECT_EQ(shipments[0]->items_matched, GetParam().late_fit_found);
  EXPECT_EQ(shipments[1]->items_matched, GetParam().late_fit_found);
  const auto expected_next = GetParam().next_order_id_assigned ? std::vector<std::string>{"y", "x"}
                                                               : std::vector<std::string>{"-", "-"};
  const auto assigned = assignments(shipments);
  // Only the two "next" shipments are compared here.
  EXPECT_EQ(std::vector<std::string>(assigned.begin() + 2, assigned.end()), expected_next);
}

// Elapsed time is measured from each order id's own start reading. With readings 0, 1, 1 the
// elapsed time is exactly 1, which still counts as within budget. With steps of 1.5, the first
// check already reads 1.5 before any grouping, so neither order id finds anything.
INSTANTIATE_TEST_SUITE_P(
    ItemAssociation, SearchBudgetTest,
    testing::Values(BudgetCase{"time_stands_still", frozen_clock, true, true},
                    // Late: start 0, then 0.6 and 1.2. Next: start 1.8, then 2.4.
                    BudgetCase{"each_order_id_gets_its_own_second", stepping_clock(0.6), false,
                               true},
                    BudgetCase{"exactly_one_second_is_within_budget",
                               scripted_clock({0, 1, 1, 1, 1}), true, true},
                    // Even the first grouping of each order id comes too late.
                    BudgetCase{"budget_is_checked_before_the_first_grouping", stepping_clock(1.5),
                               false, false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace brellow
