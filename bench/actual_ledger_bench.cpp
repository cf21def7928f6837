// The Actual Budget ledger against Actual's own sync server on this machine: reading a
// budget of about 20,000 transactions (opening the session included: sign-in, download,
// sync, accounts, categories, payees) and applying 500 updates (one sync request, then
// read back from what the server holds). The budget is built once, before the measurements.
//
//   ./build/bench/actual_ledger_bench --benchmark_repetitions=3

#include <benchmark/benchmark.h>

#include <memory>

#include "actual_budgets.h"
#include "actual_server.h"
#include "brellow/ledgers/actual/actual_ledger.h"

namespace brellow {
namespace {

using test_support::ActualServer;

constexpr Date ymd(int y, unsigned m, unsigned d) {
  return Date{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
}

struct Budget {
  ActualServer server;
  GeneratedHistory history;
  test_support::TempDir files;
  test_support::ReportPaths reports;
  std::string sync_id;
  std::vector<Update> updates;
  size_t transactions = 0;

  Budget() {
    HistoryOptions options;
    options.seed = 20000;
    options.years = 10;
    options.today = ymd(2024, 6, 30);
    history = generate_history(options);
    const auto written = write_history_files(history, files.path());
    reports = {written.items, written.orders, written.refunds};
    const auto lines = test_support::generated_budget_lines(history);
    sync_id = server.create_budget(test_support::budget_json("Bench", lines));
    transactions = history.transactions.size();
  }
};

Budget& budget() {
  static auto* shared = new Budget;
  return *shared;
}

std::unique_ptr<ActualLedger> open_ledger() {
  ActualLedgerOptions options;
  options.server_url = budget().server.url();
  options.budget = budget().sync_id;
  options.tagged_starts = {"amazon.com"};
  SessionHooks hooks;
  hooks.ask = [](const std::string&, bool) {
    return std::optional<std::string>(ActualServer::PASSWORD);
  };
  return std::make_unique<ActualLedger>(options, hooks);
}

void BM_ReadBudget(benchmark::State& state) {
  size_t read = 0;
  for (auto _ : state) {
    auto ledger = open_ledger();
    benchmark::DoNotOptimize(ledger->categories());
    read = ledger->transactions_since(budget().history.start, budget().history.today).size();
    ledger->close();
  }
  state.counters["transactions"] = static_cast<double>(read);
}

void BM_Apply500Updates(benchmark::State& state) {
  auto ledger = open_ledger();
  auto proposals = test_support::propose(*ledger, budget().reports, budget().history.today);
  if (proposals.updates.size() < 500) {
    state.SkipWithError("fewer than 500 updates proposed");
    return;
  }
  proposals.updates.resize(500);
  int applied = 0;
  for (auto _ : state) {
    NoProgress progress;
    applied = ledger->apply(proposals.updates, progress);
  }
  state.counters["applied"] = applied;
  ledger->close();
}

BENCHMARK(BM_ReadBudget)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Apply500Updates)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace brellow

BENCHMARK_MAIN();
