#pragma once

// Money amounts: a signed count of micro-dollars held as a double.
//
// Amounts read from text and amounts rounded to cents are whole numbers, and sums of
// whole amounts stay exact (a double holds every whole count up to 2^53). Only the
// per-unit tax share of an item whose quantity changes carries a fraction.

#include <optional>
#include <string>
#include <string_view>

namespace brellow {

using MicroUsd = double;

inline constexpr MicroUsd MICRO_USD_EPS = 50;
inline constexpr MicroUsd CENT_MICRO_USD = 10000;
inline constexpr double DOLLAR_EPS = 0.0001;

bool micro_usd_nearly_equal(MicroUsd a, MicroUsd b);

// Dollars rounded to cents; DOLLAR_EPS is added first, so half cents round up.
double round_usd(double dollars);
double micro_usd_to_usd_float(MicroUsd amount);
MicroUsd round_micro_usd_to_cent(MicroUsd amount);

// "$12.34" or "-$12.34"; no minus sign for anything that rounds to $0.00 from below.
std::string micro_usd_to_usd_string(MicroUsd amount);

// Reads "$1,234.56", "-$5.00", "$-5.00" ...; unreadable or empty text is 0.
double parse_usd_as_float(std::optional<std::string_view> text);
MicroUsd parse_usd_as_micro_usd(std::optional<std::string_view> text);

// Whole dollars-with-cents to micro-dollars, rounding away the binary representation error.
MicroUsd usd_to_micro_usd(double dollars);

}  // namespace brellow
