/*
 * Pairs an original transaction with the transactions proposed for it.
 */
#pragma once

#include <vector>

#include "brellow/engine/transaction.h"

namespace brellow {

struct Update {
  TransactionPtr original;
  std::vector<TransactionPtr> proposed;
};

}  // namespace brellow
