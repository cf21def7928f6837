#include "brellow/engine/tagging/transaction_proposal.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "brellow/engine/amazon/storefront.h"
#include "brellow/engine/base/text.h"
#include "brellow/engine/tagging/descriptions.h"
#include "brellow/engine/tagging/proposed_lines.h"

namespace brellow {
namespace {

// The amounts of a matched transaction (with what a gift card paid, for what it was
// matched to) and of what it was matched to must agree.
void check_nearly_equal(const Transaction& t, std::string_view ledger_name,
                        std::string_view order_id, std::string_view what, MicroUsd amount,
                        MicroUsd paid) {
  if (micro_usd_nearly_equal(paid, amount)) return;
  throw UpdateConsistencyError(fmt::format(
      "Consistency check failed: the amount of a {} transaction differs from {} of its "
      "Amazon order. Transaction of {} \"{}\": {}. Amazon order {}: {} is {} (a difference of "
      "{:.0f} micro-dollars).",
      ledger_name, what, to_iso_string(t.date), t.merchant, micro_usd_to_usd_string(t.amount),
      order_id, what, micro_usd_to_usd_string(amount), std::abs(paid - amount)));
}

// What is proposed for one matched transaction before it is shaped.
struct Proposal {
  std::vector<TransactionPtr> lines;
  std::string prefix;
  std::string order_id;
  // A payment for a single item is summarized rather than itemized.
  bool single_item_payment = false;
};

std::vector<OrderPtr> as_orders(const std::vector<AmazonRecordPtr>& records) {
  std::vector<OrderPtr> orders;
  for (const auto& record : records) orders.push_back(std::static_pointer_cast<Order>(record));
  return orders;
}

std::vector<RefundPtr> as_refunds(const std::vector<AmazonRecordPtr>& records) {
  std::vector<RefundPtr> refunds;
  for (const auto& record : records) refunds.push_back(std::static_pointer_cast<Refund>(record));
  return refunds;
}

Proposal propose_for_payment(const Transaction& t, const UpdateOptions& options,
                             std::string_view ledger_name, TaggingStats& stats) {
  const OrderPtr order = Order::merge(as_orders(t.orders));
  Proposal proposal;
  proposal.order_id = order->order_id;
  proposal.prefix = options.description_prefix_override.value_or("").empty()
                        ? order->website + ": "
                        : *options.description_prefix_override;

  if (order->attribute_subtotal_diff_to_misc_charge()) ++stats.misc_charge;
  if (order->attribute_itemized_diff_to_per_item_tax()) ++stats.adjust_itemized_tax;
  const MicroUsd paid = t.amount + t.gift_card_part;
  check_nearly_equal(t, ledger_name, order->order_id, "the total charged", order->total_charged,
                     paid);
  check_nearly_equal(t, ledger_name, order->order_id,
                     "the subtotal plus tax and shipping less promotions",
                     order->total_by_subtotals(), paid);
  check_nearly_equal(t, ledger_name, order->order_id,
                     "the item totals plus shipping less promotions", order->total_by_items(),
                     paid);

  proposal.lines = proposed_lines(*order, t, !options.verbose_itemize);
  proposal.single_item_payment = order->items.size() == 1;
  return proposal;
}

Proposal propose_for_credit(const Transaction& t, const UpdateOptions& options,
                            const RefundItemTable& item_table) {
  const std::vector<RefundPtr> refunds = Refund::merge(as_refunds(t.orders));
  Proposal proposal;
  proposal.order_id = refunds.front()->order_id;
  proposal.prefix = options.description_return_prefix_override.value_or("").empty()
                        ? refunds.front()->website + " refund: "
                        : *options.description_return_prefix_override;
  for (const auto& refund : refunds) {
    auto line = proposed_line(*refund, t);
    // The refunded item's category, when it has a code or a suggested category.
    const auto item = item_table.find({refund->title, refund->order_id});
    if (item != item_table.end() &&
        !(item->second->unspsc_code.empty() && item->second->suggested_category.empty())) {
      line->category = item_category(*item->second);
    }
    proposal.lines.push_back(std::move(line));
  }
  return proposal;
}

void apply_personal_categories(const std::vector<TransactionPtr>& lines,
                               const std::optional<CategoryHistory>& history, TaggingStats& stats) {
  if (!history || history->empty()) return;
  for (const auto& line : lines) {
    const auto learned = history->find(item_history_name(line->merchant));
    if (learned != history->end() && learned->second != line->category) {
      line->category = learned->second;
      ++stats.personal_cat;
    }
  }
}

// Gives each proposed line the ledger's category for its proposed name. A name the ledger
// lacks leaves the line in the original's category, and the run lists the name.
void place_in_ledger(const std::vector<TransactionPtr>& proposed, const Transaction& original,
                     const LedgerCategories& categories, TaggingStats& stats) {
  for (const auto& line : proposed) {
    if (auto found = categories.find(line->category)) {
      line->category = std::move(found->first);
      line->category_id = std::move(found->second);
      continue;
    }
    stats.note_category_not_in_ledger(line->category);
    line->category = original.category;
    line->category_id = original.category_id;
  }
}

// Written by this program before: the description starts with a storefront's domain or
// with this run's prefix; where descriptions are the issuer's, the note must be ours; or
// the ledger says so.
bool is_already_tagged(const Transaction& t, std::string_view prefix,
                       const std::vector<std::string>& domains, const UpdateOptions& options) {
  if (t.counts_as_tagged) return true;
  if (options.tagged_only_by_own_note) return is_own_order_note(t.note);
  const std::string merchant = to_lower_ascii(t.merchant);
  return merchant.starts_with(to_lower_ascii(prefix)) ||
         std::any_of(domains.begin(), domains.end(),
                     [&](const std::string& domain) { return merchant.starts_with(domain); });
}

// Whether the proposal goes to the person: it changes something, the transaction was not
// tagged before unless re-tagging was asked for, and the ledger can change it. Counts the
// outcome.
bool is_worth_proposing(const Transaction& t, const std::vector<TransactionPtr>& proposed,
                        std::string_view prefix, const std::vector<std::string>& domains,
                        const UpdateOptions& options, const LedgerTraits& ledger,
                        TaggingStats& stats) {
  if (old_and_new_are_identical(t, proposed, options.no_tag_categories)) {
    ++stats.already_up_to_date;
    return false;
  }
  const bool tagged = is_already_tagged(t, prefix, domains, options);
  if (tagged && !options.retag_changed) {
    ++stats.no_retag;
    return false;
  }
  // Asked only of what would be proposed, so a split this program made and left alone
  // still counts as tagged.
  if (!t.children.empty() && !ledger.changes_existing_splits) {
    ++stats.already_split;
    return false;
  }
  ++(tagged ? stats.retag : stats.new_tag);
  return true;
}

}  // namespace

RefundItemTable refund_item_table(const std::vector<ItemPtr>& items) {
  RefundItemTable table;
  table.reserve(items.size());
  for (const auto& item : items) table[{item->title, item->order_id}] = item.get();
  return table;
}

// The storefront domains a description this program wrote starts with.
std::vector<std::string> tagged_domains(const UpdateOptions& options) {
  auto domains = split_at_commas(to_lower_ascii(options.amazon_domains));
  if (options.amazon_domains == DEFAULT_AMAZON_DOMAINS) {
    for (std::string& domain :
         split_at_commas(storefront_domains_of_currency(run_currency().code))) {
      domains.push_back(std::move(domain));
    }
  }
  return domains;
}

std::optional<std::vector<TransactionPtr>> propose_for(const Transaction& t,
                                                       const ProposalContext& context,
                                                       TaggingStats& stats) {
  const UpdateOptions& options = context.options;
  // The matched records decide, not the debit flag: only a zero amount could pair a
  // debit with a refund or a credit with a shipment.
  const bool is_payment = t.orders.front()->is_debit();
  Proposal proposal = is_payment ? propose_for_payment(t, options, context.ledger.name, stats)
                                 : propose_for_credit(t, options, context.refund_items);
  check_nearly_equal(t, context.ledger.name, proposal.order_id, "the sum of the proposed lines",
                     sum_amounts(proposal.lines), t.amount);
  apply_personal_categories(proposal.lines, context.history, stats);

  const bool summarize =
      options.no_itemize || (proposal.single_item_payment && !options.verbose_itemize);
  std::vector<TransactionPtr> proposed =
      summarize ? summarize_new_trans(t, proposal.lines, proposal.prefix,
                                      context.categories.ledger_categories())
                : itemize_new_trans(proposal.lines, proposal.prefix);
  place_in_ledger(proposed, t, context.categories, stats);
  if (!is_worth_proposing(t, proposed, proposal.prefix, context.tagged_domains, options,
                          context.ledger, stats)) {
    return std::nullopt;
  }
  return proposed;
}

}  // namespace brellow
