/*
 * Reads the export's cell text into money, dates and quantities through small take helpers, each
 * of which consumes a prefix of a string_view only when it matches and returns none otherwise. A
 * public parser succeeds only when its chain of takes uses up the whole trimmed text. Money is
 * built in whole integer micro-dollars before it becomes a MicroUsd. A UTC timestamp becomes a
 * calendar date in the process's time zone through localtime_r.
 */
#include "brellow/engine/amazon/export_values.h"

#include <charconv>
#include <cstdint>
#include <ctime>

#include "brellow/engine/base/text.h"

namespace brellow {
namespace {

// The largest accepted amount, 999,999,999.999999, is 999,999,999,999,999 micro-dollars, which is
// below 2^53.
constexpr int MAX_DOLLAR_DIGITS = 9;  // keeps every amount exact in a double
constexpr int MAX_DECIMALS = 6;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool take(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

// Dollar digits, in groups of three after the first when commas separate them.
std::optional<std::int64_t> take_dollars(std::string_view& text) {
  std::int64_t dollars = 0;
  int digits = 0;
  int group = 0;  // digits since the last comma
  bool grouped = false;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ',') {
      // A comma needs digits before it. The first group may have one to three digits and every
      // later group exactly three, so "1234,567" fails at the comma and "10,16" fails at the end.
      if (digits == 0 || (grouped && group != 3) || (!grouped && group > 3)) return std::nullopt;
      grouped = true;
      group = 0;
      continue;
    }
    // Stops at the first character that is neither a digit nor a comma, such as '.', and leaves it
    // for the caller.
    if (!is_digit(c)) break;
    // Only digits count toward the limit, not commas.
    if (++digits > MAX_DOLLAR_DIGITS) return std::nullopt;
    ++group;
    dollars = dollars * 10 + (c - '0');
  }
  if (digits == 0 || (grouped && group != 3)) return std::nullopt;
  text.remove_prefix(i);
  return dollars;
}

// The fraction after a decimal point, in micro-dollars.
std::optional<std::int64_t> take_fraction(std::string_view& text) {
  // With no point the fraction is zero. A point must be followed by one to six digits.
  if (!take(text, '.')) return 0;
  std::int64_t micro = 0;
  int decimals = 0;
  while (!text.empty() && is_digit(text.front())) {
    if (++decimals > MAX_DECIMALS) return std::nullopt;
    micro = micro * 10 + (text.front() - '0');
    text.remove_prefix(1);
  }
  if (decimals == 0) return std::nullopt;
  // Pads to six places, so ".2" gives 200000 and ".89" gives 890000.
  for (; decimals < MAX_DECIMALS; ++decimals) micro *= 10;
  return micro;
}

// Exactly count digits, or none with text left untouched.
std::optional<int> take_digits(std::string_view& text, std::size_t count) {
  if (text.size() < count) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!is_digit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  text.remove_prefix(count);
  return value;
}

std::optional<Date> take_calendar_date(std::string_view& text) {
  const auto year = take_digits(text, 4);
  if (!year || !take(text, '-')) return std::nullopt;
  const auto month = take_digits(text, 2);
  if (!month || !take(text, '-')) return std::nullopt;
  const auto day = take_digits(text, 2);
  if (!day) return std::nullopt;
  const Date date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                  std::chrono::day(static_cast<unsigned>(*day))};
  // Rejects impossible dates such as 2023-02-30 or month 00.
  if (!date.ok()) return std::nullopt;
  return date;
}

struct TimeOfDay {
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// "HH:MM:SS", optionally with a fraction of a second, then "Z".
std::optional<TimeOfDay> take_utc_time(std::string_view& text) {
  const auto hour = take_digits(text, 2);
  if (!hour || !take(text, ':')) return std::nullopt;
  const auto minute = take_digits(text, 2);
  if (!minute || !take(text, ':')) return std::nullopt;
  const auto second = take_digits(text, 2);
  // Allows second 60 (a leap second); the arithmetic below carries it into the next minute.
  if (!second || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  // Fraction digits of any length are accepted and dropped.
  if (take(text, '.')) {
    std::size_t digits = 0;
    while (digits < text.size() && is_digit(text[digits])) ++digits;
    if (digits == 0) return std::nullopt;
    text.remove_prefix(digits);
  }
  if (!take(text, 'Z')) return std::nullopt;
  return TimeOfDay{*hour, *minute, *second};
}

// Seconds since the epoch, converted to the local broken-down time. For example,
// 2023-05-24T02:00:00Z in a zone seven hours behind UTC gives 2023-05-23.
Date local_date_of(const Date& utc_date, const TimeOfDay& time) {
  const auto days = std::chrono::sys_days(utc_date).time_since_epoch().count();
  const std::time_t moment =
      static_cast<std::time_t>(days) * 86400 + time.hour * 3600 + time.minute * 60 + time.second;
  std::tm local{};
  localtime_r(&moment, &local);
  return Date(std::chrono::year(local.tm_year + 1900),
              std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
              std::chrono::day(static_cast<unsigned>(local.tm_mday)));
}

}  // namespace

std::optional<std::string_view> export_cell_value(std::string_view cell) {
  const std::string_view text = trim(cell);
  if (text.empty()) return std::nullopt;
  // The two placeholders are 13 and 14 characters long, so other cells are never lowercased.
  if (text.size() == 13 || text.size() == 14) {
    const std::string lower = to_lower_ascii(text);
    if (lower == "not available" || lower == "not applicable") return std::nullopt;
  }
  return text;
}

std::optional<MicroUsd> parse_export_money(std::string_view text) {
  text = trim(text);
  // Only one pair of apostrophes is removed, and the inside is trimmed again.
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') {
    text = trim(text.substr(1, text.size() - 2));
  }
  bool negative = take(text, '-');
  const bool dollar_sign = take(text, '$');
  // The minus may come before or after the dollar sign but not both: "-$-5" leaves a '-' that
  // take_dollars rejects.
  if (dollar_sign && !negative) negative = take(text, '-');
  const auto dollars = take_dollars(text);
  if (!dollars) return std::nullopt;
  const auto micro = take_fraction(text);
  // Any trailing text, such as a currency code, makes the whole amount none.
  if (!micro || !text.empty()) return std::nullopt;
  // For example, "1,016.38" gives 1016 * 1,000,000 + 380,000 = 1,016,380,000.
  const std::int64_t amount = *dollars * 1'000'000 + *micro;
  // "-0.00" comes out as 0.0, not -0.0.
  if (amount == 0) return 0.0;  // no negative zero
  return static_cast<MicroUsd>(negative ? -amount : amount);
}

std::optional<Date> parse_export_date(std::string_view text) {
  text = trim(text);
  const auto date = take_calendar_date(text);
  if (!date) return std::nullopt;
  if (text.empty()) return date;
  if (!take(text, 'T')) return std::nullopt;
  const auto time = take_utc_time(text);
  if (!time || !text.empty()) return std::nullopt;
  return local_date_of(*date, *time);
}

std::optional<int> parse_export_quantity(std::string_view text) {
  text = trim(text);
  // from_chars accepts no plus sign. Overflow of int and any leftover character both give none.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace brellow
