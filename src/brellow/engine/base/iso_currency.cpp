/*
 * Writes amounts from a fixed table of currencies. Lookups compare an upper-cased code against the
 * table and return pointers or references into the static array, so two lookups of one code give
 * the same address. format_minor_units splits a minor-unit count into whole and fractional parts
 * using the row's digit count. It groups the whole part with the row's separators, then adds the
 * sign, prefix and suffix. USD, the first row, is the default currency.
 */
#include "brellow/engine/base/iso_currency.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace brellow {
namespace {

// The storefronts' currencies first, then others a ledger may be kept in. Forms follow the
// storefront's country; currencies whose countries write other digits get their ISO code
// in front, so digits stay ASCII.
constexpr std::array<IsoCurrency, 35> CURRENCIES{{
    {"USD", 2, "$", "", "", '.'},
    {"CAD", 2, "CA$", "", ",", '.'},
    {"MXN", 2, "MX$", "", ",", '.'},
    {"BRL", 2, "R$ ", "", ".", ','},
    {"GBP", 2, "\u00a3", "", ",", '.'},
    {"EUR", 2, "", " \u20ac", ".", ','},
    {"SEK", 2, "", " kr", " ", ','},
    {"PLN", 2, "", " z\u0142", " ", ','},
    {"TRY", 2, "\u20ba", "", ".", ','},
    {"EGP", 2, "EGP ", "", ",", '.'},
    {"SAR", 2, "SAR ", "", ",", '.'},
    {"AED", 2, "AED ", "", ",", '.'},
    {"INR", 2, "\u20b9", "", ",", '.', true},
    {"JPY", 0, "\uffe5", "", ",", '.'},
    {"AUD", 2, "A$", "", ",", '.'},
    {"SGD", 2, "S$", "", ",", '.'},
    {"ZAR", 2, "R", "", " ", ','},
    {"KWD", 3, "KWD ", "", ",", '.'},
    {"BHD", 3, "BHD ", "", ",", '.'},
    {"OMR", 3, "OMR ", "", ",", '.'},
    {"JOD", 3, "JOD ", "", ",", '.'},
    {"TND", 3, "TND ", "", ",", '.'},
    {"CHF", 2, "CHF ", "", "'", '.'},
    {"NOK", 2, "kr ", "", " ", ','},
    {"DKK", 2, "", " kr.", ".", ','},
    {"CZK", 2, "", " K\u010d", " ", ','},
    {"HUF", 2, "", " Ft", " ", ','},
    {"NZD", 2, "NZ$", "", ",", '.'},
    {"HKD", 2, "HK$", "", ",", '.'},
    {"CNY", 2, "CN\u00a5", "", ",", '.'},
    {"KRW", 0, "\u20a9", "", ",", '.'},
    {"ISK", 0, "", " kr", ".", ','},
    {"CLP", 0, "CLP$", "", ".", ','},
    {"ILS", 2, "\u20aa", "", ",", '.'},
    {"PHP", 2, "\u20b1", "", ",", '.'},
}};

// The cast to unsigned char keeps bytes above 0x7F from reaching toupper as negative values.
std::string upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

// The whole part's digits with the currency's group separators.
std::string grouped(const std::string& digits, const IsoCurrency& currency) {
  if (currency.group.empty()) return digits;
  std::string out;
  const std::size_t n = digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Western grouping of "1234567" puts a separator where left is 6 and 3, giving "1,234,567".
    // Indian grouping puts one where left is 5 and 3, giving "12,34,567".
    const std::size_t left = n - i;  // digits from here to the end
    const bool boundary = currency.indian_grouping
                              ? left >= 3 && (left - 3) % 2 == 0
                              : left % 3 == 0;
    // The i > 0 test keeps a separator off the front, for example where left is 6 at the first of
    // six digits.
    if (i > 0 && boundary) out += currency.group;
    out += digits[i];
  }
  return out;
}

}  // namespace

const IsoCurrency* find_iso_currency(std::string_view code) {
  const std::string wanted = upper(code);
  for (const IsoCurrency& currency : CURRENCIES) {
    if (currency.code == wanted) return &currency;
  }
  return nullptr;
}

// USD is the table's first row.
const IsoCurrency& usd_currency() { return CURRENCIES.front(); }

std::string known_currency_codes() {
  std::string codes;
  for (const IsoCurrency& currency : CURRENCIES) {
    if (!codes.empty()) codes += ", ";
    codes += currency.code;
  }
  return codes;
}

const IsoCurrency& iso_currency_or_throw(std::string_view code) {
  if (const IsoCurrency* currency = find_iso_currency(code)) return *currency;
  throw CurrencyChoiceError(fmt::format(
      "\"{}\" is not a currency brellow knows; use an ISO 4217 code: {}", code,
      known_currency_codes()));
}

std::string format_minor_units(long long minor_units, const IsoCurrency& currency) {
  // Negation in unsigned arithmetic gives the magnitude even for the most negative long long,
  // whose signed negation would overflow.
  const unsigned long long magnitude =
      minor_units < 0 ? 0ULL - static_cast<unsigned long long>(minor_units) : minor_units;
  unsigned long long scale = 1;
  // The scale is 100 for two minor digits, 1000 for three, and 1 for zero, where no decimal part
  // is written.
  for (int i = 0; i < currency.minor_digits; ++i) scale *= 10;
  // For -123450 in GBP: the magnitude is 123450, the whole part 1234 becomes "1,234", and the
  // fraction 50 gives "1,234.50". The result is "-£1,234.50".
  std::string number = grouped(std::to_string(magnitude / scale), currency);
  if (currency.minor_digits > 0) {
    number += currency.decimal;
    // Zero-padded to the digit count, so 5 pence is written ".05".
    number += fmt::format("{:0{}}", magnitude % scale, currency.minor_digits);
  }
  return fmt::format("{}{}{}{}", minor_units < 0 ? "-" : "", currency.prefix, number,
                     currency.suffix);
}

}  // namespace brellow
