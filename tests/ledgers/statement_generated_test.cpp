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

using test_support::journal_tool;
using test_support::printed_balance;
using test_support::run_tool;

TEST(GeneratedStatement, JournalsBalanceToTheStatementAndPassTheTools) {
  const std::string hledger = journal_tool("hledger");
  const std::string ledger_tool = journal_tool("ledger");
  const std::string bean_check = journal_tool("bean-check");
  if (hledger.empty() || ledger_tool.empty() || bean_check.empty()) {
    GTEST_SKIP() << "hledger, ledger or bean-check is not installed";
  }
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
    EXPECT_GT(run.computed.updates.size(), 300u);
    auto sink = no_progress_factory("", 0);
    ledger->apply(run.computed.updates, *sink);
    const std::string output = *settings.statement_output;
    if (name == "out.beancount") {
      const auto checked = run_tool(bean_check, {output});
      EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
      continue;
    }
    const auto check = run_tool(hledger, {"-f", output, "check"});
    EXPECT_EQ(check.status, 0) << check.err;
    const auto balance = run_tool(hledger, {"-f", output, "balance", "--flat", "-N", "Visa"});
    EXPECT_EQ(printed_balance(balance.out, "Liabilities:Visa"), -total) << balance.out;
    const auto ledger_balance = run_tool(ledger_tool, {"-f", output, "balance", "--flat", "Visa"});
    EXPECT_EQ(ledger_balance.status, 0) << ledger_balance.err;
    EXPECT_EQ(printed_balance(ledger_balance.out, "Liabilities:Visa"), -total)
        << ledger_balance.out;
  }
}

}  // namespace
}  // namespace brellow
