#include "brellow/engine/tagging/mint_updates.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "brellow/engine/amazon/item_association.h"
#include "brellow/engine/base/text.h"
#include "brellow/engine/tagging/category_history.h"
#include "brellow/engine/tagging/descriptions.h"
#include "brellow/engine/amazon/storefront.h"
#include "brellow/engine/tagging/matching.h"
#include "brellow/engine/tagging/order_id_text.h"
#include "brellow/engine/tagging/proposed_lines.h"

namespace brellow {
namespace {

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

// Shipped items of positive quantity, each as unit items.
std::vector<ItemPtr> prepare_items(const std::vector<ItemPtr>& items) {
  std::vector<ItemPtr> units;
  units.reserve(items.size());
  for (const auto& item : items) {
    if (item->order_status != "Shipped" || item->quantity <= 0) continue;
    const auto split = Item::split_by_quantity(item);
    units.insert(units.end(), split.begin(), split.end());
  }
  return units;
}

RefundItemTable refund_item_table(const std::vector<ItemPtr>& items) {
  RefundItemTable table;
  table.reserve(items.size());
  for (const auto& item : items) table[{item->title, item->order_id}] = item.get();
  return table;
}

std::vector<OrderPtr> orders_with_items(const std::vector<OrderPtr>& orders) {
  std::vector<OrderPtr> kept;
  std::copy_if(orders.begin(), orders.end(), std::back_inserter(kept),
               [](const OrderPtr& order) { return !order->items.empty(); });
  return kept;
}

// Japanese card statements write Latin letters full width ("ＡＭＡＺＯＮ．ＣＯ．ＪＰ"): they
// are read as the ASCII they stand for, so the filter finds them.
std::string lower_half_width(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    if (byte(i) == 0xEF && i + 2 < text.size() && (byte(i + 1) == 0xBC || byte(i + 1) == 0xBD)) {
      const unsigned code = 0xF000 | ((byte(i + 1) & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu);
      if (code >= 0xFF01 && code <= 0xFF5E) {
        out += static_cast<char>(code - 0xFEE0);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return to_lower_ascii(out);
}

bool passes_merchant_filter(const Transaction& t, const std::vector<std::string>& needles,
                            const UpdateOptions& options) {
  std::vector<std::string> names{lower_half_width(t.omerchant)};
  if (options.mint_input_include_mmerchant) names.push_back(lower_half_width(t.mmerchant));
  if (options.mint_input_include_merchant) names.push_back(lower_half_width(t.merchant));
  return std::any_of(needles.begin(), needles.end(), [&](const std::string& needle) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
      return name.find(needle) != std::string::npos;
    });
  });
}

// The transactions that look like posted Amazon charges, in order.
std::vector<TransactionPtr> filter_transactions(const std::vector<TransactionPtr>& transactions,
                                                const UpdateOptions& options, TaggingStats& stats) {
  const auto needles = split_at_commas(to_lower_ascii(options.mint_input_merchant_filter));
  std::vector<TransactionPtr> amazon;
  for (const auto& t : transactions) {
    if (passes_merchant_filter(*t, needles, options)) amazon.push_back(t);
  }
  stats.amazon_in_desc = static_cast<int>(amazon.size());

  std::vector<TransactionPtr> posted;
  std::copy_if(amazon.begin(), amazon.end(), std::back_inserter(posted),
               [](const TransactionPtr& t) { return !t->is_pending; });
  stats.pending = stats.amazon_in_desc - static_cast<int>(posted.size());

  const std::string filter = options.mint_input_categories_filter.value_or("");
  if (filter.empty()) return posted;
  const auto entries = split_at_commas(to_lower_ascii(filter));
  const std::unordered_set<std::string> categories(entries.begin(), entries.end());
  std::vector<TransactionPtr> in_categories;
  std::copy_if(
      posted.begin(), posted.end(), std::back_inserter(in_categories),
      [&](const TransactionPtr& t) { return categories.contains(to_lower_ascii(t->category)); });
  return in_categories;
}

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
  stats.skipped_orders_gift_card = static_cast<int>(
      std::count_if(unmatched_orders.begin(), unmatched_orders.end(), [](const OrderPtr& order) {
        return order->payment_instrument_type.find("Gift Certificate") != std::string::npos;
      }));
  stats.skipped_orders_unshipped =
      static_cast<int>(std::count_if(unmatched_orders.begin(), unmatched_orders.end(),
                                     [](const OrderPtr& order) { return !order->shipment_date; }));
}

// The amounts of a matched transaction and of what it was matched to must agree.
void check_nearly_equal(const Transaction& t, std::string_view order_id, std::string_view what,
                        MicroUsd amount) {
  if (micro_usd_nearly_equal(t.amount, amount)) return;
  throw UpdateConsistencyError(fmt::format(
      "Consistency check failed: the amount of a Mint transaction differs from {} of its "
      "Amazon order. Transaction of {} \"{}\": {}. Amazon order {}: {} is {} (a difference of "
      "{:.0f} micro-dollars).",
      what, to_iso_string(t.date), t.merchant, micro_usd_to_usd_string(t.amount), order_id, what,
      micro_usd_to_usd_string(amount), std::abs(t.amount - amount)));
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
                             TaggingStats& stats) {
  const OrderPtr order = Order::merge(as_orders(t.orders));
  Proposal proposal;
  proposal.order_id = order->order_id;
  proposal.prefix = options.description_prefix_override.value_or("").empty()
                        ? order->website + ": "
                        : *options.description_prefix_override;

  if (order->attribute_subtotal_diff_to_misc_charge()) ++stats.misc_charge;
  if (order->attribute_itemized_diff_to_per_item_tax()) ++stats.adjust_itemized_tax;
  check_nearly_equal(t, order->order_id, "the total charged", order->total_charged);
  check_nearly_equal(t, order->order_id, "the subtotal plus tax and shipping less promotions",
                     order->total_by_subtotals());
  check_nearly_equal(t, order->order_id, "the item totals plus shipping less promotions",
                     order->total_by_items());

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

MintUpdates get_mint_updates(const std::vector<OrderPtr>& orders, const std::vector<ItemPtr>& items,
                             const std::vector<RefundPtr>& refunds,
                             const std::vector<TransactionPtr>& transactions,
                             const UpdateOptions& options, TaggingStats& stats,
                             const LedgerCategories& categories,
                             const ProgressFactory& progress_factory,
                             const LedgerTraits& ledger) {
  // Preparation.
  stats.ledger_name = ledger.name;
  const auto history = get_mint_category_history_for_items(transactions, options);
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
  stats.trans = static_cast<int>(folded.size());
  const std::vector<TransactionPtr> candidates = filter_transactions(folded, options, stats);

  // Matching.
  const int max_days = options.max_days_between_payment_and_shipping;
  {
    ProgressStep step(progress_factory,
                      fmt::format("Matching Amazon Orders w/ {} Trans", ledger.name),
                      static_cast<int>(shipments.size()));
    match_transactions(candidates, shipments, max_days, &step.sink());
  }
  {
    ProgressStep step(progress_factory,
                      fmt::format("Matching Amazon Refunds w/ {} Trans", ledger.name),
                      static_cast<int>(refunds.size()));
    match_transactions(split_by_matched(candidates).second, refunds, max_days, &step.sink());
  }
  const auto [matched_shipments, unmatched_shipments] = split_by_matched(shipments);
  const auto [matched_transactions, unmatched_transactions] = split_by_matched(candidates);
  const auto [matched_refunds, unmatched_refunds] = split_by_matched(refunds);
  stats.trans_unmatch = static_cast<int>(unmatched_transactions.size());
  stats.order_unmatch = static_cast<int>(unmatched_shipments.size());
  stats.refund_unmatch = static_cast<int>(unmatched_refunds.size());
  stats.trans_match = static_cast<int>(matched_transactions.size());
  stats.order_match = static_cast<int>(matched_shipments.size());
  stats.refund_match = static_cast<int>(matched_refunds.size());
  stats.matched_by_order_id = static_cast<int>(
      std::count_if(matched_transactions.begin(), matched_transactions.end(),
                    [](const TransactionPtr& t) { return order_id_named_by(*t).has_value(); }));
  count_unmatched_orders(unmatched_shipments, stats);

  // Proposals.
  auto domains = split_at_commas(to_lower_ascii(options.amazon_domains));
  if (options.amazon_domains == DEFAULT_AMAZON_DOMAINS) {
    for (std::string& domain : split_at_commas(storefront_domains_of_currency(run_currency().code))) {
      domains.push_back(std::move(domain));
    }
  }
  MintUpdates result;
  ProgressStep step(progress_factory, fmt::format("Determining {} Updates", ledger.name),
                    static_cast<int>(matched_transactions.size()));
  for (const auto& t : matched_transactions) {
    step.next();
    // The matched records decide, not the debit flag: only a zero amount could pair a
    // debit with a refund or a credit with a shipment.
    const bool is_payment = t->orders.front()->is_debit();
    Proposal proposal = is_payment ? propose_for_payment(*t, options, stats)
                                   : propose_for_credit(*t, options, item_table);
    check_nearly_equal(*t, proposal.order_id, "the sum of the proposed lines",
                       sum_amounts(proposal.lines));
    apply_personal_categories(proposal.lines, history, stats);

    const bool summarize =
        options.no_itemize || (proposal.single_item_payment && !options.verbose_itemize);
    std::vector<TransactionPtr> proposed =
        summarize ? summarize_new_trans(*t, proposal.lines, proposal.prefix,
                                        categories.ledger_categories())
                  : itemize_new_trans(proposal.lines, proposal.prefix);
    place_in_ledger(proposed, *t, categories, stats);
    if (is_worth_proposing(*t, proposed, proposal.prefix, domains, options, ledger, stats)) {
      result.updates.push_back({t, std::move(proposed)});
    }
  }

  // Counters keep every transaction examined; only the list is cut.
  if (options.num_updates > 0 && result.updates.size() > static_cast<size_t>(options.num_updates)) {
    result.updates.resize(static_cast<size_t>(options.num_updates));
  }
  result.unmatched_orders.assign(unmatched_shipments.begin(), unmatched_shipments.end());
  result.unmatched_orders.insert(result.unmatched_orders.end(), unmatched_refunds.begin(),
                                 unmatched_refunds.end());
  result.unmatched_transactions = unmatched_transactions;
  return result;
}

}  // namespace brellow
