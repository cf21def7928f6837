#pragma once

// Pairs finance-service transactions with the Amazon charges that caused them: a payment
// with one shipment or with several shipments of one order charged together, a credit with
// one refund line or with several refund lines of one order. Amounts must agree exactly,
// dates within a window of days. A transaction whose text names an order id matches only
// candidates of that order. Results are recorded on the records themselves.

#include <concepts>
#include <cstdint>
#include <memory>
#include <vector>

#include "brellow/engine/amazon/amazon.h"
#include "brellow/engine/base/progress.h"
#include "brellow/engine/ledger/transaction.h"

namespace brellow {

// One or more candidates (shipments or refunds) that together paid for one transaction.
using CandidateGroup = std::vector<AmazonRecordPtr>;

// Matching groups looks at every combination of 2 to n unmatched candidates of one order id,
// which grows as 2^n. It considers group sizes in ascending order and takes a size only while the
// combinations counted so far for that order id, that size included, stay within this
// bound. 2^20 keeps every combination of an order id with up to 20 unmatched candidates;
// past that, the largest groups are left out (with 40 candidates, groups of up to 5).
inline constexpr std::uint64_t MAX_COMBINATIONS_PER_ORDER_ID = std::uint64_t{1} << 20;

// The largest group size that matching considers for an order id with this many unmatched
// candidates (below 2: no groups at all).
int largest_combination_size(std::size_t candidate_count);

// Matches the transactions, in their order, against single candidates first and then
// against combinations of unmatched candidates of one order id. A transaction that is
// already matched is left as it is. The progress sink advances by the size of each group
// that gets matched.
void match_transactions(const std::vector<TransactionPtr>& transactions,
                        const std::vector<AmazonRecordPtr>& candidates,
                        int max_days_between_payment_and_shipping,
                        ProgressSink* progress = nullptr);

// Lets a list of shipments (OrderPtr) or refunds (RefundPtr) be passed as it is.
template <std::derived_from<AmazonRecord> Record>
void match_transactions(const std::vector<TransactionPtr>& transactions,
                        const std::vector<std::shared_ptr<Record>>& candidates,
                        int max_days_between_payment_and_shipping,
                        ProgressSink* progress = nullptr) {
  match_transactions(transactions,
                     std::vector<AmazonRecordPtr>(candidates.begin(), candidates.end()),
                     max_days_between_payment_and_shipping, progress);
}

// Matches the unmatched debits to unmatched shipments of orders paid partly by gift card
// (Order::paid_partly_by_gift_card) whose card charge was smaller than the shipment. Run
// after exact matching, so an exact match always wins. The bound: the card paid at least
// one minor unit and less than the total of one shipment, or of all the order's unmatched
// shipments together; the gift card paid the rest, so never more than that total. Pairs
// within the date window are taken best first over all transactions: the closest in days,
// then the smallest part left to the gift card, then the transaction's id. The rest is
// recorded as the transaction's gift_card_part.
void match_partial_payments(const std::vector<TransactionPtr>& transactions,
                            const std::vector<OrderPtr>& shipments,
                            int max_days_between_payment_and_shipping);

// Gives the transaction the closest group (first in list order on ties) whose first dated
// member lies within the window and none of whose members is matched yet, and records the
// match on both sides. Does nothing when no group qualifies.
void mark_best_as_matched(Transaction& transaction, const std::vector<CandidateGroup>& groups,
                          int max_days_between_payment_and_shipping,
                          ProgressSink* progress = nullptr);

}  // namespace brellow
