/*
 * Builds the proposed ledger updates from Amazon orders, items and refunds. Items are cut into
 * shipped unit items and associated with orders, and orders left with items become the shipments.
 * Transactions are unsplit and filtered into candidates. match_records then runs exact shipment
 * matching, exact refund matching on what is left, and optionally partial gift-card payments. That
 * order matters because each pass sets the records' matched flags that the next pass and the
 * splits read. Finally each matched transaction gets a proposal, the list is capped, and the
 * unmatched records are returned.
 */
#include "brellow/engine/tagging/proposals.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "brellow/engine/amazon/item_association.h"
#include "brellow/engine/tagging/category_history.h"
#include "brellow/engine/tagging/matching.h"
#include "brellow/engine/tagging/order_id_text.h"
#include "brellow/engine/tagging/transaction_filter.h"
#include "brellow/engine/tagging/transaction_proposal.h"

namespace brellow {
namespace {

// Shipped items of positive quantity, each as unit items.
std::vector<ItemPtr> prepare_items(const std::vector<ItemPtr>& items) {
  std::vector<ItemPtr> units;
  units.reserve(items.size());
  for (const auto& item : items) {
    // Only the exact status "Shipped" is kept; items with zero or negative quantity are dropped.
    if (item->order_status != "Shipped" || item->quantity <= 0) continue;
    const auto split = Item::split_by_quantity(item);
    units.insert(units.end(), split.begin(), split.end());
  }
  return units;
}

std::vector<OrderPtr> orders_with_items(const std::vector<OrderPtr>& orders) {
  std::vector<OrderPtr> kept;
  std::copy_if(orders.begin(), orders.end(), std::back_inserter(kept),
               [](const OrderPtr& order) { return !order->items.empty(); });
  return kept;
}

// Splits by the matched flag and keeps the input order in both halves: matched first, unmatched
// second.
template <typename Ptr>
std::pair<std::vector<Ptr>, std::vector<Ptr>> split_by_matched(const std::vector<Ptr>& records) {
  std::pair<std::vector<Ptr>, std::vector<Ptr>> matched_and_not;
  for (const auto& record : records) {
    (record->matched ? matched_and_not.first : matched_and_not.second).push_back(record);
  }
  return matched_and_not;
}

// Why shipments may have found no transaction: paid by gift card, or not shipped yet.
void count_unmatched_orders(const std::vector<OrderPtr>& unmatched_orders, TaggingStats& stats) {
  // A substring test on the payment instrument type. The two counts are independent, so one order
  // can add to both.
  stats.skipped_orders_gift_card = static_cast<int>(
      std::count_if(unmatched_orders.begin(), unmatched_orders.end(), [](const OrderPtr& order) {
        return order->payment_instrument_type.find("Gift Certificate") != std::string::npos;
      }));
  stats.skipped_orders_unshipped =
      static_cast<int>(std::count_if(unmatched_orders.begin(), unmatched_orders.end(),
                                     [](const OrderPtr& order) { return !order->shipment_date; }));
}

// The outcome of matching, each list in examination order.
struct Matches {
  std::vector<TransactionPtr> matched_transactions;
  std::vector<TransactionPtr> unmatched_transactions;
  std::vector<OrderPtr> unmatched_shipments;
  std::vector<RefundPtr> unmatched_refunds;
};

// Matches the candidates to the shipments, then the rest of them to the refunds, and counts
// both sides.
Matches match_records(const std::vector<TransactionPtr>& candidates,
                      const std::vector<OrderPtr>& shipments, const std::vector<RefundPtr>& refunds,
                      const UpdateOptions& options, const ProgressFactory& progress_factory,
                      std::string_view ledger_name, TaggingStats& stats) {
  const int max_days = options.max_days_between_payment_and_shipping;
  {
    // Each progress step lives in its own block, so it ends before the next one starts.
    ProgressStep step(progress_factory,
                      fmt::format("Matching Amazon Orders w/ {} Trans", ledger_name),
                      static_cast<int>(shipments.size()));
    match_transactions(candidates, shipments, max_days, &step.sink());
  }
  {
    ProgressStep step(progress_factory,
                      fmt::format("Matching Amazon Refunds w/ {} Trans", ledger_name),
                      static_cast<int>(refunds.size()));
    // Only transactions still unmatched after shipment matching are tried against refunds, so no
    // transaction gets both a shipment and a refund.
    match_transactions(split_by_matched(candidates).second, refunds, max_days, &step.sink());
  }
  if (!options.no_partial_payments) {
    // Runs after both exact passes so an exact match always wins. The unmatched list is recomputed
    // because refund matching changed flags since the last split.
    match_partial_payments(split_by_matched(candidates).second, shipments, max_days);
  }
  Matches matches;
  std::vector<OrderPtr> matched_shipments;
  std::vector<RefundPtr> matched_refunds;
  // The split comes after every pass, so these lists and the counters reflect all matching kinds.
  std::tie(matches.matched_transactions, matches.unmatched_transactions) =
      split_by_matched(candidates);
  std::tie(matched_shipments, matches.unmatched_shipments) = split_by_matched(shipments);
  std::tie(matched_refunds, matches.unmatched_refunds) = split_by_matched(refunds);

  stats.trans_unmatch = static_cast<int>(matches.unmatched_transactions.size());
  stats.order_unmatch = static_cast<int>(matches.unmatched_shipments.size());
  stats.refund_unmatch = static_cast<int>(matches.unmatched_refunds.size());
  stats.trans_match = static_cast<int>(matches.matched_transactions.size());
  stats.order_match = static_cast<int>(matched_shipments.size());
  stats.refund_match = static_cast<int>(matched_refunds.size());
  // Counts matched transactions whose text names an order id. By matching's rule, such a
  // transaction can match only candidates of that order.
  stats.matched_by_order_id = static_cast<int>(
      std::count_if(matches.matched_transactions.begin(), matches.matched_transactions.end(),
                    [](const TransactionPtr& t) { return order_id_named_by(*t).has_value(); }));
  // A nonzero gift_card_part is what match_partial_payments records, so this counts the partial
  // matches.
  stats.matched_partly_by_gift_card = static_cast<int>(
      std::count_if(matches.matched_transactions.begin(), matches.matched_transactions.end(),
                    [](const TransactionPtr& t) { return t->gift_card_part != 0; }));
  count_unmatched_orders(matches.unmatched_shipments, stats);
  return matches;
}

}  // namespace

ProposedUpdates propose_updates(
    const std::vector<OrderPtr>& orders, const std::vector<ItemPtr>& items,
    const std::vector<RefundPtr>& refunds, const std::vector<TransactionPtr>& transactions,
    const UpdateOptions& options, TaggingStats& stats, const LedgerCategories& categories,
    const ProgressFactory& progress_factory, const LedgerTraits& ledger) {
  // Preparation.
  stats.ledger_name = ledger.name;
  stats.pending_named_by_ledger = ledger.names_its_pending;
  // The category history is built from every transaction passed in, before any filtering.
  const auto history = category_history_for_items(transactions, options);
  const std::vector<ItemPtr> unit_items = prepare_items(items);
  const RefundItemTable item_table = refund_item_table(unit_items);
  {
    auto progress =
        progress_factory("Matching Amazon Items with Orders", static_cast<int>(unit_items.size()));
    // Association finishes the sink.
    associate_items_with_orders(orders, unit_items, progress.get());
  }
  const std::vector<OrderPtr> shipments = orders_with_items(orders);

  // Filtering.
  const std::vector<TransactionPtr> folded = unsplit(transactions);
  // stats.trans counts transactions after unsplitting, not the raw list.
  stats.trans = static_cast<int>(folded.size());
  const std::vector<TransactionPtr> candidates = filter_transactions(folded, options, stats);

  // Matching.
  Matches matches =
      match_records(candidates, shipments, refunds, options, progress_factory, ledger.name, stats);

  // Proposals.
  const std::vector<std::string> domains = tagged_domains(options);
  const ProposalContext context{options, categories, ledger, history, item_table, domains};
  ProposedUpdates result;
  ProgressStep step(progress_factory, fmt::format("Determining {} Updates", ledger.name),
                    static_cast<int>(matches.matched_transactions.size()));
  for (const auto& t : matches.matched_transactions) {
    // Advances once per matched transaction, whether or not a proposal comes back.
    step.next();
    // A transaction without a proposal is left out of the updates but stays counted as matched.
    if (auto proposed = propose_for(*t, context, stats)) {
      result.updates.push_back({t, std::move(*proposed)});
    }
  }

  // Counters keep every transaction examined; only the list is cut.
  if (options.num_updates > 0 && result.updates.size() > static_cast<size_t>(options.num_updates)) {
    result.updates.resize(static_cast<size_t>(options.num_updates));
  }
  // The unmatched list holds shipments first, then refunds.
  result.unmatched_orders.assign(matches.unmatched_shipments.begin(),
                                 matches.unmatched_shipments.end());
  result.unmatched_orders.insert(result.unmatched_orders.end(), matches.unmatched_refunds.begin(),
                                 matches.unmatched_refunds.end());
  result.unmatched_transactions = std::move(matches.unmatched_transactions);
  return result;
}

}  // namespace brellow
