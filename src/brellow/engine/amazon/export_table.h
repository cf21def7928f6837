#pragma once

// One CSV file of Amazon's data export read as a table: its header, its columns found by
// name, and its rows one at a time with their cells read as text, money, dates and
// quantities. A cell that cannot be read is a ReportFormatError naming file, line and
// column.

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brellow/engine/amazon/bytes_input.h"
#include "brellow/engine/amazon/csv_reader.h"
#include "brellow/engine/amazon/export_reader.h"
#include "brellow/engine/amazon/report_errors.h"
#include "brellow/engine/base/calendar.h"
#include "brellow/engine/base/currency.h"

namespace brellow {

class ExportTable {
 public:
  // Reads the header; a file without one has no rows.
  ExportTable(const ExportFile& file, std::size_t file_index);

  const std::string& path() const { return file_.path; }
  bool has_header() const { return !header_.empty(); }

  // The first of the names the header has (exact text first, then without case).
  std::optional<std::size_t> column(std::initializer_list<std::string_view> names) const;
  // The same, a ReportFormatError when the header has none of them.
  std::size_t required_column(std::initializer_list<std::string_view> names) const;

  // Moves to the next row; false after the last.
  bool next_row();
  ExportPlace place() const { return {file_index_, reader_.line_number()}; }

  // The cell of the current row as written, empty past the end of a short row.
  std::string_view cell(std::size_t column) const;
  std::string_view cell(std::optional<std::size_t> column) const;

  // The cell's value: none for an empty cell, a placeholder or a column the file lacks.
  std::optional<std::string_view> value(std::optional<std::size_t> column) const;
  std::string text(std::optional<std::size_t> column) const;
  std::string required_text(std::size_t column) const;

  // A missing amount is none (or 0); one in no known form is an error.
  std::optional<MicroUsd> optional_money(std::optional<std::size_t> column) const;
  MicroUsd money(std::optional<std::size_t> column) const;

  std::optional<Date> optional_date(std::optional<std::size_t> column) const;
  Date date(std::size_t column) const;

  std::optional<int> optional_quantity(std::optional<std::size_t> column) const;

  // The row's cells in the order of their column names, with the header's names: equal
  // for two rows exactly when they hold the same values under the same columns.
  std::string identity() const;

  ReportFormatError problem(std::size_t column, std::string_view what) const;

 private:
  bool next_record();

  const ExportFile& file_;
  std::size_t file_index_;
  BytesInput input_;
  CsvReader reader_;
  std::vector<std::string> header_;
  mutable std::vector<std::size_t> sorted_columns_;
  mutable std::string signature_;
};

// Rows repeated in another file of the same kind count once: a row is kept as often as the
// file that holds it most often holds it. Rows repeated within one file are all kept.
class RepeatFilter {
 public:
  explicit RepeatFilter(bool active) : active_(active) {}

  void start_file() { ++file_; }
  bool is_repeat(const ExportTable& table);

 private:
  struct Seen {
    int file = -1;
    int in_file = 0;
    int most = 0;  // in any one file so far
  };

  bool active_;
  int file_ = -1;
  std::unordered_map<std::string, Seen> seen_;
};

}  // namespace brellow
