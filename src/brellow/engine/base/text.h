#pragma once

// Small text helpers for settings and descriptions. Case-insensitive comparisons lower-case
// both sides; letters outside ASCII are left as they are, and the titles this program
// writes into descriptions are ASCII.

#include <string>
#include <string_view>
#include <vector>

namespace brellow {

std::string to_lower_ascii(std::string_view text);

// Splits at every separator: two in a row give an empty piece between them.
std::vector<std::string_view> split_at(std::string_view text, char separator);

// "a, b,," -> "a", " b", "", "": entries are not trimmed, empty ones are kept.
std::vector<std::string> split_at_commas(std::string_view text);

}  // namespace brellow
