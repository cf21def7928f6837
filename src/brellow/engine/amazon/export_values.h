#pragma once

// The values in the cells of Amazon's data export ("Request Your Data"), read strictly:
// a form not listed here is no value at all, so that the reader can say which cell it
// could not read instead of guessing.

#include <optional>
#include <string_view>

#include "brellow/engine/base/calendar.h"
#include "brellow/engine/base/currency.h"

namespace brellow {

// The cell's text without surrounding blanks; none for an empty cell and for the
// placeholders "Not Available" and "Not Applicable", which the export writes anywhere a
// value is missing (compared without case).
std::optional<std::string_view> export_cell_value(std::string_view cell);

// Money as the export writes it: "12.89", "76.2", "3", "-5.00", "$14.52", "-$5", "$-5",
// "1,016.38", and any of these wrapped in apostrophes ("'-0.68'"). At most six decimals
// (whole micro-dollars) and nine digits of dollars; anything else is none.
std::optional<MicroUsd> parse_export_money(std::string_view text);

// An ISO-8601 moment in UTC ("2023-05-23T19:14:07Z", "2023-05-31T13:00:59.799Z") as the
// calendar date it fell on in the process's time zone; a bare date ("2023-05-23") is taken
// as it is. Anything else is none.
std::optional<Date> parse_export_date(std::string_view text);

// A whole number of digits, perhaps signed; anything else is none.
std::optional<int> parse_export_quantity(std::string_view text);

}  // namespace brellow
