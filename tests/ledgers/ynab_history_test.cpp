// The YNAB ledger on whole histories, loaded into the fake service as YNAB would hold them:
// the sample history and a generated year. Read from YNAB, a history gets the proposals
// that its finance-service records get (splits YNAB cannot change left out and counted);
// applying sends exactly those proposals in one request; a second run proposes nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "brellow/engine/amazon/amazon_report.h"
#include "brellow/engine/ledger/category.h"
#include "brellow/engine/tagging/proposals.h"
#include "brellow/ledgers/mint/mint_ledger.h"
#include "brellow/ledgers/mint/mint_transactions.h"
#include "brellow/ledgers/mint/snapshot.h"
#include "brellow/ledgers/ynab/ynab_ledger.h"
#include "brellow/session/ledger_options.h"
#include "fake_ynab_service.h"
#include "support/history_generator.h"
#include "support/temp_dir.h"
#include "ynab_fixtures.h"

namespace brellow {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using ynab::testing::BudgetLike;
using ynab::testing::FakeYnabService;
using ynab::testing::FakeYnabSettings;

// Runs each history twice. First the finance-service records go through propose_updates with mint
// traits to get the expected proposals. Then the same transactions are loaded into a fake YNAB
// service through budget_like, and a YnabLedger pointed at it reads them back and proposes again.
// The YNAB run must match the first, except for updates whose original already has children, which
// it counts as already split. Applying sends its updates in a single patch, whose memos,
// categories and split lines are checked. A fresh ledger afterwards must propose nothing. The
// service token is put in the environment for the run and removed at the end.
constexpr const char* kToken = "ynab-history-token";
// Early enough that transactions_since covers every history.
constexpr Date kSince{2000y, std::chrono::January, 1d};

struct ReportFiles {
  fs::path items;
  fs::path orders;
  fs::path refunds;
};

struct RunOutcome {
  std::vector<Update> updates;
  TaggingStats stats;
};

// A run's computation on freshly read reports (a run changes the records it reads).
RunOutcome compute(const ReportFiles& files, const std::vector<TransactionPtr>& transactions,
                   const CategoryMap& categories, const LedgerTraits& ledger) {
  const auto orders = parse_orders_csv(ReportStream::open(files.orders.string()));
  const auto items = parse_items_csv(ReportStream::open(files.items.string()));
  const auto refunds = parse_refunds_csv(ReportStream::open(files.refunds.string()));
  RunOutcome run;
  // Default options and no progress reporting; only the updates and the counts are kept.
  run.updates = propose_updates(orders, items, refunds, transactions, UpdateOptions{}, run.stats,
                                categories, no_progress_factory, ledger)
                    .updates;
  return run;
}

class CountingProgress final : public ProgressSink {
 public:
  // Sums the increments so apply can be checked to report one step per update.
  void next(int increment) override { count += increment; }
  void finish() override {}
  int count = 0;
};

class YnabHistoryTest : public ::testing::Test {
 protected:
  // Both runs of one history: the finance service's records, then YNAB's.
  void check_history(const ReportFiles& files, const std::vector<TransactionPtr>& records,
                     const CategoryMap& categories, const Date& today) {
    const RunOutcome expected = compute(files, records, categories, mint_traits());
    // The fake budget is built from the same records, with ids "txn-<id>" and the category ids
    // kept in like_.
    like_ = ynab::testing::budget_like(records, categories);
    FakeYnabSettings settings;
    settings.token = kToken;
    settings.budgets = {like_.budget};
    service_ = std::make_unique<FakeYnabService>(settings);
    // Overwrites any token already set, so make_ledger finds the fake service's token.
    setenv(YNAB_TOKEN_VARIABLE, kToken, 1);

    RunSettings run_settings(today);
    auto ledger = make_ledger(run_settings);
    // Categories come from the ledger, so proposals carry YNAB category ids.
    const CategoryMap ynab_categories = ledger->categories();
    const RunOutcome run = compute(files, ledger->transactions_since(kSince, today),
                                   ynab_categories, ledger->traits());

    check_same_proposals(expected, run);
    CountingProgress progress;
    // apply returns how many updates it applied.
    EXPECT_EQ(ledger->apply(run.updates, progress), static_cast<int>(run.updates.size()));
    EXPECT_EQ(progress.count, static_cast<int>(run.updates.size()));
    ledger->close();
    check_sent(run.updates);
    // Categories, accounts, transactions and one request for every update.
    EXPECT_EQ(service_->requests().size(), 4u);

    // A new ledger reads the budget after the patch; every proposal is now in place, and the
    // splits it cannot change are counted the same as before.
    auto again = make_ledger(run_settings);
    const RunOutcome second = compute(files, again->transactions_since(kSince, today),
                                      again->categories(), again->traits());
    EXPECT_THAT(second.updates, ::testing::IsEmpty());
    EXPECT_EQ(second.stats.already_split, run.stats.already_split);
    unsetenv(YNAB_TOKEN_VARIABLE);
    // Kept so each test can check how many updates the first YNAB run made.
    first_run_ = run;
  }

  std::unique_ptr<Ledger> make_ledger(const RunSettings& run_settings) {
    YnabLedgerOptions options = ynab_ledger_options(run_settings);
    // Points the ledger at the fake service instead of the real API.
    options.api.base_url = service_->api_url();
    return std::make_unique<YnabLedger>(options, SessionHooks{});
  }

