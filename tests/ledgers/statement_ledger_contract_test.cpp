// The statement ledger keeps the ledger contract: a QIF statement in a folder, the enriched
// copy written beside it; the third update's lines do not come to its statement line.

#include <chrono>

#include "brellow/ledgers/statement/statement_ledger.h"
#include "brellow/session/ledger_options.h"
#include "ledger_contract.h"
#include "support/temp_dir.h"

namespace brellow::test_support {
namespace {

constexpr Date kToday{std::chrono::year(2024), std::chrono::June, std::chrono::day(30)};

std::vector<Update> two_edits_then_one_that_does_not_add_up(
    const std::vector<TransactionPtr>& transactions) {
  std::vector<Update> updates;
  for (size_t i = 0; i < 3; ++i) {
    const TransactionPtr& t = transactions.at(i);
    // The third split is 5000000 MicroUsd, five dollars, above its transaction's amount, so its
    // lines no longer sum to that statement line; the first two splits keep the amount exactly.
    const MicroUsd amount = i < 2 ? t->amount : t->amount + 5000000;
    updates.push_back({t, {t->split(amount, "Shopping", "Amazon.com: Edited", "a note")}});
  }
  return updates;
}

LedgerUnderTest statement_ledger() {
  auto folder = std::make_shared<TempDir>();
  // The QIF statement and the enriched copy are both written inside the TempDir, so both are
  // removed with the folder that keep_alive holds.
  const auto statement = folder->write(
      "card.qif",
      "!Type:CCard\nD05/02/2024\nT-10.80\nPAMZN Mktp US*A1\n^\nD06/02/2024\nT-10.80\n"
      "PAMZN Mktp US*A2\n^\nD06/10/2024\nT-10.80\nPAMZN Mktp US*A3\n^\nD06/20/2024\nT-10.80\n"
      "PAMZN Mktp US*A4\n^\n");
  RunSettings settings(kToday);
  settings.statement = statement.string();
  settings.statement_output = (folder->path() / "enriched.qif").string();
  LedgerUnderTest subject;
  subject.ledger = make_statement_ledger(statement_ledger_options(settings), {});
  subject.known_category = "Shopping";
  subject.start_date = add_days(kToday, -30);
  subject.today = kToday;
  // Of the four QIF records only the first is dated before start_date, thirty days back from
  // kToday, so three lie in the window; unlike the snapshot ledger, this one filters by date.
  subject.transactions_since_start = 3;
  subject.three_updates = two_edits_then_one_that_does_not_add_up;
  // Holding the folder keeps the statement file on disk for as long as the ledger built from it
  // may read or write there.
  subject.keep_alive = folder;
  return subject;
}

// Instances take the harness name, "statement", as their test name suffix.
INSTANTIATE_TEST_SUITE_P(Statement, LedgerContractTest,
                         testing::Values(LedgerHarness{"statement", statement_ledger}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace brellow::test_support
