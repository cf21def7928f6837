#pragma once

// The lines proposed for a matched payment or credit: one per item (largest total first),
// then shipping and promotion, or one for a refund.

#include <string_view>
#include <vector>

#include "brellow/engine/amazon/amazon.h"
#include "brellow/engine/ledger/transaction.h"

namespace brellow {

// The category of an item's line: from the UNSPSC code, else the one the order source
// suggested, else the default category.
std::string_view item_category(const Item& item);

// skip_free_shipping: leave out shipping and its promotion when they cancel each other.
std::vector<TransactionPtr> proposed_lines(const Order& order, const Transaction& payment,
                                           bool skip_free_shipping = false);
// The refund's line for the credit, in "Returned Purchase".
TransactionPtr proposed_line(const Refund& refund, const Transaction& credit);

}  // namespace brellow
