#include "brellow/engine/amazon/item_association.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "brellow/engine/amazon/algorithm_u.h"
#include "brellow/engine/base/currency.h"

namespace brellow {

double steady_clock_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

namespace {

struct OrderIdShipments {
  std::string order_id;
  std::vector<OrderPtr> shipments;
};

// Shipments grouped by order id, the groups in order of first appearance.
std::vector<OrderIdShipments> shipments_by_order_id(const std::vector<OrderPtr>& orders) {
  std::vector<OrderIdShipments> groups;
  std::unordered_map<std::string, size_t> index;
  for (const auto& order : orders) {
    const auto [it, inserted] = index.try_emplace(order->order_id, groups.size());
    if (inserted) groups.push_back({order->order_id, {}});
    groups[it->second].shipments.push_back(order);
  }
  return groups;
}

std::unordered_map<std::string, std::vector<ItemPtr>> items_by_order_id(
    const std::vector<ItemPtr>& items) {
  std::unordered_map<std::string, std::vector<ItemPtr>> groups;
  for (const auto& item : items) groups[item->order_id].push_back(item);
  return groups;
}

void assign(Order& shipment, std::vector<ItemPtr> items, ProgressSink& progress) {
  const auto count = static_cast<int>(items.size());
  shipment.set_items(std::move(items), true);
  progress.next(count);
}

// Each shipment takes the items that share its tracking text when their subtotals add up
// to its own. Returns the items left over, in input order.
std::vector<ItemPtr> assign_by_tracking(const std::vector<OrderPtr>& shipments,
                                        const std::vector<ItemPtr>& items, ProgressSink& progress) {
  std::unordered_map<std::string, std::vector<ItemPtr>> items_by_tracking;
  for (const auto& item : items) items_by_tracking[item->tracking].push_back(item);

  std::unordered_set<std::string> taken_tracking;
  for (const auto& shipment : shipments) {
    const auto found = items_by_tracking.find(shipment->tracking);
    std::vector<ItemPtr> tracked =
        found == items_by_tracking.end() ? std::vector<ItemPtr>{} : found->second;
    if (!micro_usd_nearly_equal(Item::sum_subtotals(tracked), shipment->subtotal)) continue;
    taken_tracking.insert(shipment->tracking);
    assign(*shipment, std::move(tracked), progress);
  }

  std::vector<ItemPtr> leftover;
  for (const auto& item : items) {
    if (!taken_tracking.contains(item->tracking)) leftover.push_back(item);
  }
  return leftover;
}

// Looks for the first grouping whose block sums, smallest first, are each nearly equal to
// the shipment subtotal at the same position. Block sums are kept up to date as single
// items move between blocks; item subtotals are whole micro-dollars, so these running
// sums are exact. Most groupings have a block whose sum is near no subtotal at all; a
// count of such blocks, kept up to date with the sums, turns those groupings away
// without sorting.
class FittingGroupingSearch {
 public:
  FittingGroupingSearch(const std::vector<ItemPtr>& items,
                        std::vector<MicroUsd> sorted_shipment_subtotals, const SecondsClock& clock)
      : subtotals_(items.size() + 1, 0),
        shipment_subtotals_(std::move(sorted_shipment_subtotals)),
        block_sums_(shipment_subtotals_.size(), 0),
        block_is_off_(shipment_subtotals_.size(), 0),
        sorted_sums_(shipment_subtotals_.size(), 0),
        clock_(clock),
        start_(clock()) {
    for (size_t j = 1; j <= items.size(); ++j) subtotals_[j] = items[j - 1]->item_subtotal;
    for (size_t block = 0; block < block_sums_.size(); ++block) {
      set_block_sum(block, block == 0 ? Item::sum_subtotals(items) : 0);
    }
  }

  void move(int item, int from, int to) {
    const MicroUsd subtotal = subtotals_[static_cast<size_t>(item)];
    set_block_sum(static_cast<size_t>(from), block_sums_[static_cast<size_t>(from)] - subtotal);
    set_block_sum(static_cast<size_t>(to), block_sums_[static_cast<size_t>(to)] + subtotal);
  }

  GroupingStep visit(BlockAssignment a) {
    if (examined_ % GROUPINGS_PER_CLOCK_READ == 0 && clock_() - start_ > ITEM_SEARCH_BUDGET_S) {
      return GroupingStep::stop;
    }
    ++examined_;
    if (blocks_off_ > 0 || !sorted_sums_fit()) return GroupingStep::next;
    fitting_.emplace(a.begin(), a.end());
    return GroupingStep::stop;
  }

  const std::optional<std::vector<int>>& fitting_grouping() const { return fitting_; }

