/*
 * Small ASCII text helpers and a UTF-8 validator. check_utf8 reports where valid text stops and
 * whether it stops at bad bytes or at a sequence cut off by the end of the buffer.
 */
#include "brellow/engine/base/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace brellow {

std::string to_lower_ascii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

Utf8Check check_utf8(const unsigned char* s, std::size_t n) {
  // A word with any byte's high bit set holds a byte of 0x80 or above. memcpy reads the eight
  // bytes without needing alignment.
  constexpr std::uint64_t HIGH_BITS = 0x8080808080808080u;
  std::size_t i = 0;
  for (;;) {
    // Reports are nearly all ASCII: test eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, s + i, 8);
      if (word & HIGH_BITS) break;
      i += 8;
    }
    while (i < n && s[i] < 0x80) ++i;
    if (i == n) return {n, Utf8Status::complete};

    const unsigned lead = s[i];
    std::size_t length = 0;
    unsigned char second_low = 0x80;   // narrower ranges exclude overlong forms,
    unsigned char second_high = 0xBF;  // surrogates and code points past U+10FFFF
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      // E0 80 80 is an overlong form: with the second byte limited to A0–BF, it is reported
      // invalid at its lead.
      if (lead == 0xE0) second_low = 0xA0;
      if (lead == 0xED) second_high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) second_low = 0x90;
      if (lead == 0xF4) second_high = 0x8F;
    } else {
      // Rejected as leads: 0xC0, 0xC1, bytes above 0xF4, and continuation bytes 0x80–0xBF met on
      // their own. The offset returned is where the bad sequence starts.
      return {i, Utf8Status::invalid};
    }
    // At the buffer's end only the bytes present are checked: "E2 82" at the end gives
    // incomplete_at_end at E2's offset, while a wrong byte among them still gives invalid.
    const std::size_t available = std::min(length, n - i);
    for (std::size_t k = 1; k < available; ++k) {
      const unsigned char c = s[i + k];
      const bool valid = k == 1 ? (c >= second_low && c <= second_high) : (c >= 0x80 && c <= 0xBF);
      if (!valid) return {i, Utf8Status::invalid};
    }
    if (available < length) return {i, Utf8Status::incomplete_at_end};
    i += length;
  }
}

bool is_valid_utf8(std::string_view bytes) {
  return check_utf8(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()).status ==
         Utf8Status::complete;
}

// "a,,b" gives "a", "", "b". A trailing separator gives a trailing empty piece, and empty text
// gives one empty piece. The views point into text.
std::vector<std::string_view> split_at(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (size_t end = text.find(separator); end != std::string_view::npos;
       end = text.find(separator, start)) {
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

std::vector<std::string> split_at_commas(std::string_view text) {
  const auto pieces = split_at(text, ',');
  // Copies each view into its own string, so the result does not depend on text staying alive.
  return {pieces.begin(), pieces.end()};
}

}  // namespace brellow
