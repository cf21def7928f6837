#pragma once

// Which of the ledger's transactions are candidates for matching: those whose names hold one
// of the merchant filter's entries, posted, and in one of the filter's categories if one is
// given.

#include <vector>

#include "brellow/engine/ledger/transaction.h"
#include "brellow/engine/tagging/tagging_stats.h"
#include "brellow/engine/tagging/update_options.h"

namespace brellow {

// The transactions that look like posted Amazon charges, in order. Counts those whose names
// pass the merchant filter (amazon_in_desc) and the pending among them.
std::vector<TransactionPtr> filter_transactions(const std::vector<TransactionPtr>& transactions,
                                                const UpdateOptions& options, TaggingStats& stats);

}  // namespace brellow
