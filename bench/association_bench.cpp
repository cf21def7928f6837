// How fast the item-to-shipment search examines groupings, and how many leftover items
// it can search through completely within its budget.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "brellow/engine/amazon/algorithm_u.h"
#include "brellow/engine/amazon/item_association.h"

namespace brellow {
namespace {

constexpr MicroUsd CENT = 10'000;

// Groupings of n items into m non-empty blocks.
std::uint64_t stirling2(int n, int m) {
  std::vector<std::uint64_t> row(static_cast<size_t>(m) + 1, 0);
  row[0] = 1;
  for (int i = 1; i <= n; ++i) {
    for (int k = std::min(i, m); k >= 1; --k)
      row[k] = static_cast<std::uint64_t>(k) * row[k] + row[k - 1];
    row[0] = 0;
  }
  return row[static_cast<size_t>(m)];
}

struct OrderId {
  std::vector<OrderPtr> shipments;
  std::vector<ItemPtr> items;
};

// n untracked items of whole cents and m shipments whose subtotals end in half a cent:
// the totals agree, but no grouping fits, so the search examines every grouping.
OrderId order_id_without_fit(int n, int m) {
  std::mt19937 random(42);
  std::uniform_int_distribution<int> cents(100, 5000);
  OrderId order_id;
  MicroUsd total = 0;
  for (int j = 0; j < n; ++j) {
    auto item = std::make_shared<Item>();
    item->order_id = "111-0000000-0000000";
    item->quantity = 1;
    item->item_subtotal = cents(random) * CENT;
    total += item->item_subtotal;
    order_id.items.push_back(item);
  }
  for (int k = 0; k < m; ++k) {
    auto shipment = std::make_shared<Order>();
    shipment->order_id = "111-0000000-0000000";
    shipment->tracking = "TRACK" + std::to_string(k);
    shipment->subtotal = k + 1 < m ? CENT / 2 : total - (m - 1) * (CENT / 2);
    order_id.shipments.push_back(shipment);
  }
  return order_id;
}

double search_seconds(const OrderId& order_id) {
  const auto start = std::chrono::steady_clock::now();
  associate_items_with_orders(order_id.shipments, order_id.items);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Args: leftover items, leftover shipments. Sized to finish well within the budget.
void BM_SearchRate(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int m = static_cast<int>(state.range(1));
  const OrderId order_id = order_id_without_fit(n, m);
  for (auto _ : state) {
    if (search_seconds(order_id) > ITEM_SEARCH_BUDGET_S)
      state.SkipWithError("the budget cut the search short");
  }
  state.counters["groupings_per_s"] = benchmark::Counter(
      static_cast<double>(stirling2(n, m)) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SearchRate)
    ->Args({24, 2})
    ->Args({16, 3})
    ->Args({14, 4})
    ->Args({12, 6})
    ->Unit(benchmark::kMillisecond);

// The enumeration alone, keeping nothing but a running block sum.
void BM_EnumerationRate(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int m = static_cast<int>(state.range(1));
  struct SumKeeper {
    std::vector<double> sums;
    GroupingStep visit(BlockAssignment) {
      benchmark::DoNotOptimize(sums.data());
      return GroupingStep::next;
    }
    void move(int item, int from, int to) {
      sums[static_cast<size_t>(from)] -= item;
      sums[static_cast<size_t>(to)] += item;
    }
  };
  for (auto _ : state) {
    SumKeeper keeper{std::vector<double>(static_cast<size_t>(m), 0)};
    for_each_grouping(n, m, keeper);
  }
  state.counters["groupings_per_s"] = benchmark::Counter(
      static_cast<double>(stirling2(n, m)) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EnumerationRate)
    ->Args({24, 2})
    ->Args({16, 3})
    ->Args({14, 4})
    ->Unit(benchmark::kMillisecond);

// Arg: leftover shipments. Grows the number of leftover items until the budget cuts the
// search; reports the largest number searched completely, how long that took, and by how
// much the cut search overran the budget.
void BM_LargestCompleteSearch(benchmark::State& state) {
  const int m = static_cast<int>(state.range(0));
  int largest = 0;
  double largest_seconds = 0;
  double overrun_seconds = 0;
  for (auto _ : state) {
    for (int n = m;; ++n) {
      const double seconds = search_seconds(order_id_without_fit(n, m));
      if (seconds > ITEM_SEARCH_BUDGET_S) {
        overrun_seconds = seconds - ITEM_SEARCH_BUDGET_S;
        break;
      }
      largest = n;
      largest_seconds = seconds;
    }
  }
  state.counters["largest_items"] = largest;
  state.counters["its_groupings"] = static_cast<double>(stirling2(largest, m));
  state.counters["its_seconds"] = largest_seconds;
  state.counters["cut_overrun_ms"] = overrun_seconds * 1000;
}
BENCHMARK(BM_LargestCompleteSearch)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace brellow

BENCHMARK_MAIN();
