#pragma once

// What every ledger promises, written once: each ledger's test instantiates
// LedgerContractTest with a harness that sets the ledger up over its service (or file).
//
// A harness holds transactions dated on both sides of start_date and a category named
// known_category, and is arranged so that applying three updates fails at the third.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "brellow/engine/ledger/ledger.h"

namespace brellow::test_support {

struct LedgerUnderTest {
  // Held by the harness for the ledger's life (a fake service, a folder); declared first so
  // that it goes after the ledger.
  std::shared_ptr<void> keep_alive;
  std::unique_ptr<Ledger> ledger;
  std::string known_category;
  Date start_date;
  Date today;
  // How many of its transactions are dated on or after start_date (children included).
  size_t transactions_since_start = 0;
  // Three updates of the ledger's own transactions (as transactions_since gave them).
  std::function<std::vector<Update>(const std::vector<TransactionPtr>&)> three_updates;
};

struct LedgerHarness {
  std::string name;
  std::function<LedgerUnderTest()> make;
};

class LedgerContractTest : public testing::TestWithParam<LedgerHarness> {};

}  // namespace brellow::test_support
