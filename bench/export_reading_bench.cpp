// Reading Amazon's data export of the ten-year generated history (about 5,200 orders,
// 13,000 item rows and 1,800 refunds) in each layout: the zip file as downloaded, opened,
// read and turned into the engine's records, as a run does; and the same from the files
// already in memory, without the zip. Reports the time of one reading, the heap it needs
// at its peak (counted by support/heap_counter) and the process's peak resident
// size, which includes generating the history.
//
// On a shared machine, run with --benchmark_repetitions=5: the minimum is the figure least
// disturbed by other work.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "brellow/engine/amazon/export_conversion.h"
#include "brellow/session/args.h"
#include "brellow/sources/amazon/amazon_export_archive.h"
#include "support/heap_counter.h"
#include "support/history_generator.h"

namespace brellow {
namespace {

constexpr double MEBIBYTE = 1024.0 * 1024.0;

const GeneratedHistory& ten_years() {
  static const GeneratedHistory history = [] {
    HistoryOptions options;
    options.years = 10;
    options.today = std::chrono::year(2024) / 6 / 30;
    return generate_history(options);
  }();
  return history;
}

const std::vector<ExportFile>& files_of(ExportLayout layout) {
  static std::map<ExportLayout, std::vector<ExportFile>> files;
  auto& found = files[layout];
  if (found.empty()) found = export_files(ten_years(), {layout, 1});
  return found;
}

// The export as the zip a person downloads, in the temp folder, removed at exit.
std::filesystem::path zip_of(ExportLayout layout) {
  static std::map<ExportLayout, std::filesystem::path> zips;
  auto& path = zips[layout];
  if (!path.empty()) return path;
  path = std::filesystem::temp_directory_path() /
         ("brellow-export-bench-" + std::to_string(getpid()) +
          (layout == ExportLayout::current ? "-current.zip" : "-older.zip"));
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("cannot create " + path.string());
  for (const ExportFile& file : files_of(layout)) {
    zip_source_t* source =
        zip_source_buffer(archive, file.contents.data(), file.contents.size(), 0);
    zip_file_add(archive, file.path.c_str(), source, ZIP_FL_ENC_UTF_8);
  }
  if (zip_close(archive) != 0) throw std::runtime_error("cannot write " + path.string());
  std::atexit([] {
    for (const auto& [layout, zip] : zips) std::filesystem::remove(zip);
  });
  return path;
}

AmazonHistory read_files(const std::vector<ExportFile>& files) {
  const ExportRows rows = read_export(files, {std::string(DEFAULT_AMAZON_DOMAINS)});
  return convert_export_rows(rows, "Amazon.com").history;
}

AmazonHistory read_zip(const std::filesystem::path& zip) {
  return read_files(read_export_archive(zip));
}

double peak_resident_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024 / MEBIBYTE;
}

template <typename Read>
double peak_heap_mib(Read read) {
  bench_support::start_heap_count();
  { const AmazonHistory history = read(); }
  return static_cast<double>(bench_support::stop_heap_count()) / MEBIBYTE;
}

void report(benchmark::State& state, const AmazonHistory& history, double heap_mib) {
  state.counters["shipments"] = static_cast<double>(history.orders.size());
  state.counters["items"] = static_cast<double>(history.items.size());
  state.counters["refunds"] = static_cast<double>(history.refunds.size());
  state.counters["heap_peak_MiB"] = heap_mib;
  state.counters["peak_rss_MiB"] = peak_resident_mib();
}

ExportLayout layout_of(const benchmark::State& state) {
  return state.range(0) == 0 ? ExportLayout::current : ExportLayout::older;
}

void BM_ReadExportZip(benchmark::State& state) {
  const std::filesystem::path zip = zip_of(layout_of(state));
  AmazonHistory history;
  for (auto _ : state) history = read_zip(zip);
  report(state, history, peak_heap_mib([&] { return read_zip(zip); }));
}

void BM_ReadExportFiles(benchmark::State& state) {
  const std::vector<ExportFile>& files = files_of(layout_of(state));
  AmazonHistory history;
  for (auto _ : state) history = read_files(files);
  report(state, history, peak_heap_mib([&] { return read_files(files); }));
}

const auto min_of = [](const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
};

// Argument 0: the current layout; 1: the older one.
BENCHMARK(BM_ReadExportZip)
    ->ArgName("older")
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", min_of);
BENCHMARK(BM_ReadExportFiles)
    ->ArgName("older")
    ->DenseRange(0, 1)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", min_of);

}  // namespace
}  // namespace brellow

BENCHMARK_MAIN();
