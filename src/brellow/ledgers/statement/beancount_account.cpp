/*
 * Turns a colon-separated journal account name into a Beancount account. components splits the
 * name and trims each part, beancount_account_name takes the root from the first part or uses
 * default_root, and component_name rewrites every other part into capitalised words joined by
 * dashes.
 */
#include "brellow/ledgers/statement/beancount_account.h"
#include "brellow/engine/base/text.h"

#include <array>
#include <vector>

namespace brellow {
namespace {

constexpr std::array<std::string_view, 5> ROOTS = {"Assets", "Liabilities", "Equity", "Income",
                                                   "Expenses"};

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Letters beyond ASCII (UTF-8 lead and continuation bytes) count as letters.
bool is_word_byte(char c) {
  // Any byte at or above 0x80 counts, so multi-byte UTF-8 letters pass through whole.
  return is_ascii_alnum(c) || static_cast<unsigned char>(c) >= 0x80;
}

std::string component_name(std::string_view component) {
  std::string out;
  bool word_start = true;
  for (const char c : component) {
    if (!is_word_byte(c)) {
      word_start = true;
      continue;
    }
    if (word_start && !out.empty()) out += '-';
    // Only ASCII a-z is capitalised; digits and non-ASCII bytes start a word unchanged. Example:
    // in "home & garden", " & " only marks a word start, so G follows a single dash:
    // "Home-Garden".
    out += (word_start && c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    word_start = false;
  }
  return out.empty() ? "Other" : out;
}

std::vector<std::string_view> components(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == ':') {
      std::string_view part = name.substr(start, i - start);
      while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
      while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
      // Only spaces are trimmed; an empty part, as in "A::B", is dropped.
      if (!part.empty()) parts.push_back(part);
      start = i + 1;
    }
  }
  return parts;
}

}  // namespace

std::string beancount_account_name(std::string_view name, std::string_view default_root) {
  std::vector<std::string_view> parts = components(name);
  std::string account;
  std::size_t first = 0;
  for (const auto root : ROOTS) {
    if (!parts.empty() && to_lower_ascii(parts.front()) == to_lower_ascii(root)) {
      account = std::string(root);
      first = 1;
    }
  }
  if (account.empty()) account = std::string(default_root);
  // A name holding only a root, or nothing at all, gets one Other component: "expenses" gives
  // "Expenses:Other".
  if (first == parts.size()) return account + ":Other";
  for (std::size_t i = first; i < parts.size(); ++i) account += ":" + component_name(parts[i]);
  return account;
}

}  // namespace brellow
