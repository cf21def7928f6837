#pragma once

// One proposed change to a finance-service transaction: the original and the new
// records that replace it. One new record is an edit; several are a split, in order.

#include <vector>

#include "brellow/engine/ledger/transaction.h"

namespace brellow {

struct Update {
  TransactionPtr original;
  std::vector<TransactionPtr> new_transactions;
};

}  // namespace brellow
