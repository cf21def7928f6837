/*
 * Checks, for each harness the suite is instantiated with, the behaviour every ledger shares:
 * categories by name, transactions since a start date, stopping at the first failed update, and
 * closing twice. Each test builds a fresh ledger through the harness's make, so no state passes
 * from one test to the next.
 */
#include "ledger_contract.h"

#include <gmock/gmock.h>

namespace brellow::test_support {
namespace {

// Adds up the increments the ledger reports while applying, so a test can compare the progress
// shown with the number of updates applied.
struct CountingProgress final : ProgressSink {
  void next(int increment) override { count += increment; }
  void finish() override {}
  int count = 0;
};

TEST_P(LedgerContractTest, HasItsCategoriesByName) {
  LedgerUnderTest subject = GetParam().make();
  const CategoryMap categories = subject.ledger->categories();
  EXPECT_TRUE(categories.contains(subject.known_category));
}

TEST_P(LedgerContractTest, GivesTheTransactionsSinceTheStartDate) {
  LedgerUnderTest subject = GetParam().make();
  const auto transactions = subject.ledger->transactions_since(subject.start_date, subject.today);
  EXPECT_EQ(transactions.size(), subject.transactions_since_start);
  if (!subject.ledger->needs_start_date()) return;  // a snapshot holds what it was saved with
  for (const auto& t : transactions) {
    // Either date may satisfy the check, so a transaction dated before the start still passes if
    // its original date does not lie before it.
    EXPECT_TRUE(t->date >= subject.start_date || t->original_date >= subject.start_date)
        << identifier_text(t->id) << " is dated " << to_iso_string(t->date);
  }
}

TEST_P(LedgerContractTest, ApplyingStopsAtTheFirstFailureWithTheExactCountApplied) {
  LedgerUnderTest subject = GetParam().make();
  const auto transactions = subject.ledger->transactions_since(subject.start_date, subject.today);
  const std::vector<Update> updates = subject.three_updates(transactions);
  ASSERT_EQ(updates.size(), 3U);
  CountingProgress progress;
  try {
    subject.ledger->apply(updates, progress);
    ADD_FAILURE() << "the third update should fail";
  } catch (const LedgerApplyError& failure) {
    EXPECT_EQ(failure.applied(), 2);
    EXPECT_THAT(failure.what(), testing::StartsWith("Sent 2 of 3 updates; update 3 ("));
  }
  // Checked after the try, so progress must have stopped at the two updates applied before the
  // failure.
  EXPECT_EQ(progress.count, 2);
}

TEST_P(LedgerContractTest, ClosingTwiceIsHarmless) {
  LedgerUnderTest subject = GetParam().make();
  subject.ledger->categories();
  subject.ledger->close();
  EXPECT_NO_THROW(subject.ledger->close());
}

}  // namespace
}  // namespace brellow::test_support
