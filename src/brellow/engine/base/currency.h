#pragma once

// Money amounts: a signed count of micro-units of the run's currency held as a double
// (the type's name is from the time every run was in dollars).
//
// Amounts read from text and amounts rounded to the currency's minor unit are whole
// numbers, and sums of whole amounts stay exact (a double holds every whole count up to
// 2^53). Only the per-unit tax share of an item whose quantity changes carries a fraction.
//
// A run has one currency, set once before its amounts are rounded or written (dollars
// unless set). Rounding "to the cent" below means to the run currency's minor unit: a
// yen run rounds to whole yen, a dinar run to fils.

#include <optional>
#include <string>
#include <string_view>

#include "brellow/engine/base/iso_currency.h"

namespace brellow {

using MicroUsd = double;

inline constexpr MicroUsd MICRO_USD_EPS = 50;
inline constexpr MicroUsd CENT_MICRO_USD = 10000;
inline constexpr double DOLLAR_EPS = 0.0001;

bool micro_usd_nearly_equal(MicroUsd a, MicroUsd b);

const IsoCurrency& run_currency();
void set_run_currency(const IsoCurrency& currency);
// Micro-units in one minor unit of the run's currency (10000 for cents, 1000000 for yen).
MicroUsd minor_unit_micro();

// Sets the run's currency for the life of the guard (tests, one run of a front-end).
class ScopedRunCurrency {
 public:
  explicit ScopedRunCurrency(const IsoCurrency& currency);
  ~ScopedRunCurrency();
  ScopedRunCurrency(const ScopedRunCurrency&) = delete;
  ScopedRunCurrency& operator=(const ScopedRunCurrency&) = delete;

 private:
  const IsoCurrency& previous_;
};

// Whole units rounded to the minor unit; DOLLAR_EPS is added first, so halves round up.
double round_usd(double dollars);
double micro_usd_to_usd_float(MicroUsd amount);
MicroUsd round_micro_usd_to_cent(MicroUsd amount);

// "$12.34" or "-$12.34" (in the run's currency: "£1,234.50", "-12,34 €"); no minus sign
// for anything that rounds to zero from below.
std::string micro_usd_to_usd_string(MicroUsd amount);

// Reads "$1,234.56", "-$5.00", "$-5.00" ...; unreadable or empty text is 0.
double parse_usd_as_float(std::optional<std::string_view> text);
MicroUsd parse_usd_as_micro_usd(std::optional<std::string_view> text);

// Whole dollars-with-cents to micro-dollars, rounding away the binary representation error.
MicroUsd usd_to_micro_usd(double dollars);

}  // namespace brellow
