// A generated year of card spending as a statement: tagged with the generated reports,
// written as journals that hledger, ledger and bean-check read with the statement's total.

#include <gtest/gtest.h>

#include "brellow/ledgers/statement/statement_reader.h"
#include "brellow/session/ledger_options.h"
#include "support/history_generator.h"
#include "support/journal_tools.h"
#include "support/statement_run.h"

namespace brellow {
namespace {

TEST(GeneratedStatement, JournalsBalanceToTheStatementAndPassTheTools) {
  const test_support::JournalTools tools;
  if (!tools.complete()) GTEST_SKIP() << "hledger, ledger or bean-check is not installed";
  HistoryOptions options;
  options.seed = 7;
  options.today = Date{std::chrono::year(2024), std::chrono::March, std::chrono::day(31)};
  const GeneratedHistory history = generate_history(options);
  const test_support::TempDir dir;
  const HistoryFiles files = write_history_files(history, dir.path() / "reports");
  const auto statement = dir.write("statement.csv", card_statement_csv(history));
  MicroUsd total = 0;
  for (const auto& line : read_statement_file(statement.string(), {}).lines) total += line.amount;

  for (const std::string name : {"out.journal", "out.beancount"}) {
    RunSettings settings(options.today);
    settings.statement = statement.string();
    settings.statement_output = (dir.path() / name).string();
    settings.statement_account = "Liabilities:Visa";
    auto ledger = make_statement_ledger(statement_ledger_options(settings), {});
    ASSERT_EQ(ledger->unmet_requirement(), "");
    const auto run = test_support::run_on_statement(
        *ledger, settings, {files.items.string(), files.orders.string(), files.refunds.string()});
    // 635 whole orders (as many as with --no_partial_payments) and 26 card charges smaller
    // than an order paid partly by gift card.
    EXPECT_EQ(run.computed.updates.size(), 661u);
    auto sink = no_progress_factory("", 0);
    ledger->apply(run.computed.updates, *sink);
    const std::string output = *settings.statement_output;
    if (name == "out.beancount") {
      tools.expect_beancount_valid(output);
    } else {
      tools.expect_journal_balance(output, "Liabilities:Visa", -total);
    }
  }
}

}  // namespace
}  // namespace brellow
