/*
 * Writes the enriched statement as an hledger/Ledger journal with one transaction per statement
 * line. Each carries its date, the possibly edited description, an optional order comment and
 * note, one posting per LinePosting to a category account, and a final posting of the negated line
 * amount to the statement's account. Every piece of text passes through the journal_text escapes
 * before it is written.
 */
#include <fmt/format.h>

#include <array>

#include "brellow/ledgers/statement/journal_text.h"
#include "brellow/ledgers/statement/statement_values.h"
#include "brellow/ledgers/statement/statement_writers.h"

namespace brellow {
namespace {

constexpr std::array<std::string_view, 5> ROOTS = {
    "assets:", "liabilities:", "equity:", "income:", "expenses:"};

void write_posting(std::string& out, const std::string& account, long long cents,
                   std::string_view comment) {
  // The two spaces are what end the account name. journal_account collapses spaces inside names,
  // so no account can end early.
  out += fmt::format("    {}  {}", account, dollar_amount(cents));
  if (!comment.empty()) out += fmt::format("  ; {}", journal_comment(comment));
  out += '\n';
}

void write_transaction(std::string& out, const EnrichedLine& line, const std::string& account) {
  out += fmt::format("{} * {}", to_iso_string(line.line->date),
                     journal_description(description_of(line)));
  if (!line.order_id.empty()) out += fmt::format("  ; order:{}", journal_comment(line.order_id));
  out += '\n';
  if (const std::string note = note_of(line); !note.empty()) {
    out += fmt::format("    ; {}\n", journal_comment(note));
  }
  for (const auto& posting : postings_of(line)) {
    write_posting(out, journal_category_account(posting.category), posting.cents, posting.item);
  }
  // Purchases are positive on the category postings, so the statement's account takes the opposite
  // sign.
  write_posting(out, account, -line.cents, {});
  out += '\n';
}

}  // namespace

// Names already under a standard root are kept as given, compared case-insensitively in ASCII.
// Example: "Income:Refunds" stays as it is, "Groceries" becomes "Expenses:Groceries", and an empty
// category becomes "Expenses:Unknown".
std::string journal_category_account(std::string_view category) {
  const std::string account = journal_account(category);
  if (account.empty()) return "Expenses:Unknown";
  std::string lower = account;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto root : ROOTS) {
    if (lower.starts_with(root)) return account;
  }
  return "Expenses:" + account;
}

std::string write_journal(const EnrichedStatement& statement, const JournalOptions& options) {
  const std::string account = journal_account(options.account);
  std::string out;
  for (const auto& line : statement.lines) write_transaction(out, line, account);
  return out;
}

}  // namespace brellow
