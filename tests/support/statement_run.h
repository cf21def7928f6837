#pragma once

// A tagging run against the statement ledger for tests: the sample reports (or any three
// report files), the statement's transactions, the updates the engine proposes, and the
// real tools that read the journals written.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "brellow/engine/amazon/amazon_report.h"
#include "brellow/engine/tagging/proposals.h"
#include "brellow/engine/tagging/tagging_run.h"
#include "brellow/ledgers/statement/statement_ledger.h"
#include "brellow/session/args.h"
#include "support/child_process.h"

namespace brellow::test_support {

inline const std::filesystem::path SAMPLES_DIR =
    std::filesystem::path(BRELLOW_TEST_DATA_DIR).parent_path().parent_path() / "samples";

struct ReportPaths {
  std::string items = (SAMPLES_DIR / "Items.csv").string();
  std::string orders = (SAMPLES_DIR / "Orders.csv").string();
  std::string refunds = (SAMPLES_DIR / "Refunds.csv").string();
};

struct StatementRun {
  ProposedUpdates computed;
  TaggingStats stats;
};

// What the run does with a ledger: its transactions since long ago, the engine's updates
// with the ledger's traits, mapped onto its categories.
inline StatementRun run_on_statement(Ledger& ledger, const RunSettings& settings,
                                     const ReportPaths& reports = {}) {
  const auto orders = parse_orders_csv(ReportStream::open(reports.orders));
  const auto items = parse_items_csv(ReportStream::open(reports.items));
  const auto refunds = parse_refunds_csv(ReportStream::open(reports.refunds));
  const Date long_ago{std::chrono::year(2000), std::chrono::January, std::chrono::day(1)};
  const auto transactions = ledger.transactions_since(long_ago, long_ago);
  UpdateOptions options = settings;
  options.tagged_only_by_own_note = ledger.traits().raw_descriptions;
  StatementRun run;
  run.computed = propose_updates(
      orders, items, refunds, transactions, options, run.stats,
      LedgerCategories(ledger.categories(), {}, ledger.traits().takes_any_category));
  return run;
}

// The executable's full path when it is on PATH; empty when it is not.
inline std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
  }
  return {};
}

inline bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

}  // namespace brellow::test_support
