// The ten-year generated history as amazon.com (USD), amazon.co.uk (GBP) and amazon.co.jp
// (JPY, each cent a whole yen) data exports, read from the files in memory, converted and
// tagged against the same transactions in that currency. Reports the time of one read and
// tagging; the three should be within a few percent of each other.
//
// On a shared machine, run with --benchmark_repetitions=5: the minimum is the figure least
// disturbed by other work.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "brellow/engine/amazon/export_conversion.h"
#include "brellow/engine/ledger/category.h"
#include "brellow/engine/tagging/proposals.h"
#include "brellow/ledgers/mint/mint_transactions.h"
#include "brellow/session/args.h"
#include "support/history_generator.h"

namespace brellow {
namespace {

const Date TODAY = std::chrono::year(2024) / 6 / 30;

struct Storefront {
  const char* currency;
  const char* website;
  double scale;  // micro-units of the currency per micro-dollar of the history
};

constexpr std::array<Storefront, 3> STOREFRONTS = {{
    {"USD", "Amazon.com", 1},
    {"GBP", "Amazon.co.uk", 1},
    {"JPY", "Amazon.co.jp", 100},
}};

const GeneratedHistory& ten_years() {
  static const GeneratedHistory history = [] {
    // The export's moments are written for this zone; read in it, they fall on the
    // transactions' days.
    setenv("TZ", EXPORT_TIME_ZONE, 1);
    tzset();
    HistoryOptions options;
    options.years = 10;
    options.today = TODAY;
    return generate_history(options);
  }();
  return history;
}

struct Inputs {
  std::vector<ExportFile> files;
  std::string transactions;
};

const Inputs& inputs_of(const Storefront& storefront) {
  static std::array<Inputs, STOREFRONTS.size()> inputs;
  Inputs& found = inputs[&storefront - STOREFRONTS.data()];
  if (found.files.empty()) {
    ExportOptions options;
    options.currency = storefront.currency;
    options.website = storefront.website;
    found.files = export_files(ten_years(), options);
    found.transactions = transactions_json(ten_years());
  }
  return found;
}

void BM_TagExportInCurrency(benchmark::State& state) {
  const Storefront& storefront = STOREFRONTS[static_cast<std::size_t>(state.range(0))];
  const Inputs& inputs = inputs_of(storefront);
  const ScopedRunCurrency currency(iso_currency_or_throw(storefront.currency));
  const auto objects = nlohmann::json::parse(inputs.transactions);
  std::size_t updates = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto transactions =
        parse_from_json(objects.get_ref<const nlohmann::json::array_t&>(), TODAY);
    for (const auto& t : transactions) t->amount *= storefront.scale;
    state.ResumeTiming();

    const ExportRows rows = read_export(
        inputs.files, {std::string(DEFAULT_AMAZON_DOMAINS), std::string(storefront.currency)});
    const AmazonHistory history = convert_export_rows(rows, "Amazon.com").history;
    TaggingStats stats;
    updates = propose_updates(history.orders, history.items, history.refunds, transactions,
                              UpdateOptions{}, stats, DEFAULT_CATEGORIES_TO_IDS)
                  .updates.size();
  }
  state.SetLabel(storefront.currency);
  state.counters["updates"] = static_cast<double>(updates);
}

BENCHMARK(BM_TagExportInCurrency)
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", [](const std::vector<double>& values) {
      return *std::min_element(values.begin(), values.end());
    });

}  // namespace
}  // namespace brellow

BENCHMARK_MAIN();
