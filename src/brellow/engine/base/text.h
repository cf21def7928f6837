#pragma once

// Small text helpers for settings, descriptions and input checks. Case-insensitive comparisons
// lower-case both sides; letters outside ASCII are left as they are, and the titles this program
// writes into descriptions are ASCII.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brellow {

std::string to_lower_ascii(std::string_view text);

// Blank: a space, tab, line feed, carriage return, vertical tab or form feed.
bool is_blank(char c);
// Without the blanks at either end.
std::string_view trim(std::string_view text);

enum class Utf8Status { complete, incomplete_at_end, invalid };

struct Utf8Check {
  std::size_t valid_end;  // bytes before this are whole, valid characters
  Utf8Status status;
};

// Checks s[0, n). A character cut off by the end of s is reported as incomplete, not as
// invalid, since its remaining bytes may still come. Overlong forms, surrogates and code
// points past U+10FFFF are invalid.
Utf8Check check_utf8(const unsigned char* s, std::size_t n);

// Whole, valid UTF-8 text.
bool is_valid_utf8(std::string_view bytes);

// Splits at every separator: two in a row give an empty piece between them.
std::vector<std::string_view> split_at(std::string_view text, char separator);

// "a, b,," -> "a", " b", "", "": entries are not trimmed, empty ones are kept.
std::vector<std::string> split_at_commas(std::string_view text);

}  // namespace brellow
