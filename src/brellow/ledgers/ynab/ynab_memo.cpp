/*
 * Builds and reads back the one-line YNAB memo that holds a description and a note, counting
 * length in UTF-8 code points as YNAB does. compose_memo flattens each part with one_line, joins
 * the parts with MEMO_SEPARATOR and cuts the result to MEMO_MAX_CHARACTERS with first_characters.
 * read_composed_memo reverses the join, and starts_with_tagged_prefix tells which memos were
 * written this way.
 */
#include "brellow/ledgers/ynab/ynab_memo.h"

#include <algorithm>

#include "brellow/engine/base/text.h"

namespace brellow::ynab {
namespace {

// Bytes of the form 10xxxxxx continue a code point and are not counted as characters.
bool continues_code_point(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The first `count` code points of text.
std::string_view first_characters(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t seen = 0; end < text.size(); ++end) {
    if (continues_code_point(text[end])) continue;
    if (seen == count) break;
    ++seen;
  }
  return text.substr(0, end);
}

// A line of the memo must not break it: line breaks and tabs become blanks.
std::string one_line(std::string_view text) {
  std::string line(text);
  std::replace_if(
      line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r' || c == '\t'; }, ' ');
  return line;
}

// Scans left to right and does not rescan replaced text.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string result;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(from, start)) != std::string_view::npos;
       start = at + from.size()) {
    result.append(text.substr(start, at - start)).append(to);
  }
  result.append(text.substr(start));
  return result;
}

}  // namespace

std::size_t character_count(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return !continues_code_point(c); }));
}

// An empty note adds nothing, but a note of "\n" adds two empty lines, each after a separator. An
// over-long memo keeps 499 characters plus the one-character ellipsis, making exactly 500.
std::string compose_memo(std::string_view description, std::string_view note) {
  std::string memo = one_line(description);
  if (!note.empty()) {
    for (const std::string_view line : split_at(note, '\n')) {
      memo.append(MEMO_SEPARATOR).append(one_line(line));
    }
  }
  if (character_count(memo) <= MEMO_MAX_CHARACTERS) return memo;
  std::string cut(first_characters(memo, MEMO_MAX_CHARACTERS - character_count(MEMO_ELLIPSIS)));
  return cut.append(MEMO_ELLIPSIS);
}

MemoParts read_composed_memo(std::string_view memo) {
  // Only the first separator splits the description from the note; tabs and line breaks flattened
  // by one_line do not come back.
  const std::size_t separator = memo.find(MEMO_SEPARATOR);
  if (separator == std::string_view::npos) return {std::string(memo), {}};
  return {std::string(memo.substr(0, separator)),
          replace_all(memo.substr(separator + MEMO_SEPARATOR.size()), MEMO_SEPARATOR, "\n")};
}

bool starts_with_tagged_prefix(std::string_view memo, const std::vector<std::string>& prefixes) {
  const std::string lower = to_lower_ascii(memo);
  return std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& prefix) {
    // An empty prefix is skipped; otherwise it would match every memo.
    return !prefix.empty() && lower.starts_with(prefix);
  });
}

}  // namespace brellow::ynab
