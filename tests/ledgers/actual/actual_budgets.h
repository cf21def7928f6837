#pragma once

// Budgets for Actual's sync server, built from histories the engine knows (the sample
// snapshot, a generated history) as a person who moved them to Actual would hold them:
// payees, imported payees, categories by name, splits, and notes in the form brellow
// writes for transactions tagged before. Also the engine's run over a ledger, as the
// console and the window run it.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "brellow/engine/ledger/ledger.h"
#include "brellow/engine/tagging/tagging_stats.h"
#include "support/history_generator.h"

namespace brellow::test_support {

// One transaction of a budget to build, with the engine's amount (positive for a debit).
struct BudgetLine {
  std::string account;
  Date date;
  MicroUsd amount = 0;
  std::string payee;
  std::string imported_payee;
  std::string category;
  std::string description;  // brellow's, for one tagged before; else empty
  std::string note;
  std::vector<BudgetLine> lines;  // a split's
};

// The fixture's budget: every account named by the lines plus an off-budget one, every
// category the engine can propose and those the lines use.
nlohmann::json budget_json(const std::string& name, const std::vector<BudgetLine>& lines,
                           const std::vector<std::string>& offbudget_accounts = {});

// The sample snapshot (samples/, epoch 1711929600) in one account "Checking".
std::vector<BudgetLine> sample_budget_lines(const std::filesystem::path& samples);

// A generated history's transactions, its splits included, in its own accounts.
std::vector<BudgetLine> generated_budget_lines(const GeneratedHistory& history);

struct ReportPaths {
  std::filesystem::path items;
  std::filesystem::path orders;
  std::filesystem::path refunds;
};

struct Proposals {
  std::vector<Update> updates;
  TaggingStats stats;
};

// A tagging run over the reports and the ledger as the front-ends run it, on the given day;
// a critical message is a test failure.
Proposals propose(Ledger& ledger, const ReportPaths& reports, const Date& today,
                  bool retag_changed = false);

}  // namespace brellow::test_support
