#pragma once

// The enriched statement as text in each output format. Every line of the statement is
// written, in order; a line with proposals carries them, the others stay as read.

#include <string>

#include "brellow/ledgers/statement/enriched_statement.h"

namespace brellow {

struct JournalOptions {
  // The statement's own account ("Liabilities:Credit Card").
  std::string account;
};

// QIF of the statement's kind: MM/DD/YYYY dates, T, P, M, L, and S/E/$ split lines that add
// up exactly to T. A split keeps the bank's description in P and the order's note in M;
// each split line carries its category (S), item (E) and amount ($).
std::string write_qif(const EnrichedStatement& statement);

// hledger and Ledger journal: one transaction per line, one posting per proposed line to
// Expenses:<category> (a category that names its own root, such as "Income:Refunds" from
// the category map, is used as it stands) with the item as the posting's comment and the
// order id as an "order:" tag, and the balancing posting to the statement's account.
// Lines without proposals post to their own category or splits, else Expenses:Unknown.
std::string write_journal(const EnrichedStatement& statement, const JournalOptions& options);

// Beancount: open directives for every account, dated on the earliest line; one
// transaction per line with payee and narration, order-id metadata and item metadata on
// each posting. Account names are made valid with beancount_account_name.
std::string write_beancount(const EnrichedStatement& statement, const JournalOptions& options);

// CSV with one row per proposed line and one per other line: Date, Description, Category,
// Amount (negative for a purchase, as banks write it), Note, Statement Id.
std::string write_statement_csv(const EnrichedStatement& statement);

// The account a proposed or kept category posts to in a journal: "Expenses:<category>",
// or the category itself when it starts with a root (Assets, Liabilities, Equity, Income,
// Expenses); "Expenses:Unknown" when there is none.
std::string journal_category_account(std::string_view category);

}  // namespace brellow
