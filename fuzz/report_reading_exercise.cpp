/*
 * Reads fuzz bytes with the CSV dialect reader three times, then as a report file of a kind picked
 * by the first byte. A reading with the default block size and one with a small block size must
 * produce equal records, line numbers and error text, which tests records split across buffer
 * refills. A third reading skips fields and must find the same lines and error. The text is then
 * written to a single scratch file per process and parsed as items, orders or refunds. Only the
 * two report error types are caught; anything else escapes.
 */
#include "report_reading_exercise.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "brellow/engine/amazon/amazon_report.h"
#include "brellow/engine/amazon/csv_reader.h"
#include "brellow/engine/amazon/report_columns.h"

namespace brellow {
namespace {

// No header, then each report's real one.
const std::array<std::string, 4> HEADER_LINES = {
    "", report_columns::header_line(report_columns::ITEMS_COLUMNS, "\n"),
    report_columns::header_line(report_columns::ORDERS_COLUMNS, "\n"),
    report_columns::header_line(report_columns::REFUNDS_COLUMNS, "\n")};

void check(bool holds, const char* invariant) {
  if (holds) return;
  std::fprintf(stderr, "broken invariant: %s\n", invariant);
  std::abort();
}

// One reading's whole result, compared as a unit: the fields of each record, the reader's line
// number after each record, and the error text, empty when there is none.
struct DialectOutcome {
  std::vector<std::vector<std::string>> records;
  std::vector<std::size_t> lines;
  std::string error;

  bool operator==(const DialectOutcome&) const = default;
};

// Runs step and turns the two expected error types into text tagged with their kind, so outcomes
// compare as strings. It returns empty on success and lets any other exception through.
template <typename Step>
std::string report_error_of(Step step) {
  try {
    step();
  } catch (const ReportFormatError& error) {
    return std::string("format: ") + error.what();
  } catch (const ReportReadError& error) {
    return std::string("read: ") + error.what();
  }
  return {};
}

DialectOutcome read_dialect(const std::string& text, std::size_t block_size, bool keep_fields) {
  std::istringstream input(text);
  CsvReader reader(input, "fuzz.csv", block_size);
  DialectOutcome outcome;
  outcome.error = report_error_of([&] {
    // A skipping reading stores no fields, so it is compared only on its lines and its error.
    while (keep_fields ? reader.read_record() : reader.skip_record()) {
      if (keep_fields) outcome.records.emplace_back(reader.fields().begin(), reader.fields().end());
      outcome.lines.push_back(reader.line_number());
    }
  });
  return outcome;
}

// The report file every input is written to, removed when the process ends.
struct ScratchFile {
  // The process id keeps parallel fuzzing processes from writing to the same file.
  std::string path = (std::filesystem::temp_directory_path() /
                      ("brellow-fuzz-" + std::to_string(::getpid()) + ".csv"))
                         .string();
  ~ScratchFile() { std::filesystem::remove(path); }
};

const std::string& scratch_path() {
  // The function-local static is built on first use and destroyed at exit, and its destructor
  // removes the file.
  static const ScratchFile file;
  return file.path;
}

template <typename Parse>
void parse_report_file(const std::string& path, Parse parse) {
  report_error_of([&] {
    const ReportStream report = ReportStream::open(path);
    const std::size_t counted = num_lines_csv(report);
    const std::size_t built = parse(report, no_progress_factory).size();
    // A parser may build nothing, but if it builds any records their count must equal the CSV
    // record count.
    check(built == 0 || built == counted, "every counted record is built");
  });
}

}  // namespace

void exercise_report_reading(std::string_view data) {
  if (data.empty()) return;
  const auto steering = static_cast<unsigned char>(data.front());
  // Block sizes run from 1 to 7; steering 0x2B (43) gives 1 + 43 % 7 = 2.
  const std::size_t small_block = 1 + steering % 7;
  const unsigned header = (steering >> 4) % 4;
  // 0x2B gives header (43 >> 4) % 4 = 2, the orders header, so it is parsed as orders. 0x05 gives
  // no header and kind 1 + 0 % 3 = 1, items.
  const unsigned report_kind = header != 0 ? header : 1 + (steering >> 6) % 3;
  const std::string text = std::string(HEADER_LINES[header]) + std::string(data.substr(1));

  const DialectOutcome whole = read_dialect(text, CsvReader::DEFAULT_BLOCK_SIZE, true);
  check(read_dialect(text, small_block, true) == whole, "the block size changes nothing");
  const DialectOutcome counted = read_dialect(text, small_block, false);
  check(counted.lines == whole.lines && counted.error == whole.error,
        "skipping finds the records that reading finds");

  // Truncates the one scratch file, so each input replaces the previous one.
  std::ofstream(scratch_path(), std::ios::binary | std::ios::trunc) << text;
  switch (report_kind) {
    case 1:
      return parse_report_file(scratch_path(), parse_items_csv);
    case 2:
      return parse_report_file(scratch_path(), parse_orders_csv);
    default:
      return parse_report_file(scratch_path(), parse_refunds_csv);
  }
}

}  // namespace brellow
