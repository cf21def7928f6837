/*
 * Builds the text of an order-history CSV report from a header of column names and rows keyed by
 * column name. csv_field quotes single fields, and report_text joins them in column order with
 * CRLF line ends. The three column lists copy the real report headers.
 */
#pragma once

// Order-history report files with Amazon's real headers, for tests that read whole
// reports. A row names only the columns that matter; the others stay empty.

#include <map>
#include <string>
#include <vector>

#include "brellow/engine/amazon/report_columns.h"

namespace brellow::test_support {

using ReportRow = std::map<std::string, std::string>;

inline const std::vector<std::string> ITEMS_COLUMNS(report_columns::ITEMS_COLUMNS.begin(),
                                                    report_columns::ITEMS_COLUMNS.end());
inline const std::vector<std::string> ORDERS_COLUMNS(report_columns::ORDERS_COLUMNS.begin(),
                                                     report_columns::ORDERS_COLUMNS.end());
inline const std::vector<std::string> REFUNDS_COLUMNS(report_columns::REFUNDS_COLUMNS.begin(),
                                                      report_columns::REFUNDS_COLUMNS.end());

inline std::string csv_field(const std::string& text) {
  // Only a comma, double quote or newline forces quoting, and an inner quote is doubled; for
  // example a"b becomes "a""b".
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

inline std::string report_text(const std::vector<std::string>& columns,
                               const std::vector<ReportRow>& rows) {
  std::string text;
  const auto add_line = [&text, &columns](const auto& field_of) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) text += ',';
      text += csv_field(field_of(columns[i]));
    }
    text += "\r\n";
  };
  add_line([](const std::string& column) { return column; });
  for (const auto& row : rows) {
    add_line([&row](const std::string& column) {
      // A column the row does not name gives an empty field, and a row key that is not a column is
      // dropped; with columns A,B and row {B: x} the line is ,x.
      const auto found = row.find(column);
      return found == row.end() ? std::string() : found->second;
    });
  }
  return text;
}

}  // namespace brellow::test_support
