// Whole-process cost of a dry run of brellow-cli on a ten-year history: the three
// generated reports and a snapshot of the generated transactions, so no browser is used.
// Reports wall time per run, the child's CPU time (user + system) and its peak resident memory.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "brellow/engine/ledger/category.h"
#include "brellow/ledgers/mint/snapshot.h"
#include "brellow/engine/ledger/transaction.h"
#include "brellow/ledgers/mint/mint_transactions.h"
#include "support/history_generator.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace brellow;

constexpr std::int64_t kEpoch = 1700000000;

struct Workspace {
  fs::path directory;
  fs::path items;
  fs::path orders;
  fs::path refunds;
};

// The three generated reports, under fixed names, and the transactions saved as a snapshot of
// kEpoch.
void write_workspace(const Workspace& w) {
  HistoryOptions options;
  options.years = 10;
  options.today = Date{std::chrono::year(2024), std::chrono::June, std::chrono::day(30)};
  const GeneratedHistory history = generate_history(options);
  const HistoryFiles files = write_history_files(history, w.directory);
  fs::rename(files.items, w.items);
  fs::rename(files.orders, w.orders);
  fs::rename(files.refunds, w.refunds);
  std::ifstream json_file(files.transactions);
  const std::vector<nlohmann::json> objects = nlohmann::json::parse(json_file);
  dump_trans_and_categories(parse_from_json(objects, history.today), DEFAULT_CATEGORIES_TO_IDS,
                            kEpoch, w.directory);
}

// Prepared once, in a child process: a spawned program's peak memory starts from its parent's
// peak, and generating the history would make this process's peak the larger figure.
const Workspace& workspace() {
  static const Workspace prepared = [] {
    const fs::path directory = fs::temp_directory_path() / "brellow-cli-bench";
    const Workspace w{directory, directory / "Items.csv", directory / "Orders.csv",
                      directory / "Refunds.csv"};
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("cannot start the history generator");
    if (child == 0) {
      try {
        write_workspace(w);
        _exit(0);
      } catch (const std::exception&) {
        _exit(1);
      }
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      throw std::runtime_error("cannot generate the history");
    }
    return w;
  }();
  return prepared;
}

struct ChildUsage {
  double cpu_seconds = 0;
  long peak_rss_kb = 0;
};

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Runs the program to its end and returns what it used.
ChildUsage run_dry_run(const Workspace& w) {
  std::vector<std::string> args = {BRELLOW_CLI_EXECUTABLE,
                                   "--items_csv",
                                   w.items.string(),
                                   "--orders_csv",
                                   w.orders.string(),
                                   "--refunds_csv",
                                   w.refunds.string(),
                                   "--pickled_epoch",
                                   std::to_string(kEpoch),
                                   "--mint_pickle_location",
                                   w.directory.string(),
                                   "--dry_run",
                                   "--json"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int failed = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("cannot start brellow-cli");
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("brellow-cli failed on the generated history");
  }
  return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss};
}

void BM_CliDryRunTenYears(benchmark::State& state) {
  const Workspace& w = workspace();
  long peak_kb = 0;
  double cpu_seconds = 0;
  for (auto _ : state) {
    const ChildUsage usage = run_dry_run(w);
    peak_kb = std::max(peak_kb, usage.peak_rss_kb);
    cpu_seconds += usage.cpu_seconds;
  }
  state.counters["child_cpu_ms"] = 1000.0 * cpu_seconds / static_cast<double>(state.iterations());
  state.counters["peak_rss_mb"] = static_cast<double>(peak_kb) / 1024.0;
}
BENCHMARK(BM_CliDryRunTenYears)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
