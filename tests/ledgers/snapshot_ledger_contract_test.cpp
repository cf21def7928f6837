// The snapshot ledger keeps the ledger contract: it reads a saved snapshot and applies
// through the ledger it wraps (here one held in memory that refuses the third update).

#include <chrono>

#include "brellow/ledgers/mint/snapshot.h"
#include "brellow/ledgers/mint/snapshot_ledger.h"
#include "brellow/ledgers/mint/mint_transactions.h"
#include "ledger_contract.h"
#include "support/memory_ledger.h"
#include "support/mint_objects.h"
#include "support/temp_dir.h"

namespace brellow::test_support {
namespace {

// kToday is the fixed today of the contract, and the start date below lies thirty days before it.
constexpr Date kToday{std::chrono::year(2024), std::chrono::June, std::chrono::day(30)};
// kEpoch goes both to the dump and to SnapshotLedger, so the ledger reads the snapshot written
// just above it.
constexpr std::int64_t kEpoch = 1718000000;

// Each of the first three transactions gets one update of a single split that keeps its amount and
// category and changes only the description and note; at() throws if fewer than three are given.
std::vector<Update> edits_of_first_three(const std::vector<TransactionPtr>& transactions) {
  std::vector<Update> updates;
  for (size_t i = 0; i < 3; ++i) {
    const TransactionPtr& t = transactions.at(i);
    updates.push_back({t, {t->split(t->amount, t->category, "Amazon.com: Edited", "a note")}});
  }
  return updates;
}

LedgerUnderTest snapshot_ledger() {
  auto folder = std::make_shared<TempDir>();
  std::vector<nlohmann::json> objects;
  const char* dates[] = {"05/02/24", "06/02/24", "06/10/24", "06/20/24"};
  long long id = 7001;
  for (const char* date : dates) objects.push_back(service_transaction(id++, date, "$10.80"));
  dump_trans_and_categories(parse_from_json(objects, kToday), CategoryMap{{"Shopping", 2}}, kEpoch,
                            folder->path());
  // The wrapped ledger starts with no categories and no transactions, since reads come from the
  // snapshot; only its apply path is used.
  auto sender = std::make_unique<MemoryLedger>(CategoryMap{}, std::vector<TransactionPtr>{});
  sender->fail_at = 3;
  LedgerUnderTest subject;
  subject.ledger =
      std::make_unique<SnapshotLedger>(kEpoch, folder->path(), RunProgress{}, std::move(sender));
  subject.known_category = "Shopping";
  subject.start_date = add_days(kToday, -30);
  subject.today = kToday;
  subject.transactions_since_start = 4;  // a snapshot gives all it holds
  subject.three_updates = edits_of_first_three;
  // The subject holds the shared folder, so the snapshot files last as long as the subject and not
  // only until this function returns.
  subject.keep_alive = folder;
  return subject;
}

// The third argument names each instance after its harness, so the tests appear under "snapshot".
INSTANTIATE_TEST_SUITE_P(Snapshot, LedgerContractTest,
                         testing::Values(LedgerHarness{"snapshot", snapshot_ledger}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace brellow::test_support
