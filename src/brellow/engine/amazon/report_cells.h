#pragma once

// The cells of Amazon's order-history reports: which columns hold money, dates and
// quantities, how each is read ("M/D/YYYY" dates, "$1,234.56" amounts, whole quantities),
// and one record's fields turned into typed cells.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brellow/engine/base/calendar.h"
#include "brellow/engine/base/currency.h"

namespace brellow {

// The most units one report line may hold; more is a ReportFormatError naming the record.
inline constexpr int MAX_QUANTITY_PER_LINE = 10'000;

// "M/D/YYYY" or "M/D/YY" (00-68 are 2000-2068, 69-99 are 1969-1999), month and day in one
// or two digits. Empty or missing text is no date; anything else is a ReportReadError.
std::optional<Date> parse_amazon_date(std::optional<std::string_view> text);

// The key a column is kept under: lower case, blanks and slashes as underscores
// ("ASIN/ISBN" -> asin_isbn).
std::string normalize_report_key(std::string_view header);

// How the cells of one column are converted, decided once from the header.
struct ReportColumn {
  enum class Kind { text, money, date, quantity };

  std::string header;
  std::string key;  // normalised; "Carrier Name & Tracking Number" is kept as tracking
  Kind kind = Kind::text;
  bool shadowed = false;  // a later column has the same key and is the one kept
};

std::vector<ReportColumn> describe_report_columns(std::span<const std::string_view> header);

// One cell of a converted row. Only the member matching its column's kind is set.
struct ReportCell {
  std::string_view text;
  MicroUsd money = 0;
  std::optional<Date> date;
  int quantity = 0;
};

// Converts one record's fields by their columns into row, which is reused between
// records. The row gets one cell per field: the columns past the end of a short record
// are missing, and read as money 0, no date, no text and no quantity. A record with more
// fields than columns is a ReportFormatError; an unreadable date or a quantity that is not
// a whole number is a ReportReadError.
void normalize_report_row(std::span<const ReportColumn> columns,
                          std::span<const std::string_view> fields, std::vector<ReportCell>& row);

}  // namespace brellow
