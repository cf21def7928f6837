#pragma once

// The plain-text accounting tools that read the journals we write (Debian's hledger,
// ledger and beancount), run on a file, and what they say of it.

#include <gtest/gtest.h>

#include <map>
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

}  // namespace brellow::test_support
