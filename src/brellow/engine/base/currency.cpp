#include "brellow/engine/base/currency.h"
#include "brellow/engine/base/text.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace brellow {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Accepts exactly: blanks, optional sign, digits with an optional point and fraction
// (at least one digit), optional exponent, blanks. strtod alone would also take
// "inf", "nan", hex floats and trailing garbage.
bool is_decimal_number(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n && is_blank(s[i])) ++i;
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < n && is_digit(s[i])) ++i, ++digits;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < n && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  while (i < n && is_blank(s[i])) ++i;
  return i == n;
}

// Whole cents as reports write them ("$1,234.56", "-$5.00", "12.5"), read with integer
// arithmetic: the general route formats and re-reads a double, which dominates reading a
// large report. Gives exactly what the general route gives; anything else is left to it.
std::optional<MicroUsd> parse_plain_usd_as_micro_usd(std::string_view text) {
  constexpr int MAX_DOLLAR_DIGITS = 9;  // keeps every amount exact in a double
  size_t i = 0;
  const size_t n = text.size();
  const bool negative = i < n && text[i] == '-';
  if (negative) ++i;
  if (i < n && text[i] == '$') ++i;
  long long cents = 0;
  int dollar_digits = 0;
  for (; i < n && (is_digit(text[i]) || text[i] == ','); ++i) {
    if (text[i] == ',') continue;
    if (++dollar_digits > MAX_DOLLAR_DIGITS) return std::nullopt;
    cents = cents * 10 + (text[i] - '0');
  }
  if (dollar_digits == 0) return std::nullopt;
  int cent_digits = 0;
  if (i < n && text[i] == '.') {
    for (++i; i < n && is_digit(text[i]); ++i) {
      if (++cent_digits > 2) return std::nullopt;
      cents = cents * 10 + (text[i] - '0');
    }
    if (cent_digits == 0) return std::nullopt;
  }
  if (i != n) return std::nullopt;
  for (; cent_digits < 2; ++cent_digits) cents *= 10;
  if (cents == 0) return 0;
  const MicroUsd amount = static_cast<MicroUsd>(cents) * CENT_MICRO_USD;
  return negative ? -amount : amount;
}

std::atomic<const IsoCurrency*> current_currency{&usd_currency()};

}  // namespace

const IsoCurrency& run_currency() { return *current_currency.load(std::memory_order_relaxed); }

void set_run_currency(const IsoCurrency& currency) {
  current_currency.store(&currency, std::memory_order_relaxed);
}

MicroUsd minor_unit_micro() {
  MicroUsd unit = 1000000;
  for (int i = 0; i < run_currency().minor_digits; ++i) unit /= 10;
  return unit;
}

ScopedRunCurrency::ScopedRunCurrency(const IsoCurrency& currency) : previous_(run_currency()) {
  set_run_currency(currency);
}

ScopedRunCurrency::~ScopedRunCurrency() { set_run_currency(previous_); }

bool micro_usd_nearly_equal(MicroUsd a, MicroUsd b) { return std::fabs(a - b) < MICRO_USD_EPS; }

double round_usd(double dollars) {
  // A correctly rounding formatter rounds the exact binary value half-to-even, which
  // is the rounding we want; reading the text back gives the nearest double.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", run_currency().minor_digits, dollars + DOLLAR_EPS);
  return std::strtod(buf, nullptr);
}

double micro_usd_to_usd_float(MicroUsd amount) { return round_usd(amount / 1000000.0); }

MicroUsd usd_to_micro_usd(double dollars) { return std::round(dollars * 1000000.0); }

MicroUsd round_micro_usd_to_cent(MicroUsd amount) {
  return usd_to_micro_usd(round_usd(micro_usd_to_usd_float(amount)));
}

std::string micro_usd_to_usd_string(MicroUsd amount) {
  const IsoCurrency& currency = run_currency();
  if (&currency != &usd_currency()) {
    const MicroUsd unit = minor_unit_micro();
    const long long minor = std::llround(round_micro_usd_to_cent(std::fabs(amount)) / unit);
    return format_minor_units(amount < -unit / 2 ? -minor : minor, currency);
  }
  const char* sign = amount < -5000 ? "-" : "";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s$%.2f", sign, micro_usd_to_usd_float(std::fabs(amount)));
  return buf;
}

double parse_usd_as_float(std::optional<std::string_view> text) {
  if (!text || text->empty()) return 0;
  std::string s;
  s.reserve(text->size());
  for (char c : *text) {
    if (c != ',') s.push_back(c);
  }
  bool negate = false;
  std::string_view rest = s;
  if (!rest.empty() && rest.front() == '-') {
    negate = true;
    rest.remove_prefix(1);
  }
  if (!rest.empty() && rest.front() == '$') rest.remove_prefix(1);
  if (!is_decimal_number(rest)) return 0;
  const std::string number(rest);
  errno = 0;
  double value = std::strtod(number.c_str(), nullptr);
  if (errno == ERANGE && std::isinf(value)) return 0;  // "1e999" is not money
  return negate ? -value : value;
}

MicroUsd parse_usd_as_micro_usd(std::optional<std::string_view> text) {
  if (text) {
    if (const auto amount = parse_plain_usd_as_micro_usd(*text)) return *amount;
  }
  return usd_to_micro_usd(round_usd(parse_usd_as_float(text)));
}

}  // namespace brellow
