#pragma once

// Which items went into which shipment. The Items report lists the items of an order id
// and the Orders and Shipments report its shipments, but neither says which shipment
// carried which item; a payment can only be itemized once that is known.

#include <functional>
#include <vector>

#include "brellow/engine/amazon/amazon.h"
#include "brellow/engine/base/progress.h"

namespace brellow {

// Seconds from any fixed origin; only differences are used.
using SecondsClock = std::function<double()>;

double steady_clock_seconds();

// How long the search over groupings may run for one order id.
inline constexpr double ITEM_SEARCH_BUDGET_S = 1.0;

// The search reads the clock before the first grouping and then before every this many:
// a clock read costs far more than examining a grouping, and at tens of millions of
// groupings per second the budget is still kept to well within a millisecond.
inline constexpr int GROUPINGS_PER_CLOCK_READ = 1024;

// For every order id (in order of first appearance among the shipments), assigns its
// items to its shipments with Order::set_items(..., true):
// - nothing, when the items' subtotals and the shipments' subtotals disagree;
// - all items to the only shipment;
// - otherwise each shipment takes the items sharing its tracking text when their subtotals
//   add up to its own; the remaining items are then divided among the remaining shipments
//   by the first grouping, in algorithm_u order, whose block sums fit the shipments'
//   subtotals, searching for at most ITEM_SEARCH_BUDGET_S.
// The progress sink (none when null) advances by the number of items of each assignment
// and is finished at the end. Two shipments taking the same item is an error.
void associate_items_with_orders(const std::vector<OrderPtr>& orders,
                                 const std::vector<ItemPtr>& items,
                                 ProgressSink* progress = nullptr,
                                 const SecondsClock& clock = steady_clock_seconds);

}  // namespace brellow
