/*
 * Writes an enriched statement as a Beancount ledger: an operating currency option, an open
 * directive for each account used, then one transaction per line. Each transaction posts to
 * category accounts and ends with the statement's own account. That account's root is Assets for a
 * bank statement and Liabilities otherwise, while category accounts default to Expenses.
 */
#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <vector>

#include "brellow/ledgers/statement/beancount_account.h"
#include "brellow/ledgers/statement/journal_text.h"
#include "brellow/ledgers/statement/statement_values.h"
#include "brellow/ledgers/statement/statement_writers.h"

namespace brellow {
namespace {

std::string posting_account(const LinePosting& posting) {
  return beancount_account_name(journal_category_account(posting.category), "Expenses");
}

void write_posting(std::string& out, const std::string& account, long long cents,
                   std::string_view item) {
  out += fmt::format("  {}  {} {}\n", account, cents_text(cents), run_currency().code);
  // The item, when present, is written as posting metadata under the posting.
  if (!item.empty()) out += fmt::format("    item: {}\n", beancount_string(item));
}

}  // namespace

std::string write_beancount(const EnrichedStatement& statement, const JournalOptions& options) {
  const std::string account = beancount_account_name(
      options.account,
      statement.statement->kind == StatementKind::kBank ? "Assets" : "Liabilities");
  // Accounts in the order first used, each opened once.
  std::vector<std::string> accounts{account};
  // The set catches repeats and the vector keeps first-use order, with the statement's account
  // first.
  std::set<std::string> seen{account};
  for (const auto& line : statement.lines) {
    for (const auto& posting : postings_of(line)) {
      const std::string name = posting_account(posting);
      if (seen.insert(name).second) accounts.push_back(name);
    }
  }
  std::string out = fmt::format("option \"operating_currency\" \"{}\"\n\n", run_currency().code);
  if (!statement.lines.empty()) {
    // Beancount rejects postings to accounts that are not open, so every account is opened on the
    // earliest line's date, which is on or before every posting.
    const auto earliest = std::min_element(
        statement.lines.begin(), statement.lines.end(),
        [](const EnrichedLine& a, const EnrichedLine& b) { return a.line->date < b.line->date; });
    for (const auto& name : accounts) {
      out += fmt::format("{} open {}\n", to_iso_string(earliest->line->date), name);
    }
    out += '\n';
  }
  for (const auto& line : statement.lines) {
    out += fmt::format("{} * {} {}\n", to_iso_string(line.line->date),
                       beancount_string(description_of(line)), beancount_string(note_of(line)));
    if (!line.order_id.empty())
      out += fmt::format("  order-id: {}\n", beancount_string(line.order_id));
    for (const auto& posting : postings_of(line)) {
      write_posting(out, posting_account(posting), posting.cents, posting.item);
    }
    // The statement account takes the line's cents with the opposite sign.
    write_posting(out, account, -line.cents, {});
    out += '\n';
  }
  return out;
}

}  // namespace brellow
