// Every ledger proposes what the snapshot ledger proposes for the same generated history:
// the history's records as a Mint snapshot, as a statement file an earlier run wrote (QIF
// with its splits) and as a YNAB budget in the fake service. Titles hold line breaks and
// the person re-categorised some items of earlier splits, so the proposals' categories
// depend on what each ledger gives back of earlier runs. Applied, a second run of the
// ledger proposes nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <compare>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "brellow/engine/amazon/report_sources.h"
#include "brellow/engine/ledger/category.h"
#include "brellow/ledgers/mint/mint_ledger.h"
#include "brellow/ledgers/mint/snapshot.h"
#include "brellow/ledgers/mint/snapshot_ledger.h"
#include "brellow/engine/tagging/tagging_run.h"
#include "brellow/ledgers/statement/enriched_statement.h"
#include "brellow/ledgers/statement/statement_ledger.h"
#include "brellow/ledgers/statement/statement_reader.h"
#include "brellow/ledgers/statement/statement_writers.h"
#include "brellow/ledgers/ynab/ynab_ledger.h"
#include "brellow/ledgers/mint/mint_transactions.h"
#include "brellow/session/ledger_options.h"
#include "fake_ynab_service.h"
#include "support/history_generator.h"
#include "support/memory_ledger.h"
#include "support/temp_dir.h"
#include "ynab_fixtures.h"

namespace brellow {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::int64_t kEpoch = 1719700000;
constexpr const char* kToken = "same-proposals-token";

// What the person reviews of one proposal, without the ledger's own ids.
struct Proposal {
  std::string date;
  MicroUsd amount = 0;
  struct Line {
    std::string description;
    MicroUsd amount = 0;
    std::string note;
    std::string category;
    auto operator<=>(const Line&) const = default;
  };
  std::vector<Line> lines;
  bool was_split = false;
  auto operator<=>(const Proposal&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Proposal& p) {
  out << p.date << " " << p.amount;
  for (const auto& line : p.lines) {
    out << "\n  [" << line.description << "] " << line.amount << " {" << line.category << "}";
  }
  return out;
}

// In the order of their transactions' dates, as ledgers list them in different orders.
std::vector<Proposal> proposals_of(const UpdatesResult& result) {
  std::vector<Proposal> proposals;
  for (const Update& update : result.updates) {
    Proposal p{to_iso_string(update.original->date),
               update.original->amount,
               {},
               !update.original->children.empty()};
    for (const auto& line : update.new_transactions) {
      p.lines.push_back({line->merchant, line->amount, line->note, line->category});
    }
    proposals.push_back(std::move(p));
  }
  std::sort(proposals.begin(), proposals.end());
  return proposals;
}

struct History {
  GeneratedHistory generated;
  std::vector<TransactionPtr> records;  // as the finance service gave them
  HistoryFiles files;
};

// One run as the program makes it: the reports, the ledger, the settings' options.
UpdatesResult run(Ledger& ledger, const History& history) {
  RunSettings settings(history.generated.today);
  ReportFilesSource source(ReportStream::open(history.files.orders.string()),
                           ReportStream::open(history.files.items.string()),
                           ReportStream::open(history.files.refunds.string()));
  RunClock clock;
  clock.today = [&] { return history.generated.today; };
  UpdatesResult result = create_updates(
      settings, source, ledger, [](const std::string& message) { FAIL() << message; }, {}, clock);
  EXPECT_TRUE(result.success);
  return result;
}

std::vector<Update> apply_all(Ledger& ledger, const UpdatesResult& result) {
  auto sink = no_progress_factory("", 0);
  EXPECT_EQ(ledger.apply(result.updates, *sink), static_cast<int>(result.updates.size()));
  ledger.close();
  return result.updates;
}

// The statement an earlier run wrote for the records: the bank's text on untagged lines,
// the description and note on tagged ones, a split's lines with their categories; in the
// records' order, since matching takes the first of two equal charges.
Statement statement_of(const std::vector<TransactionPtr>& records) {
  Statement statement;
  statement.format = StatementFileFormat::kQif;
  std::map<std::string, std::size_t> line_of_parent;
  for (const auto& record : records) {
    if (record->is_pending) continue;
    if (!record->is_child) {
      StatementLine line;
      line.date = record->date;
      line.amount = record->amount;
      const bool tagged = !record->note.empty();
      line.description = tagged ? record->merchant : record->original_merchant;
      line.memo = record->note;
      line.category = record->category;
      statement.lines.push_back(std::move(line));
      continue;
    }
    const std::string parent = identifier_text(*record->parent_id);
    auto [at, first] = line_of_parent.try_emplace(parent, statement.lines.size());
    if (first) {
      StatementLine line;
      line.date = record->date;
      line.description = record->original_merchant;
      line.memo = record->note;
      statement.lines.push_back(std::move(line));
    }
    StatementLine& line = statement.lines[at->second];
    line.amount += record->amount;
    line.splits.push_back({record->category, record->merchant, record->amount});
  }
  return statement;
}

class SameProposalsTest : public ::testing::TestWithParam<HistoryOptions> {
 protected:
  void SetUp() override {
    history_.generated = generate_history(GetParam());
    history_.files = write_history_files(history_.generated, folder_.path() / "reports");
    const json objects = json::parse(transactions_json(history_.generated));
    const std::vector<json> list(objects.begin(), objects.end());
    history_.records = parse_from_json(list, history_.generated.today);
  }

