// The YNAB ledger keeps the ledger contract against the fake YNAB service; its third update
// is a split whose lines do not add up, which is never sent.

#include <chrono>
#include <memory>

#include "brellow/ledgers/ynab/ynab_ledger.h"
#include "fake_ynab_service.h"
#include "ledger_contract.h"
#include "ynab_fixtures.h"

namespace brellow::test_support {
namespace {

using ynab::testing::FakeYnabService;
using ynab::testing::FakeYnabSettings;
using ynab::testing::ynab_transaction;

// The run's "today"; start_date below is thirty days earlier, 2024-05-31, so t-1 of 2024-05-02
// falls before the start and is not counted.
constexpr Date kToday{std::chrono::year(2024), std::chrono::June, std::chrono::day(30)};
// The fake service expects this token and the ask hook answers with it, so every request the
// ledger makes is accepted.
constexpr const char* kToken = "contract-token";

FakeYnabSettings household() {
  FakeYnabSettings settings;
  settings.token = kToken;
  ynab::testing::FakeBudget budget;
  budget.id = "budget-contract";
  budget.name = "Household";
  budget.accounts = {{ynab::testing::kCardAccount, "Visa"}};
  budget.category_groups = {{"g-1", "Everyday", {{"cat-shopping", "Shopping"}}}};
  // Each transaction is a $10.80 debit: in the other YNAB tests, -14030 reads back as 14,030,000
  // micro-dollars, that is $14.03.
  budget.transactions = {ynab_transaction("t-1", "2024-05-02", -10800, "Amazon"),
                         ynab_transaction("t-2", "2024-06-02", -10800, "Amazon"),
                         ynab_transaction("t-3", "2024-06-10", -10800, "Amazon"),
                         ynab_transaction("t-4", "2024-06-20", -10800, "Amazon"),
                         ynab_transaction("t-5", "2024-06-21", -10800, "Amazon")};
  // The last transaction becomes a split whose two lines, -8000 and -2800, add up to its -10800,
  // so it reads back as two child lines and not as itself.
  budget.transactions.back()["subtransactions"] = {{{"id", "s-1"}, {"amount", -8000}},
                                                   {{"id", "s-2"}, {"amount", -2800}}};
  settings.budgets = {budget};
  return settings;
}

// Builds the contract's three updates from what the ledger read: two one-line edits and one split
// that is off by a cent.
std::vector<Update> two_edits_and_a_split_that_does_not_add_up(
    const std::vector<TransactionPtr>& transactions) {
  std::vector<TransactionPtr> plain;
  for (const auto& t : transactions) {
    // Split lines are skipped so that indices 0 to 2 are standalone transactions; plain.at throws
    // if fewer than three are left.
    if (!t->is_child) plain.push_back(t);
  }
  std::vector<Update> updates;
  for (size_t i = 0; i < 2; ++i) {
    const TransactionPtr& t = plain.at(i);
    updates.push_back({t, {t->split(t->amount, t->category, "Amazon.com: Edited", "a note")}});
  }
  const TransactionPtr& t = plain.at(2);
  // For a $10.80 transaction the halves are 5,400,000 and 5,410,000 micro-dollars, together
  // $10.81, one cent more than the transaction, so the ledger must refuse to send this split.
  updates.push_back({t,
                     {t->split(t->amount / 2, t->category, "Amazon.com: A", "a note"),
                      t->split(t->amount / 2 + 10000, t->category, "Amazon.com: B", "a note")}});
  return updates;
}

LedgerUnderTest ynab_ledger() {
  auto service = std::make_shared<FakeYnabService>(household());
  YnabLedgerOptions options;
  options.api.base_url = service->api_url();
  options.tagged_prefixes = {"amazon.com"};
  SessionHooks hooks;
  hooks.ask = [](const std::string&, bool) { return std::optional<std::string>(kToken); };
  LedgerUnderTest subject;
  // Holds the service so it stays alive while the ledger still sends requests to its URL.
  subject.keep_alive = service;
  subject.ledger = std::make_unique<YnabLedger>(options, hooks);
  subject.known_category = "Shopping";
  subject.start_date = add_days(kToday, -30);
  subject.today = kToday;
  subject.transactions_since_start = 5;  // three plain ones and the split's two lines
  subject.three_updates = two_edits_and_a_split_that_does_not_add_up;
  return subject;
}

// Runs every ledger contract test against this YNAB ledger, named "ynab" in the test names.
INSTANTIATE_TEST_SUITE_P(Ynab, LedgerContractTest,
                         testing::Values(LedgerHarness{"ynab", ynab_ledger}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace brellow::test_support
