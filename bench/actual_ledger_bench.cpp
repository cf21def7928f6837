// The Actual Budget ledger against Actual's own sync server on this machine, side by side
// with Actual's official API package (driven through Node as the tests drive it) on the
// same budget: a ten-year history of about 20,000 transactions, uploaded, then its last
// six months added as sync messages from another device, as a long-used budget is.
//
//   open and read: brellow's whole session (sign-in, download, sync, accounts, categories,
//                  payees, transactions) against the API package's own (Node's start left out)
//   500 updates:   brellow's one sync request read back, against the API's one batch and sync
//
// The budget and the 500 proposed updates are made once, before the measurements. The API
// writes first, on the budget as proposed (it leaves out fields that do not change);
// brellow's writes cost the same whatever the budget holds.
//
//   ./build/bench/actual_ledger_bench

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "actual_budgets.h"
#include "actual_server.h"
#include "brellow/ledgers/actual/actual_ledger.h"
#include "brellow/ledgers/actual/actual_records.h"

namespace brellow {
namespace {

using test_support::ActualServer;

constexpr Date ymd(int y, unsigned m, unsigned d) {
  return Date{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
}

constexpr size_t UPDATES = 500;
// Transactions from this day on reach the server as sync messages after the upload.
constexpr const char* LATER_FROM = "2024-01-01";
const std::vector<std::string> TAGGED_STARTS = {"amazon.com"};

std::unique_ptr<ActualLedger> open_ledger(const std::string& url, const std::string& sync_id) {
  ActualLedgerOptions options;
  options.server_url = url;
  options.budget = sync_id;
  options.tagged_starts = TAGGED_STARTS;
  SessionHooks hooks;
  hooks.ask = [](const std::string&, bool) {
    return std::optional<std::string>(ActualServer::PASSWORD);
  };
  return std::make_unique<ActualLedger>(options, hooks);
}

struct Budget {
  ActualServer server;
  GeneratedHistory history;
  test_support::TempDir files;
  std::string sync_id;
  std::vector<Update> updates;
  nlohmann::json requests = nlohmann::json::array();  // the same updates as Actual's requests

  Budget() {
    HistoryOptions options;
    options.seed = 20000;
    options.years = 10;
    options.today = ymd(2024, 6, 30);
    history = generate_history(options);
    const auto written = write_history_files(history, files.path());
    auto budget = test_support::budget_json("Bench", test_support::generated_budget_lines(history));
    nlohmann::json uploaded = nlohmann::json::array(), later = nlohmann::json::array();
    for (auto& transaction : budget["transactions"]) {
      (transaction["date"].get<std::string>() < LATER_FROM ? uploaded : later)
          .push_back(std::move(transaction));
    }
    budget["transactions"] = std::move(uploaded);
    sync_id = server.create_budget(std::move(budget));
    server.add_transactions(sync_id, std::move(later));

    auto ledger = open_ledger(server.url(), sync_id);
    updates = test_support::propose(*ledger, {written.items, written.orders, written.refunds},
                                    history.today)
                  .updates;
    ledger->close();
    if (updates.size() > UPDATES) updates.resize(UPDATES);
    const ActualNotes notes(TAGGED_STARTS);
    for (const auto& update : updates)
      requests.push_back(actual_update_request(update, notes, false));
  }
};

Budget& budget() {
  static auto* shared = new Budget;
  return *shared;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_BrellowOpenAndRead(benchmark::State& state) {
  const Budget& shared = budget();  // made before the clock starts
  size_t read = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto ledger = open_ledger(shared.server.url(), shared.sync_id);
    benchmark::DoNotOptimize(ledger->categories());
    read = ledger->transactions_since(shared.history.start, shared.history.today).size();
    ledger->close();
    state.SetIterationTime(seconds_since(start));
  }
  state.counters["transactions"] = static_cast<double>(read);
}

void BM_ApiOpenAndRead(benchmark::State& state) {
  double read = 0;
  for (auto _ : state) {
    const auto result = budget().server.api_read(budget().sync_id);
    read = result["transactions"].get<double>();
    state.SetIterationTime(result["millis"].get<double>() / 1000);
  }
  state.counters["transactions"] = read;
}

bool enough_updates(benchmark::State& state) {
  if (budget().updates.size() == UPDATES) return true;
  state.SkipWithError("fewer than 500 updates proposed");
  return false;
}

void BM_ApiWrite500InOneBatch(benchmark::State& state) {
  if (!enough_updates(state)) return;
  for (auto _ : state) {
    const auto result = budget().server.api_write(budget().sync_id, budget().requests);
    state.SetIterationTime(result["millis"].get<double>() / 1000);
  }
}

void BM_BrellowWrite500(benchmark::State& state) {
  if (!enough_updates(state)) return;
  auto ledger = open_ledger(budget().server.url(), budget().sync_id);
  ledger->transactions_since(budget().history.start, budget().history.today);
  int applied = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    NoProgress progress;
    applied = ledger->apply(budget().updates, progress);
    state.SetIterationTime(seconds_since(start));
  }
  state.counters["applied"] = applied;
  ledger->close();
}

BENCHMARK(BM_BrellowOpenAndRead)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_ApiOpenAndRead)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
// Once: a second batch of the same updates changes nothing the API would send.
BENCHMARK(BM_ApiWrite500InOneBatch)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_BrellowWrite500)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace
}  // namespace brellow

BENCHMARK_MAIN();
