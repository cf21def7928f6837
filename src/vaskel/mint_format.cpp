#include "vaskel/mint_format.h"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <ctime>
#include <regex>
#include <stdexcept>

namespace vaskel {
namespace {

using namespace std::chrono;

constexpr std::array<std::string_view, 12> kMonthAbbreviations = {
    "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};

// year_month_day::ok rejects impossible days, so "02/30/24" gives nullopt rather than a
// rolled-over date.
std::optional<year_month_day> valid(int year_number, unsigned month_number, unsigned day_number) {
  const year_month_day date{year(year_number), month(month_number), day(day_number)};
  if (!date.ok()) return std::nullopt;
  return date;
}

std::optional<year_month_day> parse_month_abbreviation_day(std::string_view text, int year_number) {
  static const std::regex pattern(R"(([A-Za-z]{3}) (\d{1,2}))");
  std::match_results<std::string_view::const_iterator> match;
  if (!std::regex_match(text.begin(), text.end(), match, pattern)) return std::nullopt;
  std::string abbreviation = match[1].str();
  for (char& c : abbreviation) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The three letters match in any case, so "MAR 5" with year 2024 gives 2024-03-05; an unknown
  // abbreviation gives nullopt.
  for (unsigned index = 0; index < kMonthAbbreviations.size(); ++index) {
    if (kMonthAbbreviations[index] == abbreviation)
      return valid(year_number, index + 1, std::stoi(match[2].str()));
  }
  return std::nullopt;
}

// Non-ASCII text as \u escapes, the rest as JSON writes it.
std::string json_string_text(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', true);
}

}  // namespace

std::optional<year_month_day> parse_month_day_year(std::string_view text) {
  static const std::regex pattern(R"((\d{1,2})/(\d{1,2})/(\d{2}))");
  std::match_results<std::string_view::const_iterator> match;
  if (!std::regex_match(text.begin(), text.end(), match, pattern)) return std::nullopt;
  const int two_digit_year = std::stoi(match[3].str());
  // Two-digit years from 69 up map to the 1900s and the rest to the 2000s: "24" gives 2024 and
  // "69" gives 1969.
  const int full_year = two_digit_year >= 69 ? 1900 + two_digit_year : 2000 + two_digit_year;
  return valid(full_year, std::stoi(match[1].str()), std::stoi(match[2].str()));
}

local_days json_date_to_datetime(std::string_view text, year_month_day today) {
  // The abbreviated form is tried first, with today's year; text that matches neither form throws.
  auto date = parse_month_abbreviation_day(text, int(today.year()));
  if (!date) date = parse_month_day_year(text);
  if (!date) throw std::runtime_error(fmt::format("Unreadable transaction date \"{}\"", text));
  return local_days(*date);
}

local_days json_date_to_datetime(std::string_view text) {
  const std::time_t now = system_clock::to_time_t(system_clock::now());
  std::tm local{};
  // Today's year comes from the local calendar, not UTC, so the year-less form follows the
  // machine's time zone.
  localtime_r(&now, &local);
  const year_month_day today{year(local.tm_year + 1900), month(unsigned(local.tm_mon + 1)),
                             day(unsigned(local.tm_mday))};
  return json_date_to_datetime(text, today);
}

std::string service_json_text(const nlohmann::ordered_json& value) {
  if (value.is_object()) {
    std::string text = "{";
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it != value.begin()) text += ", ";
      text += json_string_text(it.key()) + ": " + service_json_text(it.value());
    }
    return text + "}";
  }
  if (value.is_array()) {
    std::string text = "[";
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (it != value.begin()) text += ", ";
      text += service_json_text(*it);
    }
    return text + "]";
  }
  return value.dump(-1, ' ', true);
}

std::string format_rnd(long long seconds, int random_part) {
  // Seconds followed by the random part padded to three digits: format_rnd(1711929600, 7) gives
  // "1711929600007".
  return fmt::format("{}{:03d}", seconds, random_part);
}

}  // namespace vaskel
