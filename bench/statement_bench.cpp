// The statement ledger over a card statement of 20,000 lines (about nine years of a
// generated history's spending, with its reports): reading the statement, tagging it
// against the reports and writing the enriched file, as one run does. Reading the three
// reports (ten years of orders, which the run needs whatever the ledger) is left out of the
// time, as are generating and writing the inputs.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "brellow/engine/amazon/amazon_report.h"
#include "brellow/engine/tagging/proposals.h"
#include "brellow/engine/tagging/tagging_run.h"
#include "brellow/ledgers/statement/statement_ledger.h"
#include "brellow/session/ledger_options.h"
#include "support/history_generator.h"

namespace {

using namespace brellow;

constexpr std::size_t STATEMENT_LINES = 20'000;

struct Inputs {
  std::filesystem::path dir;
  HistoryFiles reports;
  std::filesystem::path statement;
  Date today;

  Inputs() {
    HistoryOptions options;
    options.years = 10;
    options.today = Date{std::chrono::year(2024), std::chrono::March, std::chrono::day(31)};
    today = options.today;
    const GeneratedHistory history = generate_history(options);
    dir = std::filesystem::temp_directory_path() /
          ("brellow-statement-bench-" + std::to_string(std::random_device()()));
    reports = write_history_files(history, dir);
    statement = dir / "statement.csv";
    std::ofstream(statement) << card_statement_csv(history, STATEMENT_LINES);
  }
  ~Inputs() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

void BM_StatementRun(benchmark::State& state, const std::string& extension) {
  static const Inputs inputs;
  std::size_t updates = 0;
  for (auto _ : state) {
    const auto output = inputs.dir / ("out" + extension);
    state.PauseTiming();
    std::filesystem::remove(output);
    const auto orders = parse_orders_csv(ReportStream::open(inputs.reports.orders.string()));
    const auto items = parse_items_csv(ReportStream::open(inputs.reports.items.string()));
    const auto refunds = parse_refunds_csv(ReportStream::open(inputs.reports.refunds.string()));
    state.ResumeTiming();
    RunSettings settings(inputs.today);
    settings.statement = inputs.statement.string();
    settings.statement_output = output.string();
    auto ledger = make_statement_ledger(statement_ledger_options(settings), {});
    if (!ledger->unmet_requirement().empty()) state.SkipWithError("statement unreadable");
    const Date long_ago{std::chrono::year(2000), std::chrono::January, std::chrono::day(1)};
    UpdateOptions options = settings;
    options.tagged_only_by_own_note = ledger->traits().raw_descriptions;
    TaggingStats stats;
    const auto computed = propose_updates(
        orders, items, refunds, ledger->transactions_since(long_ago, inputs.today), options, stats,
        LedgerCategories(ledger->categories(), {}, ledger->traits().takes_any_category));
    auto sink = no_progress_factory("", 0);
    updates = static_cast<std::size_t>(ledger->apply(computed.updates, *sink));
    ledger->close();
  }
  state.counters["statement_lines"] = static_cast<double>(STATEMENT_LINES);
  state.counters["updates"] = static_cast<double>(updates);
}

BENCHMARK_CAPTURE(BM_StatementRun, journal, std::string(".journal"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_StatementRun, qif, std::string(".qif"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_StatementRun, beancount, std::string(".beancount"))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
