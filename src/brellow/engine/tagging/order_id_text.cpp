/*
 * Finds Amazon order ids in free text. It tries each starting digit that does not continue a
 * letter or digit run and checks the pattern 3, 7 and 2 to 7 digits joined by hyphens, ending
 * where no letter or digit follows. order_id_named_by looks at the merchant, then the original
 * merchant, then the note unless the note is the program's own. is_named_order accepts an id that
 * begins with the named text.
 */
#include "brellow/engine/tagging/order_id_text.h"

#include <array>

#include "brellow/engine/amazon/amazon.h"

namespace brellow {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::size_t digits_from(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && is_digit(text[end])) ++end;
  return end - at;
}

// The length of the id starting at `at`, or 0.
std::size_t id_length_at(std::string_view text, std::size_t at) {
  constexpr std::array<std::size_t, 3> parts = {3, 7, 7};
  std::size_t i = at;
  for (std::size_t part = 0; part < parts.size(); ++part) {
    if (part > 0) {
      if (i >= text.size() || text[i] != '-') return 0;
      ++i;
    }
    const std::size_t digits = digits_from(text, i);
    const bool last = part + 1 == parts.size();
    // The first two parts need exactly 3 and 7 digits. "204-8922853-10" passes with length 14,
    // while a third part of 8 digits fails.
    if (last ? digits < 2 || digits > parts[part] : digits != parts[part]) return 0;
    i += digits;
  }
  // A letter or digit right after the id means the match is part of a longer token.
  if (i < text.size() && is_alnum(text[i])) return 0;
  return i - at;
}

}  // namespace

std::optional<std::string> order_id_in_text(std::string_view text) {
  // 14 is the shortest possible id (3+1+7+1+2 characters), so later start positions cannot fit
  // one.
  for (std::size_t at = 0; at + 14 <= text.size(); ++at) {
    if (!is_digit(text[at]) || (at > 0 && is_alnum(text[at - 1]))) continue;
    if (const std::size_t length = id_length_at(text, at); length > 0) {
      return std::string(text.substr(at, length));
    }
  }
  return std::nullopt;
}

std::optional<std::string> order_id_named_by(const Transaction& transaction) {
  for (const std::string* text : {&transaction.merchant, &transaction.original_merchant}) {
    if (auto id = order_id_in_text(*text)) return id;
  }
  if (!is_own_order_note(transaction.note)) return order_id_in_text(transaction.note);
  return std::nullopt;
}

bool is_named_order(std::string_view order_id, std::string_view named) {
  // A full id named in the text matches only itself. A shortened one matches every id it begins,
  // so one prefix can name several orders.
  return order_id.starts_with(named);
}

}  // namespace brellow
