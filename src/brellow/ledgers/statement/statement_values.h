#pragma once

// Money and dates as statement files write them, read exactly.

#include <optional>
#include <string>
#include <string_view>

#include "brellow/engine/base/calendar.h"
#include "brellow/engine/base/currency.h"
#include "brellow/engine/base/text.h"

namespace brellow {

// "-1,234.56", "$12.34", "-$5.00", "$-5.00", "+5", "(12.34)" (negative), "12,5" (a decimal
// comma when there is no point). None for anything else, and for more than six decimals
// (finer than a micro-dollar).
std::optional<MicroUsd> parse_statement_amount(std::string_view text);

// The amount in whole minor units of the run's currency (cents, pence, yen); none when it
// is not a whole number of them.
std::optional<long long> whole_cents(MicroUsd amount);
// "12.34", "-0.05" (with the run currency's decimals: "1235" for yen, "1.250" for dinars).
std::string cents_text(long long cents);

// A date layout such as "MM/DD/YYYY", "DD.MM.YY" or "YYYYMMDD": YYYY (four digits), YY
// (2000 onwards), MM or M and DD or D (one or two digits), anything else literally.
class DatePattern {
 public:
  // None when the pattern lacks a year, a month or a day.
  static std::optional<DatePattern> parse(std::string_view pattern);
  std::optional<Date> read(std::string_view text) const;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// The usual US and ISO forms: YYYY-MM-DD, YYYYMMDD, M/D/YYYY and M/D/YY (also with - or .
// between, and QIF's M/D'YY for 2000 onwards). None for anything else.
std::optional<Date> parse_usual_date(std::string_view text);

}  // namespace brellow
