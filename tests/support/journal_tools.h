#pragma once

// The plain-text accounting tools that read the journals we write (Debian's hledger,
// ledger and beancount), run on a file, and what they say of it.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "brellow/engine/amazon/csv_reader.h"
#include "brellow/ledgers/statement/statement_values.h"
#include "support/child_process.h"
#include "support/statement_run.h"

namespace brellow::test_support {

// The tool's path; a test without it is skipped, except in CI where it fails.
inline std::string journal_tool(const std::string& name) {
  const std::string path = find_on_path(name);
  if (path.empty() && in_ci()) ADD_FAILURE() << name << " is not installed";
  return path;
}

inline Finished run_tool(const std::string& tool, const std::vector<std::string>& args) {
  const TempDir home;
  return run_to_end(tool, args, home.path());
}

// The one balance a tool prints for an account with --flat: "$-1,234.56  Account".
inline std::optional<MicroUsd> printed_balance(const std::string& output,
                                               const std::string& account) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find(account);
    if (at == std::string::npos) continue;
    return parse_statement_amount(line.substr(0, at));
  }
  return std::nullopt;
}

// One posting of hledger's CSV print.
struct PrintedPosting {
  std::string txnidx;
  std::string date;
  std::string comment;  // the transaction's
  std::string account;
  std::string amount;  // "$16.73"
};

inline std::vector<PrintedPosting> hledger_postings(const std::string& hledger,
                                                    const std::string& file) {
  const Finished printed = run_tool(hledger, {"-f", file, "print", "-O", "csv"});
  EXPECT_EQ(printed.status, 0) << printed.err;
  std::istringstream input(printed.out);
  CsvReader reader(input, "hledger print");
  std::vector<PrintedPosting> postings;
  reader.read_record();  // header
  while (reader.read_record()) {
    const auto f = reader.fields();
    postings.push_back({std::string(f[0]), std::string(f[1]), std::string(f[6]), std::string(f[7]),
                        std::string(f[9]) + std::string(f[8])});
  }
  return postings;
}

// All three tools, or a test that is skipped (failed in CI) when one is missing.
struct JournalTools {
  std::string hledger = journal_tool("hledger");
  std::string ledger = journal_tool("ledger");
  std::string bean_check = journal_tool("bean-check");

  bool complete() const { return !hledger.empty() && !ledger.empty() && !bean_check.empty(); }

  // hledger checks the journal, and hledger and ledger both print the account's balance.
  void expect_journal_balance(const std::string& journal, const std::string& account,
                              MicroUsd expected) const {
    const auto check = run_tool(hledger, {"-f", journal, "check"});
    EXPECT_EQ(check.status, 0) << check.err;
    const std::vector<std::vector<std::string>> commands = {
        {hledger, "-f", journal, "balance", "--flat", "-N"},
        {ledger, "-f", journal, "balance", "--flat"}};
    for (const auto& command : commands) {
      const auto balance = run_tool(command[0], {command.begin() + 1, command.end()});
      EXPECT_EQ(balance.status, 0) << command[0] << ": " << balance.err;
      EXPECT_EQ(printed_balance(balance.out, account), expected) << command[0] << ": "
                                                                 << balance.out;
    }
  }

  void expect_beancount_valid(const std::string& file) const {
    const auto checked = run_tool(bean_check, {file});
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
  }
};

}  // namespace brellow::test_support
