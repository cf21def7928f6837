// The YNAB ledger against the local fake YNAB service on a generated history: reading the
// transactions of ten years (about 21,500) in their one request, and saving every update a
// year's run proposes in its one request. The fake's own work (JSON on both sides, a
// linear search per saved transaction) is part of the figures.

#include <benchmark/benchmark.h>

#include <cstdlib>

#include "brellow/engine/amazon/amazon_report.h"
#include "brellow/engine/ledger/category.h"
#include "brellow/engine/tagging/proposals.h"
#include "brellow/ledgers/mint/mint_transactions.h"
#include "brellow/ledgers/ynab/ynab_ledger.h"
#include "fake_ynab_service.h"
#include "support/history_generator.h"
#include "support/temp_dir.h"
#include "ynab_fixtures.h"

namespace brellow {
namespace {

using nlohmann::json;
using ynab::testing::FakeYnabService;
using ynab::testing::FakeYnabSettings;

constexpr Date kToday{std::chrono::year(2024), std::chrono::June, std::chrono::day(30)};
constexpr Date kSince{std::chrono::year(2000), std::chrono::January, std::chrono::day(1)};

struct Served {
  GeneratedHistory history;
  std::unique_ptr<FakeYnabService> service;
};

Served serve(int years) {
  HistoryOptions options;
  options.years = years;
  options.today = kToday;
  Served served{generate_history(options), nullptr};
  const json objects = json::parse(transactions_json(served.history));
  const auto records =
      parse_from_json(std::vector<json>(objects.begin(), objects.end()), served.history.today);
  FakeYnabSettings settings;
  settings.token = "bench-token";
  settings.budgets = {ynab::testing::budget_like(records, DEFAULT_CATEGORIES_TO_IDS).budget};
  served.service = std::make_unique<FakeYnabService>(settings);
  return served;
}

std::unique_ptr<YnabLedger> ledger_of(const FakeYnabService& service) {
  YnabLedgerOptions options;
  options.api.base_url = service.api_url();
  options.tagged_prefixes = {"amazon.com"};
  SessionHooks hooks;
  hooks.ask = [](const std::string&, bool) { return std::optional<std::string>("bench-token"); };
  return std::make_unique<YnabLedger>(options, hooks);
}

void BM_ReadTenYears(benchmark::State& state) {
  const Served served = serve(10);
  std::size_t read = 0;
  for (auto _ : state) {
    auto ledger = ledger_of(*served.service);
    read = ledger->transactions_since(kSince, kToday).size();
    benchmark::DoNotOptimize(read);
  }
  state.counters["transactions"] = static_cast<double>(read);
}
BENCHMARK(BM_ReadTenYears)->Unit(benchmark::kMillisecond)->UseRealTime();

// The proposals of a year's run, computed once per iteration outside the timing.
void BM_SaveAYearsUpdates(benchmark::State& state) {
  std::size_t saved = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const Served served = serve(1);
    const test_support::TempDir folder;
    const auto items = folder.write("Items.csv", items_csv(served.history));
    const auto orders = folder.write("Orders.csv", orders_csv(served.history));
    const auto refunds = folder.write("Refunds.csv", refunds_csv(served.history));
    auto ledger = ledger_of(*served.service);
    TaggingStats stats;
    const auto updates =
        propose_updates(parse_orders_csv(ReportStream::open(orders.string())),
                        parse_items_csv(ReportStream::open(items.string())),
                        parse_refunds_csv(ReportStream::open(refunds.string())),
                        ledger->transactions_since(kSince, kToday), UpdateOptions{}, stats,
                        ledger->categories(), no_progress_factory, ledger->traits())
            .updates;
    NoProgress progress;
    state.ResumeTiming();
    saved = static_cast<std::size_t>(ledger->apply(updates, progress));
  }
  state.counters["updates"] = static_cast<double>(saved);
}
BENCHMARK(BM_SaveAYearsUpdates)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace brellow

BENCHMARK_MAIN();
