/*
 * Turns updates, unmatched records and run counters into the plain texts and rows that every
 * front-end shows during review. The update helpers read only the original transaction and its
 * proposed replacements. `unmatched_rows` groups unmatched records by order id, merges copies of a
 * group's shipments into one row, and merges its refunds. It then attaches near-miss hints from
 * the run's leftover transactions. The two statistics reports format `TaggingStats` and the order
 * history.
 */
#include "brellow/engine/tagging/review_text.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <map>

#include "brellow/engine/base/currency.h"
#include "brellow/engine/ledger/transaction.h"
#include "brellow/engine/tagging/descriptions.h"

namespace brellow {
namespace {

ReviewLine line_of(std::string_view state, const Transaction& t) {
  return {fmt::format("{}{}", state, t.merchant), t.category, micro_usd_to_usd_string(t.amount)};
}

std::string two_digit_date(const std::optional<Date>& date) {
  // A shipment without a date has not shipped, so its row shows this text instead of a date.
  if (!date) return "Never shipped!";
  // Month, day, then the last two digits of the year, each padded to two digits.
  return fmt::format("{:02}/{:02}/{:02}", unsigned(date->month()), unsigned(date->day()),
                     int(date->year()) % 100);
}

UnmatchedRow row_of(const AmazonRecord& record, std::vector<std::string> titles) {
  // Anything that is not a debit is shown as a refund. The website prefix then gains " refund".
  const bool is_refund = !record.is_debit();
  const std::string prefix = fmt::format("{}{}: ", record.website, is_refund ? " refund" : "");
  UnmatchedRow row{is_refund,
                   record.order_id,
                   record.transact_date(),
                   two_digit_date(record.transact_date()),
                   summarize_title(titles, prefix),
                   record.transact_amount()};
  row.account = record.account;
  return row;
}

UnmatchedRow order_row(const std::vector<OrderPtr>& shipments) {
  // Merging one shipment refolds its items in place; work on a copy.
  std::vector<OrderPtr> copies;
  for (const auto& shipment : shipments) copies.push_back(std::make_shared<Order>(*shipment));
  const OrderPtr merged = Order::merge(copies);
  std::vector<std::string> titles;
  for (const auto& item : merged->items) titles.push_back(get_title(*item));
  UnmatchedRow row = row_of(*merged, std::move(titles));
  // These fields are read from the merged shipment, so a group of several shipments shows their
  // combined shipping and tax.
  row.shipping = merged->shipping_charge;
  row.tax = merged->tax_charged;
  row.paid_by_gift_card = merged->paid_only_by_gift_card();
  return row;
}

std::string iso_or_none(const std::optional<Date>& date) {
  return to_iso_string_or_none(date);
}

template <typename Record, typename Field>
std::pair<std::optional<Date>, std::optional<Date>> date_range(std::span<const Record> records,
                                                               Field field) {
  std::optional<Date> first;
  std::optional<Date> last;
  for (const auto& record : records) {
    const std::optional<Date>& date = (*record).*field;
    if (!date) continue;
    if (!first || *date < *first) first = date;
    if (!last || *date > *last) last = date;
  }
  return {first, last};
}

template <typename Record, typename Field>
std::string average_and_range(std::span<const Record> records, Field field,
                              std::string_view label) {
  MicroUsd sum = 0;
  // Reads the first record before looping, so `records` must not be empty. `amazon_stats_lines`
  // returns early when there are no orders or items.
  MicroUsd smallest = (*records.front()).*field;
  MicroUsd largest = smallest;
  for (const auto& record : records) {
    const MicroUsd amount = (*record).*field;
    sum += amount;
    smallest = std::min(smallest, amount);
    largest = std::max(largest, amount);
  }
  // The sum is divided as a double, so the average is not truncated. For example, totals of 10, 20
  // and 60 give an average of 30, with a range of 10 to 60.
  return fmt::format("{} avg {} (range: {} - {})",
                     micro_usd_to_usd_string(sum / static_cast<double>(records.size())), label,
                     micro_usd_to_usd_string(smallest), micro_usd_to_usd_string(largest));
}

}  // namespace

std::vector<ReviewLine> review_lines(const Update& update) {
  std::vector<ReviewLine> lines;
  const Transaction& original = *update.original;
  // A split transaction is shown by its children, since those carry the current categories. An
  // unsplit one is shown as itself.
  if (original.children.empty()) {
    lines.push_back(line_of("CURRENTLY: ", original));
  } else {
    for (const auto& child : original.children) lines.push_back(line_of("CURRENTLY: ", *child));
  }
  const auto& proposed = update.new_transactions;
  // Proposed lines are listed last to first. For an item split, that puts the gift-card, promotion
  // and shipping lines before the items, smallest item last.
  for (auto it = proposed.rbegin(); it != proposed.rend(); ++it) {
    lines.push_back(line_of("PROPOSED: ", **it));
  }
  return lines;
}

std::string review_date(const Update& update) {
  const Date& date = update.original->date;
  return fmt::format("{:04}/{:02}/{:02}", int(date.year()), unsigned(date.month()),
                     unsigned(date.day()));
}

std::string review_order_id(const Update& update) {
  const auto& orders = update.original->orders;
  // Only the first matched record is named, even when several orders matched the transaction.
  return orders.empty() ? std::string() : orders.front()->order_id;
}

std::vector<std::string> review_order_marks(const Update& update) {
  std::vector<std::string> marks;
  const Transaction& original = *update.original;
  // An empty account string adds no mark, so a run reading a single export shows only the
  // gift-card mark, if any.
  if (!original.orders.empty() && !original.orders.front()->account.empty()) {
    marks.push_back(original.orders.front()->account);
  }
  if (original.gift_card_part != 0) {
    marks.push_back(micro_usd_to_usd_string(original.gift_card_part) + " paid by gift card");
  }
  return marks;
}

std::vector<UnmatchedRow> unmatched_rows(std::span<const AmazonRecordPtr> unmatched,
                                         const Leftovers& leftovers) {
  std::vector<std::string> order_ids;
  // The map finds a group by order id. `order_ids` keeps the order in which ids first appear,
  // because iterating the map would sort them instead.
  std::map<std::string, std::pair<std::vector<OrderPtr>, std::vector<RefundPtr>>> groups;
  for (const auto& record : unmatched) {
    auto [group, is_new] = groups.try_emplace(record->order_id);
    if (is_new) order_ids.push_back(record->order_id);
    // A record that is neither an Order nor a Refund still creates its group, but adds nothing to
    // it.
    if (auto order = std::dynamic_pointer_cast<Order>(record)) {
      group->second.first.push_back(std::move(order));
    } else if (auto refund = std::dynamic_pointer_cast<Refund>(record)) {
      group->second.second.push_back(std::move(refund));
    }
  }
  std::vector<UnmatchedRow> rows;
  for (const auto& order_id : order_ids) {
    const auto& [orders, refunds] = groups.at(order_id);
    // A group holding only refunds has no shipment row. Its refunds are merged by `Refund::merge`,
    // and each merged refund becomes a row with its refunded tax.
    if (!orders.empty()) rows.push_back(order_row(orders));
    for (const auto& refund : Refund::merge(refunds)) {
      rows.push_back(row_of(*refund, {get_title(*refund)}));
      rows.back().tax = refund->refund_tax_amount;
    }
  }
  for (UnmatchedRow& row : rows) {
    // Hints are looked up only after every row is built. Each lookup uses the row's date, amount,
    // shipping and tax, within `leftovers.max_days`. With the default `Leftovers`, there are no
    // transactions to search.
    row.closest = near_misses({row.date, row.amount, row.shipping, row.tax},
                              leftovers.transactions, leftovers.max_days);
  }
  return rows;
}

namespace {

// "a Mint", "an Actual Budget".
std::string with_article(std::string_view name) {
  // Only the first character is tested for a vowel letter, and an empty name takes "a".
  const bool vowel =
      !name.empty() && std::string_view("AEIOUaeiou").find(name.front()) != std::string_view::npos;
  return fmt::format("{} {}", vowel ? "an" : "a", name);
}

}  // namespace

std::string unmatched_heading(std::size_t record_count, std::string_view ledger_name) {
  return fmt::format("Below are the {} Amazon Orders/Refunds which did not match {} transaction.",
                     record_count, with_article(ledger_name));
}

std::string proposed_description_heading(std::string_view ledger_name) {
  std::string name(ledger_name);
  // Only an ASCII lowercase first letter is raised to uppercase, by subtracting the gap between
  // 'a' and 'A'. Any other first character is left as it is.
  if (!name.empty() && name.front() >= 'a' && name.front() <= 'z') name.front() -= 'a' - 'A';
  return fmt::format("Proposed {} Description", name);
}

namespace {

// Shown only when a proposed category was missing, so runs where every name is found read
// as they always have.
std::string categories_not_in_ledger_text(const TaggingStats& s) {
  if (s.category_not_in_ledger == 0) return {};
  return fmt::format("\nCategories not in the ledger: {} ({})\n", s.category_not_in_ledger,
                     fmt::join(s.categories_not_in_ledger, ", "));
}

std::string skipped_source_rows_text(const std::optional<SkippedSourceRows>& skipped) {
  if (!skipped) return {};
  return fmt::format(
      "\n"
      "Amazon export rows skipped: not in {}: {}\n"
      "Amazon export rows skipped: other storefront: {}\n",
      &run_currency() == &usd_currency() ? std::string("dollars") : std::string(run_currency().code),
      skipped->other_currency, skipped->other_website);
}

}  // namespace

std::string tagger_stats_text(const TaggingStats& s) {
  // Lines with a zero counter produce an empty string, so they drop out of the report rather than
  // showing a zero.
  const std::string already_split =
      s.already_split == 0 ? std::string()
                           : fmt::format("Transactions ignored; already split in {}: {}\n",
                                         s.ledger_name, s.already_split);
  const std::string by_order_id =
      s.matched_by_order_id == 0
          ? std::string()
          : fmt::format("Transactions matched by the order id in their text: {}\n",
                        s.matched_by_order_id);
  // The label of the pending counter depends on whether the ledger names pending transactions
  // itself.
  const std::string pending = s.pending_named_by_ledger
                                  ? fmt::format("pending in {}", s.ledger_name)
                                  : std::string("is pending");
  const std::string partly_by_gift_card =
      s.matched_partly_by_gift_card == 0
          ? std::string()
          : fmt::format("Transactions matched w/ part of an order (gift card paid the rest): {}\n",
                        s.matched_partly_by_gift_card);
  return fmt::format(
             "\nTransactions: {}\n"
             "Transactions w/ \"Amazon\" in description: {}\n"
             "Transactions ignored: {}: {}\n"
             "\n"
             "Orders matched w/ transactions: {} (unmatched orders: {})\n"
             "Refunds matched w/ transactions: {} (unmatched refunds: {})\n"
             "Transactions matched w/ orders/refunds: {} (unmatched: {})\n"
             "{}{}"
             "\n"
             "Orders skipped: not shipped: {}\n"
             "Orders skipped: gift card used: {}\n"
             "\n"
             "Order fix-up: incorrect tax itemization: {}\n"
             "Order fix-up: has a misc charges (e.g. gift wrap): {}\n"
             "\n"
             "Transactions ignored; already tagged & up to date: {}\n"
             "Transactions ignored; ignore retags: {}\n"
             "Transactions ignored; user skipped retag: {}\n"
             "{}"
             "\n"
             "Transactions with personalize categories: {}\n"
             "\n"
             "Transactions to be retagged: {}\n"
             "Transactions to be newly tagged: {}\n",
             s.trans, s.amazon_in_desc, pending, s.pending, s.order_match, s.order_unmatch,
             s.refund_match, s.refund_unmatch, s.trans_match, s.trans_unmatch, by_order_id,
             partly_by_gift_card,
             s.skipped_orders_unshipped, s.skipped_orders_gift_card, s.adjust_itemized_tax,
             s.misc_charge, s.already_up_to_date, s.no_retag, s.user_skipped_retag, already_split,
             s.personal_cat, s.retag, s.new_tag) +
         categories_not_in_ledger_text(s) + skipped_source_rows_text(s.skipped_source_rows);
}

std::vector<std::string> amazon_stats_lines(std::span<const ItemPtr> items,
                                            std::span<const OrderPtr> orders,
                                            std::span<const RefundPtr> refunds) {
  std::vector<std::string> lines = {"Amazon Stats:"};
  // Returning here also protects `average_and_range`, which reads the first order and first item.
  if (orders.empty() || items.empty()) {
    lines.emplace_back("There were not Amazon orders/items!");
    return lines;
  }
  const auto orders_with_items =
      std::count_if(orders.begin(), orders.end(), [](const auto& o) { return o->items_matched; });
  const auto matched_items =
      std::count_if(items.begin(), items.end(), [](const auto& i) { return i->matched; });
  MicroUsd spend = 0;
  for (const auto& order : orders) spend += order->total_charged;
  const auto [first_order, last_order] = date_range(orders, &Order::order_date);
  lines.push_back(
      fmt::format("\n{} orders with {} matching items", orders_with_items, matched_items));
  lines.push_back(fmt::format("{} unmatched orders and {} unmatched items",
                              std::ssize(orders) - orders_with_items,
                              std::ssize(items) - matched_items));
  lines.push_back(fmt::format("Orders ranging from {} to {}", iso_or_none(first_order),
                              iso_or_none(last_order)));
  lines.push_back(fmt::format("{} total spend", micro_usd_to_usd_string(spend)));
  lines.push_back(average_and_range(orders, &Order::total_charged, "order total"));
  lines.push_back(average_and_range(items, &Item::item_total, "item price"));
  // The refund section is left out entirely when there are no refunds, instead of printing empty
  // dates.
  if (!refunds.empty()) {
    MicroUsd refunded = 0;
    for (const auto& refund : refunds) refunded += refund->total_refund_amount;
    const auto [first_refund, last_refund] = date_range(refunds, &Refund::refund_date);
    lines.push_back(fmt::format("\n{} refunds dating from {} to {}", refunds.size(),
                                iso_or_none(first_refund), iso_or_none(last_refund)));
    lines.push_back(fmt::format("{} total refunded", micro_usd_to_usd_string(refunded)));
  }
  return lines;
}

}  // namespace brellow
