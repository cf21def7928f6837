// The Monarch ledger against the local fake Monarch service, reached with the session's
// cookies: reading 20,000 transactions page by page, and writing 500 updates, each a
// mutation and its read-back. The fake's own work (JSON on both sides, a linear search per
// transaction) is part of the figures; the counters give the requests per run.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "brellow/ledgers/monarch/monarch_ledger.h"
#include "monarch_fixtures.h"

namespace brellow {
namespace {

using monarch::testing::FakeMonarchService;
using monarch::testing::FakeMonarchSettings;
using monarch::testing::FakeTransaction;

// The range runs from kSince to kToday, and settings_with dates each transaction back from kToday
// by at most 3,649 days. For example, i = 3649 gives 2015-01-04, which is after kSince, so the
// read covers every generated transaction.
constexpr Date kSince{std::chrono::year(2015), std::chrono::January, std::chrono::day(1)};
constexpr Date kToday{std::chrono::year(2024), std::chrono::December, std::chrono::day(31)};

FakeMonarchSettings settings_with(int count) {
  FakeMonarchSettings settings;
  for (int i = 0; i < count; ++i) {
    FakeTransaction t;
    // Adding i to a fixed 18-digit base gives each transaction a distinct numeric id.
    t.id = fmt::format("{}", 170000000000000000LL + i);
    const Date date = add_days(kToday, -(i % 3650));
    t.date = to_iso_string(date);
    // The amount is 100 to 9,999 cents, negated and turned into dollars: i = 0 gives -1.00 and i =
    // 9899 gives -99.99.
    t.amount = -static_cast<double>(100 + i % 9900) / 100;
    t.category_id = "cat-shopping";
    settings.transactions.push_back(std::move(t));
  }
  return settings;
}

std::unique_ptr<MonarchLedger> ledger_of(const FakeMonarchService& service,
                                         const FakeMonarchSettings& settings) {
  return std::make_unique<MonarchLedger>(
      MonarchLedgerOptions{},
      monarch::testing::connect_to(service, monarch::testing::credentials_of(settings)));
}

// A new ledger is built each iteration, so each timed pass starts its own session against the same
// fake. The counters report the last iteration's figures.
void BM_Read20000Transactions(benchmark::State& state) {
  const FakeMonarchSettings settings = settings_with(20'000);
  const FakeMonarchService service(settings);
  std::size_t read = 0;
  int requests = 0;
  for (auto _ : state) {
    auto ledger = ledger_of(service, settings);
    read = ledger->transactions_since(kSince, kToday).size();
    requests = ledger->requests();
    benchmark::DoNotOptimize(read);
  }
  state.counters["transactions"] = static_cast<double>(read);
  state.counters["requests"] = requests;
}
BENCHMARK(BM_Read20000Transactions)->Unit(benchmark::kMillisecond)->UseRealTime();

// The fake is rebuilt, untimed, each iteration, so every apply starts from the same 2,000
// unchanged transactions.
void BM_Write500Updates(benchmark::State& state) {
  int applied = 0;
  int requests = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const FakeMonarchSettings settings = settings_with(2'000);
    const FakeMonarchService service(settings);
    auto ledger = ledger_of(service, settings);
    const auto records = ledger->transactions_since(kSince, kToday);
    std::vector<Update> updates;
    for (std::size_t i = 0; i < 500; ++i) {
      // This indexing needs the read to have returned at least 500 records.
      const TransactionPtr& t = records[i];
      // Each update replaces a transaction with one line for its whole amount. The order number
      // pads i to seven digits: i = 42 gives "Amazon order 111-0000042".
      TransactionPtr line = t->split(t->amount, "Electronics", "Amazon.com: Item",
                                     fmt::format("Amazon order 111-{:07}", i));
      line->category_id = "cat-electronics";
      updates.push_back({t, {line}});
    }
    // Taking the count here leaves the setup read out of the requests counter.
    const int before = ledger->requests();
    NoProgress progress;
    state.ResumeTiming();
    applied = ledger->apply(updates, progress);
    requests = ledger->requests() - before;
  }
  state.counters["updates"] = applied;
  state.counters["requests"] = requests;
}
BENCHMARK(BM_Write500Updates)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace brellow

BENCHMARK_MAIN();
