/*
 * Helpers that lowercase ASCII text and split comma-separated option lists.
 */
#include "brellow/engine/text.h"

namespace brellow {

std::string to_lower_ascii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::vector<std::string> split_at_commas(std::string_view text) {
  std::vector<std::string> entries;
  size_t start = 0;
  // Empty entries are kept: "a,,b" gives "a", "", "b", and "" gives one empty entry.
  for (size_t comma = text.find(','); comma != std::string_view::npos;
       comma = text.find(',', start)) {
    entries.emplace_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  entries.emplace_back(text.substr(start));
  return entries;
}

}  // namespace brellow
