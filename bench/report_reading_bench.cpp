// Speed and memory of reading Amazon's Items report: the dialect reader alone, building
// Item records (money and date conversion included), and the whole two-pass reading.
//
// Reports are generated (deterministically) into the temp folder once per run.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "brellow/engine/amazon/amazon_report.h"
#include "brellow/engine/amazon/csv_reader.h"
#include "brellow/engine/amazon/report_columns.h"

namespace brellow {
namespace {

// The same row count is used by the three single-size benchmarks, so they all share one generated
// file.
constexpr std::size_t BENCHMARK_ROWS = 200'000;

const std::string ITEMS_HEADER = report_columns::header_line(report_columns::ITEMS_COLUMNS);

// Titles holding a comma or doubled quotes get quoted by item_row, so the reader also meets quoted
// fields with escaped quotes.
constexpr std::array<std::string_view, 8> TITLES = {
    "Ballpoint Pens, Blue, 12 Count",
    "USB-C to USB-A Cable 6ft",
    "Stainless Steel Water Bottle 32 oz \"\"Wide Mouth\"\"",
    "Organic Green Tea, 100 Tea Bags",
    "Wireless Mouse",
    "Paperback: The Art of Computer Programming, Vol. 1",
    "LED Desk Lamp with USB Charging Port",
    "AAA Batteries (24 Count)",
};
constexpr std::array<std::string_view, 4> CATEGORIES = {"OFFICE_PRODUCTS", "ELECTRONICS", "KITCHEN",
                                                        "ABIS_BOOK"};
// "Shipped" appears twice, so about two rows in three are shipped and one is cancelled.
constexpr std::array<std::string_view, 3> STATUSES = {"Shipped", "Shipped", "Cancelled"};

// Deterministic pseudo-random numbers (a linear congruential generator).
class Numbers {
 public:
  // The state advances with 64-bit wraparound, and only the high bits from bit 33 up are kept.
  // bound must not be zero.
  std::uint64_t next(std::uint64_t bound) {
    state_ = state_ * 6364136223846793005u + 1442695040888963407u;
    return (state_ >> 33) % bound;
  }