 private:
  void set_block_sum(size_t block, MicroUsd sum) {
    block_sums_[block] = sum;
    // The test of micro_usd_nearly_equal, written out so that it stays in this hot loop;
    // without branches, since its outcome is unpredictable.
    int near = 0;
    for (const MicroUsd subtotal : shipment_subtotals_)
      near |= static_cast<int>(std::fabs(sum - subtotal) < MICRO_USD_EPS);
    const int off = 1 - near;
    blocks_off_ += off - block_is_off_[block];
    block_is_off_[block] = off;
  }

  bool sorted_sums_fit() {
    sorted_sums_ = block_sums_;
    std::sort(sorted_sums_.begin(), sorted_sums_.end());
    for (size_t k = 0; k < sorted_sums_.size(); ++k) {
      if (!micro_usd_nearly_equal(sorted_sums_[k], shipment_subtotals_[k])) return false;
    }
    return true;
  }

  std::vector<MicroUsd> subtotals_;  // by item number, from 1
  const std::vector<MicroUsd> shipment_subtotals_;
  std::vector<MicroUsd> block_sums_;
  std::vector<int> block_is_off_;  // 1 when the block's sum is near no shipment subtotal
  int blocks_off_ = 0;
  std::vector<MicroUsd> sorted_sums_;
  const SecondsClock& clock_;
  const double start_;
  std::uint64_t examined_ = 0;
  std::optional<std::vector<int>> fitting_;
};

// The k-th shipment (smallest subtotal first) takes the k-th block (smallest sum first).
void assign_grouping(const std::vector<OrderPtr>& sorted_shipments,
                     const std::vector<ItemPtr>& items, const std::vector<int>& grouping,
                     ProgressSink& progress) {
  std::vector<std::vector<ItemPtr>> blocks(sorted_shipments.size());
  for (size_t j = 1; j < grouping.size(); ++j)
    blocks[static_cast<size_t>(grouping[j])].push_back(items[j - 1]);

  std::vector<MicroUsd> sums;
  for (const auto& block : blocks) sums.push_back(Item::sum_subtotals(block));
  std::vector<size_t> order(blocks.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t x, size_t y) { return sums[x] < sums[y]; });

  for (size_t k = 0; k < sorted_shipments.size(); ++k) {
    assign(*sorted_shipments[k], std::move(blocks[order[k]]), progress);
  }
}

void assign_by_search(const std::vector<OrderPtr>& shipments, const std::vector<ItemPtr>& items,
                      ProgressSink& progress, const SecondsClock& clock) {
  std::vector<OrderPtr> sorted_shipments;
  for (const auto& shipment : shipments) {
    if (shipment->items.empty()) sorted_shipments.push_back(shipment);
  }
  if (sorted_shipments.empty() && items.empty()) return;
  std::stable_sort(sorted_shipments.begin(), sorted_shipments.end(),
                   [](const OrderPtr& x, const OrderPtr& y) { return x->subtotal < y->subtotal; });

  std::vector<MicroUsd> shipment_subtotals;
  for (const auto& shipment : sorted_shipments) shipment_subtotals.push_back(shipment->subtotal);
  FittingGroupingSearch search(items, std::move(shipment_subtotals), clock);
  for_each_grouping(static_cast<int>(items.size()), static_cast<int>(sorted_shipments.size()),
                    search);
  if (const auto& grouping = search.fitting_grouping())
    assign_grouping(sorted_shipments, items, *grouping, progress);
}

void associate_order_id(const std::vector<OrderPtr>& shipments, const std::vector<ItemPtr>& items,
                        ProgressSink& progress, const SecondsClock& clock) {
  if (!micro_usd_nearly_equal(Order::sum_subtotals(shipments), Item::sum_subtotals(items))) return;
  if (shipments.size() == 1) {
    assign(*shipments.front(), items, progress);
    return;
  }
  const std::vector<ItemPtr> leftover_items = assign_by_tracking(shipments, items, progress);
  assign_by_search(shipments, leftover_items, progress, clock);
}

}  // namespace

void associate_items_with_orders(const std::vector<OrderPtr>& orders,
                                 const std::vector<ItemPtr>& items, ProgressSink* progress,
                                 const SecondsClock& clock) {
  NoProgress no_progress;
  ProgressSink& sink = progress != nullptr ? *progress : no_progress;
  const auto items_of = items_by_order_id(items);
  for (const auto& [order_id, shipments] : shipments_by_order_id(orders)) {
    const auto found = items_of.find(order_id);
    associate_order_id(shipments, found == items_of.end() ? std::vector<ItemPtr>{} : found->second,
                       sink, clock);
  }
  sink.finish();
}

}  // namespace brellow
