/*
 * Writes an enriched statement as QIF: a !Type header from the statement's kind, then one record
 * per line, each ended by '^'. A record holds the date, amount, cleared mark, number, description
 * and note, then either one category or split lines. Amounts get the customer's sign, the reverse
 * of the engine's.
 */
#include <fmt/format.h>

#include "brellow/ledgers/statement/statement_values.h"
#include "brellow/ledgers/statement/statement_writers.h"

namespace brellow {
namespace {

// QIF reads '/' in a category as the start of a class and '[' as a transfer.
std::string qif_category(std::string_view category) {
  std::string out = one_line(category);
  for (char& c : out) {
    // '/' becomes '-' and a leading '[' becomes '(', so "Food/Dining" is written as "Food-Dining".
    if (c == '/') c = '-';
  }
  if (!out.empty() && out.front() == '[') out.front() = '(';
  return out;
}

std::string qif_date(const Date& date) {
  // Always month first and zero padded (MM/DD/YYYY), which the QIF reader accepts when no date
  // format is given.
  return fmt::format("{:02}/{:02}/{:04}", static_cast<unsigned>(date.month()),
                     static_cast<unsigned>(date.day()), static_cast<int>(date.year()));
}

void write_field(std::string& out, char code, std::string_view value) {
  out += code;
  out += one_line(value);
  out += '\n';
}

void write_line(std::string& out, const EnrichedLine& line) {
  const StatementLine& read = *line.line;
  write_field(out, 'D', qif_date(read.date));
  // QIF amounts are the customer's: a purchase is negative.
  write_field(out, 'T', cents_text(-line.cents));
  if (!read.cleared.empty()) write_field(out, 'C', read.cleared);
  if (!read.number.empty()) write_field(out, 'N', read.number);
  write_field(out, 'P', description_of(line));
  if (const std::string note = note_of(line); !note.empty()) write_field(out, 'M', note);
  const std::vector<LinePosting> postings = postings_of(line);
  // A line is written as splits when more than one posting is proposed, or when none is proposed
  // and the file already held splits, so a split read back stays split. Otherwise only the first
  // posting's category is written, on an L line.
  const bool split = line.proposed.size() > 1 || (line.proposed.empty() && !read.splits.empty());
  if (!split) {
    if (!postings.front().category.empty()) {
      write_field(out, 'L', qif_category(postings.front().category));
    }
  } else {
    for (const auto& posting : postings) {
      write_field(out, 'S', qif_category(posting.category));
      if (!posting.item.empty()) write_field(out, 'E', posting.item);
      // Each split amount is negated to the customer's sign, like the T line.
      write_field(out, '$', cents_text(-posting.cents));
    }
  }
  out += "^\n";
}

}  // namespace

std::string write_qif(const EnrichedStatement& statement) {
  std::string out =
      statement.statement->kind == StatementKind::kBank ? "!Type:Bank\n" : "!Type:CCard\n";
  for (const auto& line : statement.lines) write_line(out, line);
  return out;
}

}  // namespace brellow
