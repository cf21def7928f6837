#pragma once

// Calendar dates. The engine never reads the real clock: callers pass "today" in.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace brellow {

using Date = std::chrono::year_month_day;

// "2024-03-07".
std::string to_iso_string(const Date& date);
// "2024-03-07", or "None" when there is no date.
std::string to_iso_string_or_none(const std::optional<Date>& date);

// A four-digit year, a month and a day of one or two digits, joined by hyphens
// ("2024-3-7", "2024-03-07"); none for anything else or a day the calendar lacks.
std::optional<Date> parse_iso_date(std::string_view text);

// Whole days from a to b (negative when b is earlier).
int days_between(const Date& a, const Date& b);
Date add_days(const Date& date, int days);

// The local calendar date now. Only the program's edges call this.
Date local_today();

}  // namespace brellow
