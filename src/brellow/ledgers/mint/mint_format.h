#pragma once

// Texts exchanged with the finance service: its date forms, the JSON text of its service
// controller, and the "rnd" cache-breaker.

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace vaskel {

// Month/day/two-digit year ("03/05/19"); years 69-99 are 1969-1999, 00-68 are 2000-2068.
std::optional<std::chrono::year_month_day> parse_month_day_year(std::string_view text);

// A transaction's "odate": "Mar 5" (a date of the current year) or "03/05/19". The date
// without a year gets today's calendar year. An unreadable text is an error naming it.
std::chrono::local_days json_date_to_datetime(std::string_view text,
                                              std::chrono::year_month_day today);
std::chrono::local_days json_date_to_datetime(std::string_view text);

// JSON text as the service controller expects it: ", " between elements and members,
// ": " after keys, every non-ASCII character as a \u escape.
std::string service_json_text(const nlohmann::ordered_json& value);

// Seconds since the epoch followed by the random part as exactly three digits.
std::string format_rnd(long long seconds, int random_part);

}  // namespace vaskel
