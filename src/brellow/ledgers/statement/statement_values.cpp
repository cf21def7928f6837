/*
 * Parses money and dates the way statement files write them, and formats whole minor units back as
 * text. Amounts become exact micro-dollar integers, with no floating point: parentheses, signs and
 * a dollar sign are stripped, then the whole and fractional digits are split. Dates are read
 * either against a layout pattern, which DatePattern walks token by token, or by trying the usual
 * ISO and US forms. Both paths end in the same range and calendar check. Every failure is an empty
 * optional rather than an exception.
 */
#include "brellow/ledgers/statement/statement_values.h"
#include "brellow/engine/base/text.h"

#include <fmt/format.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <vector>

namespace brellow {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// A run of digits as a number; none when empty, not all digits or too long.
std::optional<long long> digits_value(std::string_view text, std::size_t max_digits = 15) {
  if (text.empty() || text.size() > max_digits) return std::nullopt;
  long long value = 0;
  for (const char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::optional<Date> valid_date(long long year, long long month, long long day) {
  const Date date{std::chrono::year(static_cast<int>(year)),
                  std::chrono::month(static_cast<unsigned>(month)),
                  std::chrono::day(static_cast<unsigned>(day))};
  // Years outside 1900 to 2999 are refused, and ok() refuses days the month lacks, such as
  // 2023-02-29.
  if (year < 1900 || year > 2999 || !date.ok()) return std::nullopt;
  return date;
}

// The magnitude "1,234.56" as micro-dollars; thousands separators only in the whole part.
std::optional<long long> unsigned_micro(std::string_view text) {
  constexpr auto npos = std::string_view::npos;
  std::size_t point = text.find('.');
  if (point == npos) {
    // "12,5" or "12,50": a decimal comma; "1,234" keeps its thousands separator.
    const std::size_t comma = text.rfind(',');
    // Example: "12,5" has a single comma with one digit after it, so the comma becomes the point
    // and gives 12.5. "1,234" has three digits after it and stays 1234. "1,234,567" has two commas
    // and keeps both as separators.
    if (comma != npos && text.find(',') == comma && text.size() - comma - 1 <= 2) point = comma;
  }
  const std::string_view whole = point == npos ? text : text.substr(0, point);
  const std::string_view fraction = point == npos ? std::string_view() : text.substr(point + 1);
  std::string whole_digits;
  for (const char c : whole) {
    if (c != ',') whole_digits += c;
  }
  // A lone "." or an empty text has neither part and is refused. ".5" reads as 0.5 and "5." as 5.
  if (whole_digits.empty() && fraction.empty()) return std::nullopt;
  const auto whole_value =
      whole_digits.empty() ? std::optional<long long>(0) : digits_value(whole_digits, 12);
  if (!whole_value || fraction.size() > 6) return std::nullopt;
  long long fraction_micro = 0;
  if (!fraction.empty()) {
    const auto digits = digits_value(fraction, 6);
    if (!digits) return std::nullopt;
    fraction_micro = *digits;
    // The fraction is padded to six digits: "56" becomes 560000, so "1,234.56" gives 1,234,560,000
    // micro-dollars.
    for (std::size_t i = fraction.size(); i < 6; ++i) fraction_micro *= 10;
  }
  return *whole_value * 1'000'000 + fraction_micro;
}

}  // namespace

std::optional<MicroUsd> parse_statement_amount(std::string_view text) {
  text = trim(text);
  bool negative = false;
  // Parentheses mark a negative amount, as accounts write it.
  if (text.size() >= 2 && text.front() == '(' && text.back() == ')') {
    negative = true;
    text = trim(text.substr(1, text.size() - 2));
  }
  // A sign and a dollar sign, in either order.
  for (int pass = 0; pass < 2 && !text.empty(); ++pass) {
    if (text.front() == '-' || text.front() == '+') {
      // Each '-' flips the sign, so "(-5)" comes out positive, while "-$5.00" and "$-5.00" both
      // come out negative.
      negative = negative != (text.front() == '-');
      text.remove_prefix(1);
    } else if (text.front() == '$') {
      text.remove_prefix(1);
    }
    text = trim(text);
  }
  // Anything left besides digits, commas and one point, such as a currency code, makes the amount
  // unreadable.
  const auto micro = unsigned_micro(text);
  if (!micro) return std::nullopt;
  return static_cast<MicroUsd>(negative ? -*micro : *micro);
}

std::optional<long long> whole_cents(MicroUsd amount) {
  const MicroUsd unit = minor_unit_micro();
  const double cents = amount / unit;
  const double rounded = std::round(cents);
  if (std::abs(cents - rounded) * unit > 0.5) return std::nullopt;
  return static_cast<long long>(rounded);
}

std::string cents_text(long long cents) {
  const long long magnitude = cents < 0 ? -cents : cents;
  const int digits = run_currency().minor_digits;
  // A currency without decimals prints the bare count, as 1235 for yen.
  if (digits == 0) return fmt::format("{}{}", cents < 0 ? "-" : "", magnitude);
  long long scale = 1;
  for (int i = 0; i < digits; ++i) scale *= 10;
  // With two decimals, -5 cents gives magnitude 5: 5 / 100 = 0 and 5 % 100 = 5, padded to "05", so
  // the result is "-0.05". With three decimals, 1250 gives "1.250".
  return fmt::format("{}{}.{:0{}}", cents < 0 ? "-" : "", magnitude / scale, magnitude % scale,
                     digits);
}

std::optional<DatePattern> DatePattern::parse(std::string_view pattern) {
  const std::string text(trim(pattern));
  // Only presence is checked. "YY" also matches inside "YYYY", and any M or D counts, even one
  // meant literally.
  const bool has_year = text.find("YY") != std::string::npos;
  const bool has_month = text.find('M') != std::string::npos;
  const bool has_day = text.find('D') != std::string::npos;
  if (!has_year || !has_month || !has_day) return std::nullopt;
  DatePattern result;
  result.text_ = text;
  return result;
}

std::optional<Date> DatePattern::read(std::string_view text) const {
  text = trim(text);
  long long year = -1, month = -1, day = -1;
  std::size_t at = 0;
  std::size_t p = 0;
  const auto take_digits = [&](std::size_t min, std::size_t max) -> std::optional<long long> {
    std::size_t n = 0;
    while (n < max && at + n < text.size() && is_digit(text[at + n])) ++n;
    if (n < min) return std::nullopt;
    const auto value = digits_value(text.substr(at, n));
    at += n;
    return value;
  };
  while (p < text_.size()) {
    const std::string_view rest = std::string_view(text_).substr(p);
    std::optional<long long> value;
    // Longer tokens are tried first, so "YYYY" is not read as two "YY". A single Y is matched as a
    // literal character.
    if (rest.starts_with("YYYY")) {
      value = take_digits(4, 4);
      year = value.value_or(-1);
      p += 4;
    } else if (rest.starts_with("YY")) {
      value = take_digits(2, 2);
      // Two-digit years count from 2000, so "99" is 2099.
      year = value ? 2000 + *value : -1;
      p += 2;
    } else if (rest.starts_with("MM") || rest.starts_with("DD")) {
      // MM and DD, like M and D, take one or two digits greedily. So "DD/MM/YYYY" reads "5/3/2024"
      // as 5 March, and "YYYYMMDD" still splits "20240305" because each field stops at its
      // maximum.
      value = take_digits(1, 2);
      (rest.front() == 'M' ? month : day) = value.value_or(-1);
      p += 2;
    } else if (rest.front() == 'M' || rest.front() == 'D') {
      value = take_digits(1, 2);
      (rest.front() == 'M' ? month : day) = value.value_or(-1);
      p += 1;
    } else {
      // Any other pattern character must appear in the text exactly as it is.
      if (at >= text.size() || text[at] != rest.front()) return std::nullopt;
      ++at;
      ++p;
      continue;
    }
    if (!value) return std::nullopt;
  }
  // Text left over after the pattern makes the date unreadable.
  if (at != text.size()) return std::nullopt;
  return valid_date(year, month, day);
}

std::optional<Date> parse_usual_date(std::string_view text) {
  text = trim(text);
  // Eight bare digits are read as YYYYMMDD.
  if (text.size() == 8 && digits_value(text)) {
    return valid_date(*digits_value(text.substr(0, 4)), *digits_value(text.substr(4, 2)),
                      *digits_value(text.substr(6, 2)));
  }
  // Split into numbers at the separators, remembering QIF's apostrophe before the year.
  std::vector<std::string_view> parts;
  bool apostrophe_year = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '/' || text[i] == '-' || text[i] == '.' || text[i] == '\'') {
      parts.push_back(text.substr(start, i - start));
      if (i < text.size() && text[i] == '\'') apostrophe_year = true;
      start = i + 1;
    }
  }
  if (parts.size() != 3) return std::nullopt;
  std::vector<long long> numbers;
  for (const auto part : parts) {
    const auto value = digits_value(trim(part), 4);
    if (!value) return std::nullopt;
    numbers.push_back(*value);
  }
  // A four-character first part means the year comes first. Otherwise the order is the US month,
  // day, year.
  if (parts[0].size() == 4) return valid_date(numbers[0], numbers[1], numbers[2]);
  if (parts[0].size() > 2 || parts[1].size() > 2) return std::nullopt;
  long long year = numbers[2];
  // A two-digit year counts from 2000. After an apostrophe the year must have two digits, as in
  // "3/5'24" for 5 March 2024; otherwise it must have four.
  if (parts[2].size() == 2 || apostrophe_year) {
    if (parts[2].size() != 2) return std::nullopt;
    year += 2000;
  } else if (parts[2].size() != 4) {
    return std::nullopt;
  }
  return valid_date(year, numbers[0], numbers[1]);
}

std::string statement_error_text(const std::string& path, std::size_t line,
                                 const std::string& message) {
  if (line == 0) return fmt::format("{}: {}", path, message);
  return fmt::format("{} line {}: {}", path, line, message);
}

}  // namespace brellow