 private:
  // The fixed seed makes every report of a given size identical, and a shorter report is the start
  // of a longer one.
  std::uint64_t state_ = 2021;
};

// At $1,000.00 or more the text gains a thousands comma, so it is quoted. For example, 123456
// cents gives "$1,234.56" and 99999 gives $999.99. Only one separator is written, which covers the
// amounts item_row produces.
std::string money(std::uint64_t cents) {
  const std::string text = fmt::format("{}.{:02}", cents / 100, cents % 100);
  if (cents < 100'000) return "$" + text;
  return fmt::format("\"${},{:03}.{:02}\"", cents / 100'000, cents / 100 % 1000, cents % 100);
}

// Days stop at 28 so every month gives a valid date. The price is 199 to 150,198 cents, and the
// tax is 8% truncated: a subtotal of 1999 gives 159. Every call draws from the same generator, so
// adding or moving a draw changes all later rows.
std::string item_row(Numbers& numbers) {
  const auto month = 1 + numbers.next(12);
  const auto day = 1 + numbers.next(28);
  const auto year = 2015 + numbers.next(8);
  const auto quantity = 1 + numbers.next(3);
  const auto price = 199 + numbers.next(150'000);
  const auto subtotal = price * quantity;
  const auto tax = subtotal * 8 / 100;
  const auto title = TITLES[numbers.next(TITLES.size())];
  const bool needs_quotes = title.find_first_of(",\"") != std::string_view::npos;
  return fmt::format(
      "{:02}/{:02}/{},112-{:07}-{:07},{}{}{},{},B0{:08},{},Amazon.com,,new,Amazon.com Services "
      "LLC,,{},{},{},Visa - 1234,,,jo@example.com,{:02}/{:02}/{},Jo Doe,1 Main St,Apt "
      "{},Springfield,IL,62701,{},AMZN_US(TBA{:012}),{},{},{},,,,Jo Doe,USD,\r\n",
      month, day, year, numbers.next(10'000'000), numbers.next(10'000'000),
      needs_quotes ? "\"" : "", title, needs_quotes ? "\"" : "",
      CATEGORIES[numbers.next(CATEGORIES.size())], numbers.next(100'000'000),
      43211503 + numbers.next(1000), money(price * 11 / 10), money(price), quantity, month, day,
      year, 1 + numbers.next(40), STATUSES[numbers.next(STATUSES.size())],
      numbers.next(1'000'000'000'000), money(subtotal), money(tax), money(subtotal + tax));
}

// An Items report of the given number of rows, written once and removed at exit.
class GeneratedReport {
 public:
  // The process id and the row count in the name keep concurrent runs and different sizes from
  // sharing a file. Binary mode keeps each row's \r\n as written.
  explicit GeneratedReport(std::size_t rows)
      : path_((std::filesystem::temp_directory_path() /
               fmt::format("brellow-bench-items-{}-{}.csv", ::getpid(), rows))
                  .string()) {
    std::ofstream out(path_, std::ios::binary);
    out << ITEMS_HEADER;
    Numbers numbers;
    for (std::size_t i = 0; i < rows; ++i) out << item_row(numbers);
  }
  // The reports live in report_of_rows's static map, so the files are removed at process exit.
  ~GeneratedReport() { std::filesystem::remove(path_); }

  const std::string& path() const { return path_; }
  std::int64_t bytes() const {
    return static_cast<std::int64_t>(std::filesystem::file_size(path_));
  }

 private:
  std::string path_;
};

// A report is generated the first time its row count is asked for and reused after that. Every
// benchmark calls this before its timed loop, so generation is never timed.
const GeneratedReport& report_of_rows(std::size_t rows) {
  static std::map<std::size_t, std::unique_ptr<GeneratedReport>> reports;
  auto& report = reports[rows];
  if (!report) report = std::make_unique<GeneratedReport>(rows);
  return *report;
}

// The byte rate is iterations times the file size. rows/s is a rate counter, so the library
// divides the total rows by the elapsed time: for example, 3 iterations of 200,000 rows in 1.5 s
// give 400,000 rows/s.
void count_throughput(benchmark::State& state, const GeneratedReport& report, std::size_t rows) {
  state.SetBytesProcessed(state.iterations() * report.bytes());
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations() * rows),
                                                benchmark::Counter::kIsRate);
}

void BM_DialectReader(benchmark::State& state) {
  const GeneratedReport& report = report_of_rows(BENCHMARK_ROWS);
  for (auto _ : state) {
    std::ifstream input(report.path(), std::ios::binary);
    CsvReader reader(input, report.path());
    std::size_t fields = 0;
    while (reader.read_record()) fields += reader.fields().size();
    benchmark::DoNotOptimize(fields);
  }
  count_throughput(state, report, BENCHMARK_ROWS);
}
BENCHMARK(BM_DialectReader)->Unit(benchmark::kMillisecond);

// One pass that builds every record and lets it go.
void BM_BuildItemRecords(benchmark::State& state) {
  const GeneratedReport& report = report_of_rows(BENCHMARK_ROWS);
  for (auto _ : state) {
    std::ifstream input(report.path(), std::ios::binary);
    MicroUsd total = 0;
    // Each record is read for its total and then dropped, so only one record is alive at a time.
    read_report_records<Item>(input, report.path(),
                              [&](ItemPtr item) { total += item->item_total; });
    benchmark::DoNotOptimize(total);
  }
  count_throughput(state, report, BENCHMARK_ROWS);
}
BENCHMARK(BM_BuildItemRecords)->Unit(benchmark::kMillisecond);

// This reads the Linux status file. stoll skips the spaces after "VmRSS:" and stops at the kB
// unit. The function returns -1 if the line is missing.
std::int64_t resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  }
  return -1;
}

// As a run reads: count, test for emptiness, build and keep every record. Also tells how
// much memory the kept records take.
void BM_ParseItemsReport(benchmark::State& state) {
  const GeneratedReport& report = report_of_rows(BENCHMARK_ROWS);
  std::int64_t records_kib = 0;
  for (auto _ : state) {
    const std::int64_t before = resident_kib();
    const auto items = parse_items_csv(ReportStream::open(report.path()));
    // The difference in resident size stands for the memory of the kept items, plus anything else
    // the parse left resident. Only the last iteration's figure is reported.
    records_kib = resident_kib() - before;
    benchmark::DoNotOptimize(items.data());
  }
  count_throughput(state, report, BENCHMARK_ROWS);
  state.counters["file_MiB"] = static_cast<double>(report.bytes()) / (1 << 20);
  state.counters["records_MiB"] = static_cast<double>(records_kib) / 1024;
}
BENCHMARK(BM_ParseItemsReport)->Unit(benchmark::kMillisecond);

// Growth of resident memory while the dialect reader goes through reports of growing
// size: it stays flat when reading streams.
void BM_DialectReaderMemory(benchmark::State& state) {
  const auto rows = static_cast<std::size_t>(state.range(0));
  const GeneratedReport& report = report_of_rows(rows);
  std::int64_t growth_kib = 0;
  for (auto _ : state) {
    const std::int64_t before = resident_kib();
    std::ifstream input(report.path(), std::ios::binary);
    CsvReader reader(input, report.path());
    for (std::size_t record = 0; reader.read_record(); ++record) {
      // Resident size is sampled every 4,096 records, and the largest growth seen is kept. A
      // single iteration per size is enough, since growth is measured within it.
      if (record % 4096 == 0) growth_kib = std::max(growth_kib, resident_kib() - before);
    }
  }
  count_throughput(state, report, rows);
  state.counters["file_MiB"] = static_cast<double>(report.bytes()) / (1 << 20);
  state.counters["rss_growth_KiB"] = static_cast<double>(growth_kib);
}
BENCHMARK(BM_DialectReaderMemory)
    ->Arg(BENCHMARK_ROWS)
    ->Arg(10 * BENCHMARK_ROWS)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace brellow

BENCHMARK_MAIN();