  // The reference: the records as a saved Mint snapshot.
  std::vector<Proposal> snapshot_proposals() {
    dump_trans_and_categories(history_.records, DEFAULT_CATEGORIES_TO_IDS, kEpoch,
                              folder_.path() / "snapshot");
    auto sender =
        std::make_unique<test_support::MemoryLedger>(CategoryMap{}, std::vector<TransactionPtr>{});
    sender->traits_ = mint_traits();
    SnapshotLedger ledger(kEpoch, folder_.path() / "snapshot", {}, std::move(sender));
    return proposals_of(run(ledger, history_));
  }

  // The same proposals less the splits a ledger cannot change.
  static std::vector<Proposal> changeable(std::vector<Proposal> proposals,
                                          const LedgerTraits& traits) {
    if (traits.changes_existing_splits) return proposals;
    std::erase_if(proposals, [](const Proposal& p) { return p.was_split; });
    return proposals;
  }

  void expect_same(const std::vector<Proposal>& expected, const std::vector<Proposal>& got) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(got[i], expected[i]) << "proposal " << i;
    }
  }

  test_support::TempDir folder_;
  History history_;
};

TEST_P(SameProposalsTest, StatementLedger) {
  const std::vector<Proposal> expected = snapshot_proposals();
  const Statement earlier = statement_of(history_.records);
  const fs::path input = folder_.write(
      "earlier.qif", write_qif(enrich_statement(earlier, statement_line_ids(earlier), {})));
  RunSettings settings(history_.generated.today);
  settings.statement = input.string();
  settings.statement_output = (folder_.path() / "enriched.qif").string();
  auto ledger = make_statement_ledger(statement_ledger_options(settings), {});
  const UpdatesResult first = run(*ledger, history_);
  expect_same(changeable(expected, ledger->traits()), proposals_of(first));
  ASSERT_GT(first.updates.size(), 100u);
  apply_all(*ledger, first);

  RunSettings again(history_.generated.today);
  again.statement = settings.statement_output;
  again.statement_output = (folder_.path() / "again.qif").string();
  auto second = make_statement_ledger(statement_ledger_options(again), {});
  EXPECT_TRUE(run(*second, history_).updates.empty());
}

TEST_P(SameProposalsTest, YnabLedger) {
  const std::vector<Proposal> expected = snapshot_proposals();
  const auto like = ynab::testing::budget_like(history_.records, DEFAULT_CATEGORIES_TO_IDS);
  ynab::testing::FakeYnabSettings service_settings;
  service_settings.token = kToken;
  service_settings.budgets = {like.budget};
  ynab::testing::FakeYnabService service(service_settings);
  setenv(YNAB_TOKEN_VARIABLE, kToken, 1);
  const auto make_ledger = [&] {
    YnabLedgerOptions options = ynab_ledger_options(RunSettings(history_.generated.today));
    options.api.base_url = service.api_url();
    return std::make_unique<YnabLedger>(options, SessionHooks{});
  };
  auto ledger = make_ledger();
  const UpdatesResult first = run(*ledger, history_);
  expect_same(changeable(expected, ledger->traits()), proposals_of(first));
  ASSERT_GT(first.updates.size(), 100u);
  apply_all(*ledger, first);

  auto second = make_ledger();
  EXPECT_TRUE(run(*second, history_).updates.empty());
  unsetenv(YNAB_TOKEN_VARIABLE);
}

HistoryOptions history(std::uint64_t seed, int years) {
  HistoryOptions options;
  options.seed = seed;
  options.years = years;
  options.today = Date{std::chrono::year(2024), std::chrono::June, std::chrono::day(30)};
  options.line_break_titles = true;
  return options;
}

INSTANTIATE_TEST_SUITE_P(GeneratedHistories, SameProposalsTest,
                         ::testing::Values(history(7, 1), history(11, 2)), [](const auto& info) {
                           return "seed" + std::to_string(info.param.seed) + "_years" +
                                  std::to_string(info.param.years);
                         });

}  // namespace
}  // namespace brellow
