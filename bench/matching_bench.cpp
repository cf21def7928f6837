// Matching groups of refund lines: one order id with 40 unmatched refund lines, far more
// than the combinations of all its lines could ever be enumerated. Reports the time of one
// match_transactions call and the peak heap it needs (counted by support/heap_counter)
// next to the process's peak resident size.

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>
#include <sys/resource.h>

#include <algorithm>
#include <random>
#include <vector>

#include "brellow/engine/tagging/matching.h"
#include "support/heap_counter.h"

namespace brellow {
namespace {

constexpr int REFUND_LINES = 40;
constexpr double MEBIBYTE = 1024.0 * 1024.0;
const Date REFUND_DAY = std::chrono::year(2023) / 5 / 10;

struct Credits {
  std::vector<TransactionPtr> transactions;
  std::vector<RefundPtr> refunds;
};

TransactionPtr credit(MicroUsd amount, int days_after_refund) {
  auto transaction = std::make_shared<Transaction>();
  transaction->amount = amount;
  transaction->original_date = add_days(REFUND_DAY, days_after_refund);
  return transaction;
}

std::vector<RefundPtr> refund_lines(const std::vector<MicroUsd>& amounts) {
  std::vector<RefundPtr> refunds;
  for (std::size_t line = 0; line < amounts.size(); ++line) {
    auto refund = std::make_shared<Refund>();
    refund->order_id = "114-2233445-5667788";
    refund->total_refund_amount = amounts[line];
    refund->refund_date = add_days(REFUND_DAY, static_cast<int>(line % 3));
    refunds.push_back(refund);
  }
  return refunds;
}

MicroUsd sum_of_first(const std::vector<RefundPtr>& refunds, int count) {
  MicroUsd sum = 0;
  for (int line = 0; line < count; ++line) sum += refunds[line]->total_refund_amount;
  return sum;
}

// Lines of different prices, credited in a few transactions: one of three lines, one of
// seven (more than the bound lets be grouped) and one that no lines add up to.
Credits lines_of_different_prices() {
  std::mt19937 random(20230510);
  std::uniform_int_distribution<int> cents(299, 12999);
  std::vector<MicroUsd> amounts;
  for (int line = 0; line < REFUND_LINES; ++line) amounts.push_back(cents(random) * 100.0);
  Credits credits{{}, refund_lines(amounts)};
  credits.transactions = {credit(-sum_of_first(credits.refunds, 3), 1),
                          credit(-sum_of_first(credits.refunds, 7), 2), credit(-1, 0)};
  return credits;
}

// The worst case for the table: every line has one price, so every combination of five
// lines is a candidate group for the one credit of five lines.
Credits lines_of_one_price() {
  Credits credits{{}, refund_lines(std::vector<MicroUsd>(REFUND_LINES, 9'990'000))};
  credits.transactions = {credit(-5 * 9'990'000, 1)};
  return credits;
}

double max_resident_mebibytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0 / MEBIBYTE;
}

template <Credits (*make_credits)()>
void BM_MatchGroupsOfRefundLines(benchmark::State& state) {
  long long peak_bytes = 0;
  int matched = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const Credits credits = make_credits();
    bench_support::start_heap_count();
    state.ResumeTiming();

    match_transactions(credits.transactions, credits.refunds, 3);

    state.PauseTiming();
    peak_bytes = std::max(peak_bytes, bench_support::stop_heap_count());
    matched = static_cast<int>(std::ranges::count_if(
        credits.transactions, [](const TransactionPtr& t) { return t->matched; }));
    state.ResumeTiming();
  }
  state.counters["peak_heap_MiB"] = static_cast<double>(peak_bytes) / MEBIBYTE;
  state.counters["max_rss_MiB"] = max_resident_mebibytes();
  state.counters["credits_matched"] = matched;
}

BENCHMARK(BM_MatchGroupsOfRefundLines<lines_of_different_prices>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchGroupsOfRefundLines<lines_of_one_price>)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brellow

int main(int argc, char** argv) {
  // Every run would warn that the order's largest groups are left out.
  spdlog::set_level(spdlog::level::err);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
