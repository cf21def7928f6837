/*
 * Reads and writes the texts the finance service exchanges. It parses month/day/two-digit-year
 * dates and reads transaction dates through the transaction parser, supplying the local date as
 * today. It rebuilds JSON text member by member for the service controller and builds the rnd
 * parameter from seconds and a three-digit part.
 */
#include "brellow/ledgers/mint/mint_format.h"

#include "brellow/engine/ledger/transaction.h"
#include "brellow/ledgers/mint/mint_transactions.h"

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <ctime>
#include <regex>
#include <stdexcept>

namespace vaskel {
namespace {

using namespace std::chrono;

// The date is built unchecked and then tested, so "02/30/19" gives nullopt rather than a
// rolled-over date.
std::optional<year_month_day> valid(int year_number, unsigned month_number, unsigned day_number) {
  const year_month_day date{year(year_number), month(month_number), day(day_number)};
  if (!date.ok()) return std::nullopt;
  return date;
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
  // The pivot is 69: "12/31/68" gives 2068 and "01/01/69" gives 1969.
  const int full_year = two_digit_year >= 69 ? 1900 + two_digit_year : 2000 + two_digit_year;
  return valid(full_year, std::stoi(match[1].str()), std::stoi(match[2].str()));
}

// One reading of the service's dates for the whole program: the transaction record's.
local_days json_date_to_datetime(std::string_view text, year_month_day today) {
  return local_days(brellow::parse_mint_date(text, today));
}

local_days json_date_to_datetime(std::string_view text) {
  const std::time_t now = system_clock::to_time_t(system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1.
  const year_month_day today{year(local.tm_year + 1900), month(unsigned(local.tm_mon + 1)),
                             day(unsigned(local.tm_mday))};
  return json_date_to_datetime(text, today);
}

std::string service_json_text(const nlohmann::ordered_json& value) {
  if (value.is_object()) {
    std::string text = "{";
    // Walks the object by hand instead of calling dump so that members are joined by ", " and keys
    // followed by ": "; ordered_json yields the members in insertion order.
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
  // {:03d} zero-pads the random part: seconds 1700 with part 7 gives "1700007".
  return fmt::format("{}{:03d}", seconds, random_part);
}

}  // namespace vaskel
