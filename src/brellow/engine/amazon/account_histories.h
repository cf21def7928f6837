#pragma once

// Several people's Amazon histories in one run (a household's accounts paying from one
// card): put together so that the orders of all compete for the same transactions.

#include <string>
#include <vector>

#include "brellow/engine/amazon/order_source.h"

namespace brellow {

struct AccountHistory {
  std::string account;  // the label the person gave the account's export
  AmazonHistory history;
};

// The histories as one, in the given order, all in the first one's currency. With more
// than one, every record names its account; one history is returned as it is, so a run on
// one export reads as before. An order id that an earlier account already holds is left
// out of a later one (its shipments, items and refunds) and named in warnings.
AmazonHistory combine_account_histories(std::vector<AccountHistory> histories,
                                        std::vector<std::string>& warnings);

}  // namespace brellow
