#pragma once

// The update computation: from the records of the Amazon reports and the finance
// service's transactions to the proposed replacement of every matched transaction.

#include <vector>

#include "brellow/engine/amazon/amazon.h"
#include "brellow/engine/base/progress.h"
#include "brellow/engine/ledger/category.h"
#include "brellow/engine/ledger/category_map.h"
#include "brellow/engine/ledger/ledger.h"
#include "brellow/engine/ledger/ledger_categories.h"
#include "brellow/engine/ledger/transaction.h"
#include "brellow/engine/ledger/update.h"
#include "brellow/engine/tagging/tagging_stats.h"
#include "brellow/engine/tagging/transaction_proposal.h"  // UpdateConsistencyError
#include "brellow/engine/tagging/update_options.h"

namespace brellow {

struct ProposedUpdates {
  // In the order the transactions were examined.
  std::vector<Update> updates;
  // The unmatched shipments (those with items), then the unmatched refunds.
  std::vector<AmazonRecordPtr> unmatched_orders;
  // The transactions that passed the filters but matched nothing, in examination order: the
  // candidates of the near-miss hints.
  std::vector<TransactionPtr> unmatched_transactions;
};

// Assigns the items to the shipments, folds split transactions, keeps the transactions that
// look like Amazon charges, matches them to shipments and refunds, and proposes for each
// matched transaction a summary or one line per item, categorised from UNSPSC codes and the
// person's history. Proposals that change nothing, and transactions already tagged (unless
// retag_changed), are left out, and so are transactions split in a ledger that cannot
// change an existing split (counted as already split). The given records are changed
// (items assigned, records matched) and the counters set or advanced.
//
// Proposed category names are placed in the ledger's categories; a name the ledger lacks
// keeps the transaction's category and is counted. A failed consistency check is an
// UpdateConsistencyError; an order whose tax cannot be spread over its items is an error
// too. Either ends the run: nothing is returned.
ProposedUpdates propose_updates(const std::vector<OrderPtr>& orders,
                                const std::vector<ItemPtr>& items,
                                const std::vector<RefundPtr>& refunds,
                                const std::vector<TransactionPtr>& transactions,
                                const UpdateOptions& options, TaggingStats& stats,
                                const LedgerCategories& categories = DEFAULT_CATEGORIES_TO_IDS,
                                const ProgressFactory& progress_factory = no_progress_factory,
                                const LedgerTraits& ledger = LedgerTraits{});

}  // namespace brellow
