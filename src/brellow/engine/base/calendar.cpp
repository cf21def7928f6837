/*
 * Converts between Date and text and does day arithmetic. Formatting pads to "YYYY-MM-DD". Parsing
 * splits on the first two hyphens, checks each part with digit_run, and rejects dates the calendar
 * lacks. Day arithmetic goes through sys_days, so the chrono library handles month and year
 * lengths.
 */
#include "brellow/engine/base/calendar.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>

#include <fmt/format.h>

namespace brellow {
namespace {

// The number that `text` spells when it is a run of min_digits to max_digits digits.
std::optional<unsigned> digit_run(std::string_view text, std::size_t min_digits,
                                  std::size_t max_digits) {
  // Only an all-digit run within the length bounds reaches from_chars, so it reads the whole text.
  // Empty text passes the digit check but fails any min_digits of 1 or more.
  const bool all_digits =
      std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
  if (!all_digits || text.size() < min_digits || text.size() > max_digits) return std::nullopt;
  unsigned number = 0;
  std::from_chars(text.data(), text.data() + text.size(), number);
  return number;
}

}  // namespace

std::string to_iso_string(const Date& date) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
}

std::string to_iso_string_or_none(const std::optional<Date>& date) {
  return date ? to_iso_string(*date) : "None";
}

int days_between(const Date& a, const Date& b) {
  // Example: a = 2024-02-28 and b = 2024-03-01 give 2, counting the leap day.
  return static_cast<int>((std::chrono::sys_days(b) - std::chrono::sys_days(a)).count());
}

Date add_days(const Date& date, int days) {
  return Date(std::chrono::sys_days(date) + std::chrono::days(days));
}

Date local_today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r is the POSIX reentrant form; tm_year counts from 1900 and tm_mon from 0.
  localtime_r(&now, &local);
  return Date(std::chrono::year(local.tm_year + 1900), std::chrono::month(local.tm_mon + 1),
              std::chrono::day(local.tm_mday));
}

std::optional<Date> parse_iso_date(std::string_view text) {
  const auto first_hyphen = text.find('-');
  if (first_hyphen == std::string_view::npos) return std::nullopt;
  // Everything after the second hyphen is the day, so "2024-03-07-1" fails on "07-1".
  const auto second_hyphen = text.find('-', first_hyphen + 1);
  if (second_hyphen == std::string_view::npos) return std::nullopt;
  const auto year = digit_run(text.substr(0, first_hyphen), 4, 4);
  const auto month =
      digit_run(text.substr(first_hyphen + 1, second_hyphen - first_hyphen - 1), 1, 2);
  const auto day = digit_run(text.substr(second_hyphen + 1), 1, 2);
  if (!year || !month || !day) return std::nullopt;
  const Date date{std::chrono::year(static_cast<int>(*year)), std::chrono::month(*month),
                  std::chrono::day(*day)};
  // ok() rejects month 13, day 0 and "2023-02-29", all of which digit_run lets through.
  if (!date.ok()) return std::nullopt;
  return date;
}

}  // namespace brellow
