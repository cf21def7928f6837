/*
 * Flattens text in one pass: each blank character or " | " only marks a pending blank, written
 * once before the next other character.
 */
#include "brellow/engine/base/flattened_text.h"

namespace brellow {
namespace {

constexpr std::string_view kStatementLineBreak = " | ";

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

std::string flattened_text(std::string_view text) {
  std::string flat;
  flat.reserve(text.size());
  bool blank = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i).starts_with(kStatementLineBreak)) {
      blank = true;
      i += kStatementLineBreak.size() - 1;
    } else if (is_blank(text[i])) {
      blank = true;
    } else {
      if (blank) flat += ' ';
      blank = false;
      flat += text[i];
    }
  }
  // A trailing break keeps one blank, as a leading one does: "\na\n" gives " a ".
  if (blank) flat += ' ';
  return flat;
}

}  // namespace brellow
