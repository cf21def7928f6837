/*
 * Presents one CSV file of the export as a table. The constructor takes the first record as the
 * header, and columns are then found by name. next_row moves to each record, and the cell
 * accessors turn its cells into text, money, dates or quantities; any error names the file, the
 * line and the column. identity builds a key for the current row that does not depend on column
 * order, and RepeatFilter uses it to drop rows repeated across the files of one kind.
 */
#include "brellow/engine/amazon/export_table.h"

#include <fmt/format.h>

#include <algorithm>
#include <numeric>

#include "brellow/engine/amazon/export_values.h"
#include "brellow/engine/base/text.h"

namespace brellow {

ExportTable::ExportTable(const ExportFile& file, std::size_t file_index)
    : file_(file), file_index_(file_index), input_(file.contents), reader_(input_, file.path) {
  // An empty file leaves the header empty and yields no rows.
  if (!next_record()) return;
  for (const std::string_view name : reader_.fields()) header_.emplace_back(name);
}

std::optional<std::size_t> ExportTable::column(
    std::initializer_list<std::string_view> names) const {
  // Every name is tried exactly before any is tried without case. So for {"Original Quantity",
  // "Quantity"} and a header holding "original quantity" and "Quantity", the result is "Quantity".
  for (const std::string_view name : names) {
    const auto found = std::find(header_.begin(), header_.end(), name);
    if (found != header_.end()) return static_cast<std::size_t>(found - header_.begin());
  }
  for (const std::string_view name : names) {
    const std::string lower = to_lower_ascii(name);
    const auto found = std::find_if(header_.begin(), header_.end(), [&](const std::string& h) {
      return to_lower_ascii(h) == lower;
    });
    if (found != header_.end()) return static_cast<std::size_t>(found - header_.begin());
  }
  return std::nullopt;
}

std::size_t ExportTable::required_column(std::initializer_list<std::string_view> names) const {
  if (const auto found = column(names)) return *found;
  // The message names every accepted heading, joined by " or ".
  std::string wanted = quoted_cell(*names.begin());
  for (auto name = names.begin() + 1; name != names.end(); ++name) {
    wanted += " or " + quoted_cell(*name);
  }
  throw ReportFormatError(fmt::format(
      "{}: the column {} is missing. Is this file from Amazon's data export (\"Request Your "
      "Data\", Your Orders)?",
      file_.path, wanted));
}

bool ExportTable::next_row() {
  if (!next_record()) return false;
  // A row with more fields than the header is an error; shorter rows are allowed, and their
  // missing cells read as empty.
  if (reader_.fields().size() > header_.size()) {
    throw ReportFormatError(fmt::format("{}, line {}: {} fields where the header has {} columns",
                                        file_.path, reader_.line_number(), reader_.fields().size(),
                                        header_.size()));
  }
  return true;
}

std::string_view ExportTable::cell(std::size_t column) const {
  const auto fields = reader_.fields();
  return column < fields.size() ? fields[column] : std::string_view();
}

std::string_view ExportTable::cell(std::optional<std::size_t> column) const {
  return column ? cell(*column) : std::string_view();
}

std::optional<std::string_view> ExportTable::value(std::optional<std::size_t> column) const {
  return export_cell_value(cell(column));
}

std::string ExportTable::text(std::optional<std::size_t> column) const {
  return std::string(value(column).value_or(""));
}

std::string ExportTable::required_text(std::size_t column) const {
  const auto found = value(column);
  if (!found) throw problem(column, "is empty");
  return std::string(*found);
}

namespace {

// The cell as `parse` reads it; none for an empty cell; a cell it cannot read is an error
// saying what the cell should hold.
template <typename Parse>
auto parsed_cell(const ExportTable& table, std::optional<std::size_t> column, Parse parse,
                 std::string_view expected) -> decltype(parse(std::string_view())) {
  const auto found = table.value(column);
  if (!found) return std::nullopt;
  auto parsed = parse(*found);
  if (!parsed) {
    // A value is found only in a present column, so *column is set here.
    throw table.problem(*column,
                        fmt::format("holds {}, which is not {}", quoted_cell(*found), expected));
  }
  return parsed;
}

}  // namespace

std::optional<MicroUsd> ExportTable::optional_money(std::optional<std::size_t> column) const {
  return parsed_cell(*this, column, parse_export_money, "an amount of money");
}

MicroUsd ExportTable::money(std::optional<std::size_t> column) const {
  // An empty cell reads as zero; callers needing to tell empty from zero use optional_money.
  return optional_money(column).value_or(0);
}

std::optional<Date> ExportTable::optional_date(std::optional<std::size_t> column) const {
  return parsed_cell(*this, column, parse_export_date, "a date like 2023-05-23T19:14:07Z");
}

Date ExportTable::date(std::size_t column) const {
  const auto found = optional_date(column);
  if (!found) throw problem(column, "is empty");
  return *found;
}

std::optional<int> ExportTable::optional_quantity(std::optional<std::size_t> column) const {
  return parsed_cell(*this, column, parse_export_quantity, "a whole number");
}

std::string ExportTable::identity() const {
  // Built on the first call only. Sorting columns by heading gives the same key to the same row in
  // files whose columns come in a different order, and the heading signature keeps files with
  // different columns from ever matching.
  if (sorted_columns_.empty()) {
    sorted_columns_.resize(header_.size());
    std::iota(sorted_columns_.begin(), sorted_columns_.end(), std::size_t{0});
    std::stable_sort(sorted_columns_.begin(), sorted_columns_.end(),
                     [this](std::size_t a, std::size_t b) { return header_[a] < header_[b]; });
    for (const std::size_t column : sorted_columns_) signature_ += header_[column] + '\x1f';
  }
  std::string key = signature_;
  // \x1e separates the headings from the cells, and \x1f ends each name and each cell.
  key += '\x1e';
  for (const std::size_t column : sorted_columns_) {
    key += cell(column);
    key += '\x1f';
  }
  return key;
}

ReportFormatError ExportTable::problem(std::size_t column, std::string_view what) const {
  return ReportFormatError(fmt::format("{}, line {}: \"{}\" {}", file_.path, reader_.line_number(),
                                       header_[column], what));
}

// Text that is not UTF-8 is a fault of the file, like any other the person is told of.
bool ExportTable::next_record() {
  try {
    return reader_.read_record();
  } catch (const ReportReadError& failure) {
    throw ReportFormatError(failure.what());
  }
}

bool RepeatFilter::is_repeat(const ExportTable& table) {
  // Example: file A holds row X twice; both are kept, and most becomes 2. File B holds X three
  // times: its first two are repeats (1 and 2 are at most 2), and its third is kept, raising most
  // to 3. Identical rows within one file thus stay distinct.
  if (!active_) return false;
  Seen& seen = seen_[table.identity()];
  if (seen.file != file_) {
    seen.file = file_;
    seen.in_file = 0;
  }
  if (++seen.in_file <= seen.most) return true;
  seen.most = seen.in_file;
  return false;
}

}  // namespace brellow
