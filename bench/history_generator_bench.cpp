// How long a synthetic history takes to make and to write as text, by years of history.

#include <benchmark/benchmark.h>

#include "support/history_generator.h"

namespace {

// Fixes the seed and the last day so that every run measures the same history for a given number
// of years.
brellow::HistoryOptions options_for(int years) {
  brellow::HistoryOptions options;
  options.seed = 1;
  options.years = years;
  options.today =
      brellow::Date{std::chrono::year(2024), std::chrono::month(6), std::chrono::day(30)};
  return options;
}

void BM_GenerateHistory(benchmark::State& state) {
  const auto options = options_for(static_cast<int>(state.range(0)));
  // DoNotOptimize keeps the generated history from being discarded as unused.
  for (auto _ : state) benchmark::DoNotOptimize(brellow::generate_history(options));
}
BENCHMARK(BM_GenerateHistory)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

// Generation is inside the timed loop, so the cost of the text alone is this figure less
// BM_GenerateHistory's at the same argument.
void BM_GenerateHistoryAsText(benchmark::State& state) {
  const auto options = options_for(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const auto history = brellow::generate_history(options);
    benchmark::DoNotOptimize(brellow::items_csv(history));
    benchmark::DoNotOptimize(brellow::orders_csv(history));
    benchmark::DoNotOptimize(brellow::refunds_csv(history));
    benchmark::DoNotOptimize(brellow::transactions_json(history));
  }
}
BENCHMARK(BM_GenerateHistoryAsText)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
