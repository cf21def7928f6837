#include <fmt/format.h>

#include "brellow/ledgers/statement/statement_values.h"
#include "brellow/ledgers/statement/statement_writers.h"

namespace brellow {
namespace {

// Quoted when it holds a separator, a quote or blanks at an end. Text that a spreadsheet
// would run as a formula (=, +, -, @ first) gets a leading apostrophe.
std::string csv_text(std::string_view text, bool may_be_formula = true) {
  std::string value = one_line(text);
  if (may_be_formula && !value.empty() &&
      (value.front() == '=' || value.front() == '+' || value.front() == '-' ||
       value.front() == '@')) {
    value.insert(value.begin(), '\'');
  }
  const bool quote = value.find_first_of(",\"") != std::string::npos ||
                     (!value.empty() && (value.front() == ' ' || value.back() == ' '));
  if (!quote) return value;
  std::string quoted = "\"";
  for (const char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::string write_statement_csv(const EnrichedStatement& statement) {
  std::string out = "Date,Description,Category,Amount,Note,Statement Id\n";
  for (const auto& line : statement.lines) {
    const std::string date = to_iso_string(line.line->date);
    for (const auto& posting : postings_of(line)) {
      const bool whole = posting.item.empty();
      const std::string& description = whole ? description_of(line) : posting.item;
      // Banks write purchases as negative amounts.
      out += fmt::format("{},{},{},{},{},{}\n", date, csv_text(description),
                         csv_text(posting.category), cents_text(-posting.cents),
                         csv_text(note_of(line)), csv_text(line.id, false));
    }
  }
  return out;
}

}  // namespace brellow
