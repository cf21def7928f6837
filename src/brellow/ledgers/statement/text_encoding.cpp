/*
 * Turns statement bytes into UTF-8 text. A UTF-8 byte-order mark is stripped, and other valid
 * UTF-8 is kept as it is. Text declared as Windows-1252, or that is not valid UTF-8, is converted
 * byte by byte.
 */
#include "brellow/ledgers/statement/text_encoding.h"

#include <array>
#include <cstdint>

#include "brellow/engine/base/text.h"

namespace brellow {
namespace {

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// Code points of the bytes 0x80 to 0x9F; the rest of the code page is Latin-1.
constexpr std::array<char32_t, 32> WINDOWS1252_HIGH_CONTROLS = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Only the one-, two- and three-byte forms are written. Every code point passed here, whether from
// the table or a byte from 0xA0 to 0xFF, is below 0x10000.
void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

}  // namespace

std::string windows1252_to_utf8(std::string_view text) {
  std::string out;
  // Reserves an eighth more room, since each high byte grows to two or three bytes.
  out.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x80) {
      out += c;
    } else if (byte < 0xA0) {
      // Bytes 0x80 to 0x9F index the table from its start.
      append_utf8(out, WINDOWS1252_HIGH_CONTROLS[byte - 0x80]);
    } else {
      // From 0xA0 up, the byte is its own code point: 0xE9 is U+00E9, written as two bytes.
      append_utf8(out, byte);
    }
  }
  return out;
}

std::string statement_text_as_utf8(std::string_view bytes, bool declared_windows1252) {
  // The mark is checked first, so a byte-order mark wins over a Windows-1252 declaration and the
  // rest is returned unchecked.
  if (bytes.starts_with(UTF8_BOM)) return std::string(bytes.substr(UTF8_BOM.size()));
  if (!declared_windows1252 && is_valid_utf8(bytes)) return std::string(bytes);
  return windows1252_to_utf8(bytes);
}

}  // namespace brellow
