#pragma once

// One CSV field as the generated reports and exports write it: as it is, or in double
// quotes (with its quotes doubled) when it holds a comma, a quote or a line break.

#include <string>
#include <string_view>

namespace brellow {

inline void append_csv_field(std::string& text, std::string_view value) {
  if (value.find_first_of(",\"\r\n") == std::string_view::npos) {
    text += value;
    return;
  }
  text += '"';
  for (const char c : value) {
    if (c == '"') text += '"';
    text += c;
  }
  text += '"';
}

}  // namespace brellow
