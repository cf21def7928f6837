#pragma once

// What is proposed for one matched transaction: a summary or one line per item, its
// categories, and whether it goes to the person at all.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brellow/engine/amazon/amazon.h"
#include "brellow/engine/ledger/ledger.h"
#include "brellow/engine/ledger/ledger_categories.h"
#include "brellow/engine/ledger/transaction.h"
#include "brellow/engine/tagging/category_history.h"
#include "brellow/engine/tagging/tagging_stats.h"
#include "brellow/engine/tagging/update_options.h"

namespace brellow {

// A matched transaction whose amount disagrees with its Amazon order or with the lines
// proposed for it. The message names the check, the transaction (date, description,
// amount), the order id and both amounts.
class UpdateConsistencyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// (item title, order id) -> the item, for categorising refunded items. Points into the
// prepared items, which outlive the table.
struct TitleAndOrderId {
  std::string_view title;
  std::string_view order_id;

  friend bool operator==(const TitleAndOrderId&, const TitleAndOrderId&) = default;
};

struct TitleAndOrderIdHash {
  size_t operator()(const TitleAndOrderId& key) const {
    const std::hash<std::string_view> hash;
    return hash(key.title) * 31 + hash(key.order_id);
  }
};

using RefundItemTable = std::unordered_map<TitleAndOrderId, const Item*, TitleAndOrderIdHash>;

// The table of the given (unit) items, which must outlive it.
RefundItemTable refund_item_table(const std::vector<ItemPtr>& items);

// The storefront domains a description this program wrote starts with.
std::vector<std::string> tagged_domains(const UpdateOptions& options);

// What every proposal of a run reads.
struct ProposalContext {
  const UpdateOptions& options;
  const LedgerCategories& categories;
  const LedgerTraits& ledger;
  const std::optional<CategoryHistory>& history;
  const RefundItemTable& refund_items;
  const std::vector<std::string>& tagged_domains;
};

// The lines proposed for a matched transaction, placed in the ledger's categories; nothing
// when the proposal changes nothing, the transaction was tagged before (unless re-tagging
// is asked) or is a split the ledger cannot change. Counts the outcome. A failed
// consistency check is an UpdateConsistencyError.
std::optional<std::vector<TransactionPtr>> propose_for(const Transaction& t,
                                                       const ProposalContext& context,
                                                       TaggingStats& stats);

}  // namespace brellow
