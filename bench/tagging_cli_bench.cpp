// Whole-process cost of a dry run of brellow-cli on a ten-year history: the three
// generated reports and a snapshot of the generated transactions, so no browser is used.
// Reports wall time per run and the child's peak resident memory.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "brellow/engine/category.h"
#include "brellow/engine/snapshot.h"
#include "brellow/engine/transaction.h"
#include "support/history_generator.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace brellow;

constexpr std::int64_t kEpoch = 1700000000;

struct Workspace {
  fs::path directory;
  HistoryFiles files;
};

// Generated once: the reports, and the transactions saved as a snapshot of kEpoch.
const Workspace& workspace() {
  static const Workspace prepared = [] {
    HistoryOptions options;
    options.years = 10;
    options.today = Date{std::chrono::year(2024), std::chrono::June, std::chrono::day(30)};
    const GeneratedHistory history = generate_history(options);
    Workspace w;
    w.directory = fs::temp_directory_path() / "brellow-cli-bench";
    w.files = write_history_files(history, w.directory);
    std::ifstream json_file(w.files.transactions);
    const std::vector<nlohmann::json> objects = nlohmann::json::parse(json_file);
    dump_trans_and_categories(parse_from_json(objects, history.today),
                              DEFAULT_MINT_CATEGORIES_TO_IDS, kEpoch, w.directory);
    return w;
  }();
  return prepared;
}

// Runs the program to its end and returns its peak resident memory in kilobytes.
long run_dry_run(const Workspace& w) {
  std::vector<std::string> args = {BRELLOW_CLI_EXECUTABLE,
                                   "--items_csv",
                                   w.files.items.string(),
                                   "--orders_csv",
                                   w.files.orders.string(),
                                   "--refunds_csv",
                                   w.files.refunds.string(),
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
  return usage.ru_maxrss;
}

void BM_CliDryRunTenYears(benchmark::State& state) {
  const Workspace& w = workspace();
  long peak_kb = 0;
  for (auto _ : state) peak_kb = std::max(peak_kb, run_dry_run(w));
  state.counters["peak_rss_mb"] = static_cast<double>(peak_kb) / 1024.0;
}
BENCHMARK(BM_CliDryRunTenYears)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
