#include "brellow/engine/currency.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace brellow {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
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

}  // namespace

bool micro_usd_nearly_equal(MicroUsd a, MicroUsd b) { return std::fabs(a - b) < MICRO_USD_EPS; }

double round_usd(double dollars) {
  // A correctly rounding formatter rounds the exact binary value half-to-even, which
  // is the rounding we want; reading the text back gives the nearest double.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", dollars + DOLLAR_EPS);
  return std::strtod(buf, nullptr);
}

double micro_usd_to_usd_float(MicroUsd amount) { return round_usd(amount / 1000000.0); }

MicroUsd usd_to_micro_usd(double dollars) { return std::round(dollars * 1000000.0); }

MicroUsd round_micro_usd_to_cent(MicroUsd amount) {
  return usd_to_micro_usd(round_usd(micro_usd_to_usd_float(amount)));
}

std::string micro_usd_to_usd_string(MicroUsd amount) {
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
  return usd_to_micro_usd(round_usd(parse_usd_as_float(text)));
}

}  // namespace brellow
