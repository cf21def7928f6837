// The update computation over synthetic histories of 1 to 10 years (a year holds about 520
// orders, 1,300 item lines, 180 refund lines and 2,150 transactions), read from the
// generated report and transaction texts as a run reads them. Reports the time of one
// propose_updates call; the heap its input records take and the heap the call needs on
// top of them at its peak (counted by support/heap_counter); and the process's peak
// resident size, which includes generating and reading the history.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "brellow/engine/amazon/amazon_report.h"
#include "brellow/engine/tagging/proposals.h"
#include "brellow/ledgers/mint/mint_transactions.h"
#include "support/heap_counter.h"
#include "support/history_generator.h"

namespace brellow {
namespace {

constexpr double MEBIBYTE = 1024.0 * 1024.0;
const Date TODAY = std::chrono::year(2024) / 6 / 30;

struct Records {
  std::vector<OrderPtr> orders;
  std::vector<ItemPtr> items;
  std::vector<RefundPtr> refunds;
  std::vector<TransactionPtr> transactions;
};

template <typename Record>
std::vector<std::shared_ptr<Record>> read_report(const std::string& text, const char* name) {
  std::istringstream input(text);
  std::vector<std::shared_ptr<Record>> records;
  read_report_records<Record>(
      input, name, [&](std::shared_ptr<Record> record) { records.push_back(std::move(record)); });
  return records;
}

Records read_history(int years) {
  HistoryOptions options;
  options.seed = 1;
  options.years = years;
  options.today = TODAY;
  const GeneratedHistory history = generate_history(options);
  const auto objects = nlohmann::json::parse(transactions_json(history));
  return {read_report<Order>(orders_csv(history), "orders.csv"),
          read_report<Item>(items_csv(history), "items.csv"),
          read_report<Refund>(refunds_csv(history), "refunds.csv"),
          parse_from_json(objects.get_ref<const nlohmann::json::array_t&>(), TODAY)};
}

// Read once per size, one size at a time: the computation changes the records it is
// given, so every run works on copies.
const Records& pristine_history(int years) {
  static std::optional<std::pair<int, Records>> cached;
  if (!cached || cached->first != years) {
    cached.reset();
    cached.emplace(years, read_history(years));
  }
  return cached->second;
}

template <typename Record>
std::vector<std::shared_ptr<Record>> copies(const std::vector<std::shared_ptr<Record>>& records) {
  std::vector<std::shared_ptr<Record>> copied;
  copied.reserve(records.size());
  for (const auto& record : records) copied.push_back(std::make_shared<Record>(*record));
  return copied;
}

Records copy_of(const Records& records) {
  return {copies(records.orders), copies(records.items), copies(records.refunds),
          copies(records.transactions)};
}

double peak_resident_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024 / MEBIBYTE;
}

struct HeapUse {
  double inputs_mib = 0;  // the records handed in
  double extra_mib = 0;   // what the call needs on top of them, at its peak
};

// One more call on fresh copies, counting the heap: first the copies, then the call.
HeapUse measure_heap(const Records& pristine, const UpdateOptions& options) {
  bench_support::start_heap_count();
  Records records = copy_of(pristine);
  const long long inputs = bench_support::heap_count_in_use();
  bench_support::restart_heap_peak();
  TaggingStats stats;
  const ProposedUpdates result = propose_updates(records.orders, records.items, records.refunds,
                                                 records.transactions, options, stats);
  const long long peak = bench_support::stop_heap_count();
  return {static_cast<double>(inputs) / MEBIBYTE, static_cast<double>(peak - inputs) / MEBIBYTE};
}

void measure_proposals(benchmark::State& state, const UpdateOptions& options) {
  const int years = static_cast<int>(state.range(0));
  const Records& pristine = pristine_history(years);

  Records records;
  std::optional<ProposedUpdates> result;
  TaggingStats stats;
  for (auto _ : state) {
    state.PauseTiming();
    result.reset();
    records = copy_of(pristine);
    stats = {};
    state.ResumeTiming();

    result = propose_updates(records.orders, records.items, records.refunds, records.transactions,
                             options, stats);
  }
  // After the loop nothing is timed.
  const auto updates = static_cast<double>(result->updates.size());
  result.reset();
  records = {};
  const HeapUse heap = measure_heap(pristine, options);

  state.SetComplexityN(years);
  state.counters["orders"] = static_cast<double>(pristine.orders.size());
  state.counters["items"] = static_cast<double>(pristine.items.size());
  state.counters["refunds"] = static_cast<double>(pristine.refunds.size());
  state.counters["transactions"] = static_cast<double>(pristine.transactions.size());
  state.counters["trans_match"] = stats.trans_match;
  state.counters["updates"] = updates;
  state.counters["inputs_MiB"] = heap.inputs_mib;
  state.counters["extra_MiB"] = heap.extra_mib;
  state.counters["peak_rss_MiB"] = peak_resident_mib();
}
void BM_GetMintUpdates(benchmark::State& state) {
  measure_proposals(state, UpdateOptions());
}

// Without matching card charges smaller than an order paid partly by gift card
// (--no_partial_payments): the difference from the same size above is what that pass costs.
void BM_GetMintUpdatesWholeOrdersOnly(benchmark::State& state) {
  UpdateOptions options;
  options.no_partial_payments = true;
  measure_proposals(state, options);
}

// On a shared machine, run with --benchmark_repetitions=5: the minimum is the figure least
// disturbed by other work.
BENCHMARK(BM_GetMintUpdatesWholeOrdersOnly)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", [](const std::vector<double>& values) {
      return *std::min_element(values.begin(), values.end());
    });
BENCHMARK(BM_GetMintUpdates)
    ->DenseRange(1, 10)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN)
    ->ComputeStatistics("min", [](const std::vector<double>& values) {
      return *std::min_element(values.begin(), values.end());
    });

}  // namespace
}  // namespace brellow

BENCHMARK_MAIN();
