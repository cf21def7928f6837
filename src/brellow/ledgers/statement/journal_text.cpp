/*
 * Escapes free text for the places it lands in plain-text journals: descriptions, comments,
 * account names and Beancount strings. Each first flattens line breaks with one_line.
 * dollar_amount formats an amount in the run's currency.
 */
#include "brellow/ledgers/statement/journal_text.h"

#include <fmt/format.h>

#include "brellow/ledgers/statement/enriched_statement.h"
#include "brellow/ledgers/statement/statement_values.h"

namespace brellow {
namespace {

// Searching resumes after the inserted text, so a replacement that contains from is not scanned
// again.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// Only the start of the text, a space, a comma or a semicolon counts as a tag boundary. "update:"
// therefore stays untouched while " date:" is broken.
bool tag_boundary_before(const std::string& text, std::size_t at) {
  return at == 0 || text[at - 1] == ' ' || text[at - 1] == ',' || text[at - 1] == ';';
}

}  // namespace

std::string journal_description(std::string_view text) {
  std::string out = replace_all(one_line(text), ";", ",");
  out = std::string(trim(out));
  if (!out.empty() && out.front() == '(') out.front() = '[';
  return out;
}

std::string journal_comment(std::string_view text) {
  std::string out = one_line(text);
  // The space goes just before the colon and scanning then skips the tag and that space. Example:
  // "see date:x" becomes "see date :x".
  for (const std::string_view tag : {"date2:", "date:"}) {
    std::size_t at = 0;
    while ((at = out.find(tag, at)) != std::string::npos) {
      if (tag_boundary_before(out, at)) {
        out.insert(at + tag.size() - 1, " ");
        at += tag.size() + 1;
      } else {
        at += tag.size();
      }
    }
  }
  // Ledger reads "key:: value" as an expression to evaluate.
  return replace_all(out, "::", ": :");
}

// Colons split components, and each component is trimmed, with empty ones dropped. A space that
// follows a space is skipped, so "Food :: Dining  Out" becomes "Food:Dining Out".
std::string journal_account(std::string_view name) {
  std::string flat = replace_all(one_line(name), ";", ",");
  std::string out;
  std::string component;
  const auto end_component = [&]() {
    const std::string_view trimmed = trim(component);
    if (!trimmed.empty()) {
      if (!out.empty()) out += ':';
      out += trimmed;
    }
    component.clear();
  };
  for (const char c : flat) {
    if (c == ':') {
      end_component();
    } else if (c == ' ' && !component.empty() && component.back() == ' ') {
      continue;
    } else {
      component += c;
    }
  }
  end_component();
  return out;
}

std::string beancount_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : one_line(text)) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Dollars keep the form these journals always had; other currencies carry their code.
std::string dollar_amount(long long cents) {
  const IsoCurrency& currency = run_currency();
  if (&currency == &usd_currency()) return "$" + cents_text(cents);
  return fmt::format("{} {}", cents_text(cents), currency.code);
}

}  // namespace brellow
