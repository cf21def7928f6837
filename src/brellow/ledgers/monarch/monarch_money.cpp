/*
 * Converts between Monarch's JSON dollar numbers and whole micro-dollars or cents through decimal
 * text, refusing any amount that is not exact. Reading flips Monarch's sign to the engine's, and
 * the cent conversions flip it back.
 */
#include "brellow/ledgers/monarch/monarch_money.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace brellow::monarch {
namespace {

constexpr int kMicroDigits = 6;
// Whole numbers up to 2^53 are exact in a double.
constexpr std::int64_t kLargestExact = std::int64_t{1} << 53;

// Accepts a leading '+', which from_chars does not; the whole text must be the number, and empty
// text gives none.
std::optional<int> exponent_of(std::string_view text) {
  int exponent = 0;
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), exponent);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return exponent;
}

}  // namespace

// "-12.34": digits 1234, two after the point, scale 6-2=4, giving -12340000. "1.5e-2": digits 15,
// scale 6-2-1=3, giving 15000. "1.50000000": scale -2, two trailing zeros dropped, giving 1500000.
// "1e-7" keeps scale -1 and gives none.
std::optional<std::int64_t> micro_units_from_decimal_text(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const std::size_t e = text.find_first_of("eE");
  int exponent = 0;
  if (e != std::string_view::npos) {
    const auto given = exponent_of(text.substr(e + 1));
    // Bounding the exponent keeps the zero padding below short.
    if (!given || std::abs(*given) > 40) return std::nullopt;
    exponent = *given;
    text = text.substr(0, e);
  }
  // The digits without the point, and how many of them follow it.
  std::string digits;
  int fraction_digits = 0;
  bool point = false;
  for (const char c : text) {
    if (c == '.' && !point) {
      point = true;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      digits += c;
      if (point) ++fraction_digits;
    } else {
      return std::nullopt;
    }
  }
  if (digits.empty()) return std::nullopt;
  int scale = kMicroDigits + exponent - fraction_digits;  // power of ten to apply
  while (scale < 0 && !digits.empty() && digits.back() == '0') {
    digits.pop_back();
    ++scale;
  }
  if (scale < 0) return std::nullopt;  // finer than a micro-dollar
  if (digits.empty()) return 0;
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return 0;
  digits = digits.substr(first) + std::string(static_cast<std::size_t>(scale), '0');
  // More than 16 digits is refused before stoll, so it cannot overflow.
  if (digits.size() > 16) return std::nullopt;
  const std::int64_t value = std::stoll(digits);
  if (value > kLargestExact) return std::nullopt;
  return negative ? -value : value;
}

std::optional<MicroUsd> micro_usd_from_dollars(const nlohmann::json& dollars) {
  if (!dollars.is_number()) return std::nullopt;
  // nlohmann's dump writes a double as its shortest round-trip text.
  const auto micro = micro_units_from_decimal_text(dollars.dump());
  if (!micro) return std::nullopt;
  return -static_cast<MicroUsd>(*micro);
}

std::optional<std::int64_t> cents_from_micro_usd(MicroUsd amount) {
  const double cents = -amount / CENT_MICRO_USD;
  if (!std::isfinite(cents) || std::trunc(cents) != cents ||
      std::abs(cents) > static_cast<double>(kLargestExact / 10000)) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(cents);
}

std::int64_t nearest_cents(MicroUsd amount) {
  return static_cast<std::int64_t>(std::llround(-amount / CENT_MICRO_USD));
}

// The sign is written apart from the magnitude so -5 becomes -0.05 rather than losing its minus in
// 0.
nlohmann::json dollars_from_cents(std::int64_t cents) {
  return nlohmann::json::parse(fmt::format("{}{}.{:02}", cents < 0 ? "-" : "",
                                           std::llabs(cents) / 100, std::llabs(cents) % 100));
}

std::string cents_text(std::int64_t cents) {
  return fmt::format("{}${}.{:02}", cents < 0 ? "-" : "", std::llabs(cents) / 100,
                     std::llabs(cents) % 100);
}

}  // namespace brellow::monarch