  // The proposals of the finance-service run, but for the splits YNAB cannot change.
  void check_same_proposals(const RunOutcome& expected, const RunOutcome& run) {
    std::vector<const Update*> changeable;
    int splits = 0;
    for (const Update& update : expected.updates) {
      // An original with children is already split on the finance-service side, which YNAB cannot
      // change; it is left out and counted.
      if (update.original->children.empty()) {
        changeable.push_back(&update);
      } else {
        ++splits;
      }
    }
    EXPECT_EQ(run.stats.already_split, splits);
    // The left-out splits make up exactly the difference between the two runs' tag counts.
    EXPECT_EQ(run.stats.new_tag + run.stats.retag + splits,
              expected.stats.new_tag + expected.stats.retag);
    ASSERT_EQ(run.updates.size(), changeable.size());
    for (std::size_t i = 0; i < changeable.size(); ++i) {
      const Update& want = *changeable[i];
      const Update& got = run.updates[i];
      // Originals are matched by the id budget_like gave them.
      EXPECT_EQ(got.original->id, "txn-" + identifier_text(want.original->id));
      ASSERT_EQ(got.new_transactions.size(), want.new_transactions.size());
      for (std::size_t k = 0; k < want.new_transactions.size(); ++k) {
        const Transaction& a = *want.new_transactions[k];
        const Transaction& b = *got.new_transactions[k];
        EXPECT_EQ(b.merchant, a.merchant);
        EXPECT_EQ(b.amount, a.amount);
        EXPECT_EQ(b.note, a.note);
        EXPECT_EQ(b.category, a.category);
        // at() throws if the finance-service category has no YNAB id in the budget.
        EXPECT_EQ(b.category_id, like_.category_ids.at(a.category));
      }
    }
  }

  // The one request carries each proposal: memo, category and, for a split, the lines.
  void check_sent(const std::vector<Update>& updates) {
    const auto patches = service_->patches();
    // No updates must mean no patch at all.
    ASSERT_EQ(patches.size(), updates.empty() ? 0u : 1u);
    if (updates.empty()) return;
    const json items = patches[0].body["transactions"];
    ASSERT_EQ(items.size(), updates.size());
    for (std::size_t i = 0; i < updates.size(); ++i) {
      const Update& update = updates[i];
      const json& item = items[i];
      EXPECT_EQ(item["id"], update.original->id);
      const auto& lines = update.new_transactions;
      // A single line sets memo and category on the transaction itself.
      if (lines.size() == 1) {
        EXPECT_EQ(item["memo"], ynab::compose_memo(lines[0]->merchant, lines[0]->note));
        EXPECT_EQ(item["category_id"], lines[0]->category_id);
        EXPECT_FALSE(item.contains("subtransactions"));
        continue;
      }
      // A split carries its categories on its lines only.
      EXPECT_EQ(item["category_id"], nullptr);
      ASSERT_EQ(item["subtransactions"].size(), lines.size());
      std::int64_t sum = 0;
      for (std::size_t k = 0; k < lines.size(); ++k) {
        const json& sent = item["subtransactions"][k];
        const std::int64_t amount = sent["amount"];
        // Whole milliunits exactly; a unit's share of tax to the nearest cent at most.
        if (const auto exact = ynab::milliunits_from_micro_usd(lines[k]->amount)) {
          EXPECT_EQ(amount, *exact);
        } else {
          EXPECT_LT(std::abs(static_cast<double>(amount) + lines[k]->amount / 1000), 10.0);
        }
        sum += amount;
        EXPECT_EQ(sent["memo"], ynab::compose_memo(lines[k]->merchant, lines[k]->note));
        EXPECT_EQ(sent["category_id"], lines[k]->category_id);
      }
      // The lines must still add up exactly to the original's amount.
      EXPECT_EQ(sum, ynab::milliunits_from_micro_usd(update.original->amount));
    }
    // The fake service must have accepted every field it was sent.
    EXPECT_THAT(service_->ignored_changes(), ::testing::IsEmpty());
  }

  BudgetLike like_;
  std::unique_ptr<FakeYnabService> service_;
  RunOutcome first_run_;
};

TEST_F(YnabHistoryTest, SampleHistory) {
  const fs::path samples = BRELLOW_SAMPLES_DIR;
  // Loads the sample snapshot's transactions and category map from the samples folder.
  const MintSnapshot snapshot = get_trans_and_categories_from_pickle(1711929600, samples);
  check_history({samples / "Items.csv", samples / "Orders.csv", samples / "Refunds.csv"},
                snapshot.transactions, snapshot.category_map, Date{2024y, std::chrono::April, 1d});
  // The sample history yields ten updates that YNAB can change.
  EXPECT_EQ(first_run_.updates.size(), 10u);
}

TEST_F(YnabHistoryTest, GeneratedYear) {
  HistoryOptions options;
  // A fixed seed makes the generated year, and so the counts below, the same on every run.
  options.seed = 7;
  options.years = 1;
  options.today = Date{2024y, std::chrono::June, 30d};
  const GeneratedHistory history = generate_history(options);
  const test_support::TempDir folder;
  const ReportFiles files{folder.write("items.csv", items_csv(history)),
                          folder.write("orders.csv", orders_csv(history)),
                          folder.write("refunds.csv", refunds_csv(history))};
  // The generated transactions are parsed as finance-service records, as of the history's own
  // today.
  const json objects = json::parse(transactions_json(history));
  const std::vector<json> list(objects.begin(), objects.end());
  check_history(files, parse_from_json(list, history.today), DEFAULT_CATEGORIES_TO_IDS,
                history.today);
  // 585 whole orders and 26 card charges smaller than their gift-card orders, and still
  // one request to save them.
  EXPECT_EQ(first_run_.updates.size(), 611u);
}

}  // namespace
}  // namespace brellow
