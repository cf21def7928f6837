#pragma once

// Monarch's money is JSON numbers of dollars, negative for a purchase. An amount becomes
// micro-dollars through its decimal text (the shortest text that reads back as the same
// double), never through binary arithmetic, and goes back as whole cents.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "brellow/engine/base/currency.h"

namespace brellow::monarch {

// The micro-dollars that decimal text such as "-12.34" or "1.5e-2" states, when it states a
// whole number of them within the exact range of a double; none otherwise.
std::optional<std::int64_t> micro_units_from_decimal_text(std::string_view text);

// The engine's amount (positive for a debit) of a Monarch amount; none when the JSON is not
// a number or not a whole number of micro-dollars.
std::optional<MicroUsd> micro_usd_from_dollars(const nlohmann::json& dollars);

// Monarch's cents (negative for a purchase) of the engine's amount; none unless whole cents.
std::optional<std::int64_t> cents_from_micro_usd(MicroUsd amount);

// The whole cents nearest to the engine's amount, Monarch's sign.
std::int64_t nearest_cents(MicroUsd amount);

// The JSON number Monarch is sent for cents: -1234 -> -12.34, read from that decimal text.
nlohmann::json dollars_from_cents(std::int64_t cents);

// "-$12.34" for -1234, for messages.
std::string cents_text(std::int64_t cents);

}  // namespace brellow::monarch
