// The Monarch ledger keeps the ledger contract against the fake Monarch service; its third
// update is a split whose lines do not add up, which is never sent.

#include <memory>

#include "brellow/ledgers/monarch/monarch_ledger.h"
#include "ledger_contract.h"
#include "monarch_fixtures.h"

namespace brellow::test_support {
namespace {

using monarch::testing::FakeMonarchService;

constexpr Date kToday{std::chrono::year(2024), std::chrono::March, std::chrono::day(31)};

std::vector<Update> two_edits_and_a_split_that_does_not_add_up(
    const std::vector<TransactionPtr>& transactions) {
  std::vector<TransactionPtr> plain;
  for (const auto& t : transactions) {
    if (!t->is_child && !t->is_pending) plain.push_back(t);
  }
  std::vector<Update> updates;
  for (size_t i = 0; i < 2; ++i) {
    const TransactionPtr& t = plain.at(i);
    updates.push_back({t, {t->split(t->amount, t->category, "Amazon.com: Edited", "a note")}});
  }
  const TransactionPtr& t = plain.at(2);
  updates.push_back({t,
                     {t->split(t->amount / 2, t->category, "Amazon.com: A", "a note"),
                      t->split(t->amount / 2 + 10000, t->category, "Amazon.com: B", "a note")}});
  return updates;
}

LedgerUnderTest monarch_ledger() {
  const auto settings = monarch::testing::household();
  auto service = std::make_shared<FakeMonarchService>(settings);
  LedgerUnderTest subject;
  subject.keep_alive = service;
  subject.ledger = std::make_unique<MonarchLedger>(
      MonarchLedgerOptions{},
      monarch::testing::connect_to(*service, monarch::testing::credentials_of(settings)));
  subject.known_category = "Shopping";
  subject.start_date = add_days(kToday, -30);
  subject.today = kToday;
  subject.transactions_since_start = 7;  // five plain ones and the split's two lines
  subject.three_updates = two_edits_and_a_split_that_does_not_add_up;
  return subject;
}

INSTANTIATE_TEST_SUITE_P(Monarch, LedgerContractTest,
                         testing::Values(LedgerHarness{"monarch", monarch_ledger}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace brellow::test_support
