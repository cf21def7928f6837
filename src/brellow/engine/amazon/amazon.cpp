/*
 * Defines the members of the Amazon records. An Order holds the items that set_items installs and
 * marks as matched. The repair methods compare total_charged with totals rebuilt from subtotals or
 * from items, then either add a misc line or move per-item tax one minor unit at a time until the
 * gap closes. Order::merge folds shipments into one order whose money fields are sums. Item::merge
 * and Refund::merge fold lines that share a title, an ASIN and a rounded amount, summing
 * quantities with an overflow check.
 */
#include "brellow/engine/amazon/amazon.h"

// The records' members. Besides the plain ones, the order arithmetic: totals, notes, the
// two repairs that make an order's items add up to what was charged, the proposed lines of
// a payment or refund, and the merges that fold shipments and identical lines together.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <stdexcept>

#include "brellow/engine/amazon/storefront.h"

namespace brellow {
namespace {

// Sums one member of each record through a pointer to member, such as &Item::item_total.
template <typename Record, typename Field>
MicroUsd sum_of(const std::vector<std::shared_ptr<Record>>& records, Field field) {
  MicroUsd sum = 0;
  for (const auto& record : records) sum += (*record).*field;
  return sum;
}

}  // namespace

OtherColumns::OtherColumns(Keys keys, std::vector<std::string> values)
    : keys_(std::move(keys)), values_(std::move(values)) {
  // Fewer values than keys is allowed; find looks only at the first values_.size() keys, so a
  // missing trailing column reads as not found.
  if (values_.size() > keys_->size()) throw std::logic_error("more report values than columns");
}

std::optional<std::string_view> OtherColumns::find(std::string_view key) const {
  for (size_t i = 0; i < values_.size(); ++i) {
    if ((*keys_)[i] == key) return values_[i];
  }
  return std::nullopt;
}

MicroUsd Item::sum_subtotals(const std::vector<ItemPtr>& items) {
  return sum_of(items, &Item::item_subtotal);
}
MicroUsd Item::sum_totals(const std::vector<ItemPtr>& items) {
  return sum_of(items, &Item::item_total);
}
MicroUsd Item::sum_subtotals_tax(const std::vector<ItemPtr>& items) {
  return sum_of(items, &Item::item_subtotal_tax);
}

MicroUsd Order::sum_subtotals(const std::vector<OrderPtr>& orders) {
  return sum_of(orders, &Order::subtotal);
}

void Order::set_items(std::vector<ItemPtr> new_items, bool check) {
  items = std::move(new_items);
  items_matched = true;
  for (const auto& item : items) {
    // With check on, an item already matched by another order throws, so an item is not claimed
    // twice; every installed item is then marked as matched.
    if (check && item->matched) {
      throw std::runtime_error("Amazon item \"" + item->title + "\" of order " + item->order_id +
                               " was assigned to two shipments");
    }
    item->matched = true;
  }
}

namespace {

constexpr std::string_view MISC_CHARGE_TITLE = "Misc Charge (Gift wrap, etc)";

// The amount as the whole number of micro-dollars that identifies a line.
long long whole_micro_usd(MicroUsd amount) {
  // Rounding to the nearest micro-dollar makes amounts that differ only by floating-point noise
  // compare equal.
  return std::llround(amount);
}

// Groups records that are the same line, groups in order of their first record, records in
// given order. The records of one order are few, so a linear search beats building keys.
template <typename Ptr, typename SameLine>
std::vector<std::vector<Ptr>> group_by_first_appearance(const std::vector<Ptr>& records,
                                                        SameLine same_line) {
  // The cost is quadratic in the number of records, and the first record of each group is its
  // representative.
  std::vector<std::vector<Ptr>> groups;
  for (const Ptr& record : records) {
    const auto group = std::find_if(groups.begin(), groups.end(),
                                    [&](const auto& g) { return same_line(*g.front(), *record); });
    if (group == groups.end()) {
      groups.push_back({record});
    } else {
      group->push_back(record);
    }
  }
  return groups;
}

template <typename Ptr, typename Field>
MicroUsd sum_of(const std::vector<Ptr>& records, Field field) {
  MicroUsd sum = 0;
  for (const Ptr& record : records) sum += (*record).*field;
  return sum;
}

// Summed in 64 bits and checked: the total must still fit the records' quantity field.
template <typename Ptr>
int sum_quantities(const std::vector<Ptr>& records) {
  std::int64_t quantity = 0;
  for (const Ptr& record : records) {
    // The addition is checked for 64-bit overflow, and the range test then rejects any sum outside
    // int.
    if (__builtin_add_overflow(quantity, std::int64_t(record->quantity), &quantity) ||
        quantity > std::numeric_limits<int>::max() || quantity < std::numeric_limits<int>::min()) {
      throw std::overflow_error(fmt::format(
          "The quantities of the {} report lines of order {} for \"{}\" add up to more than can "
          "be counted",
          records.size(), records.front()->order_id, records.front()->title));
    }
  }
  return static_cast<int>(quantity);
}

// Tax as a percentage of the subtotal, rounded to one decimal. A correctly rounding
// formatter rounds the exact binary value half-to-even: 8.25 gives 8.2, 1.05 gives 1.1.
double tax_rate(const Item& item, const Order& order) {
  if (item.item_subtotal == 0) {
    throw std::runtime_error(fmt::format(
        "Cannot spread the tax of Amazon order {} over its items: item \"{}\" has a subtotal "
        "of $0.00",
        order.order_id, item.title));
  }
  char text[64];
  // The rate goes through text so that it carries only the one decimal the formatter prints, e.g.
  // a tax of 0.70 on a subtotal of 10.00 gives "7.0" and so 7.0.
  std::snprintf(text, sizeof text, "%.1f", item.item_subtotal_tax * 100 / item.item_subtotal);
  return std::strtod(text, nullptr);
}

// The first item with the smallest rate above zero; none when every rate is zero.
std::optional<size_t> smallest_nonzero_rate(const std::vector<double>& rates) {
  std::optional<size_t> found;
  for (size_t i = 0; i < rates.size(); ++i) {
    // Zero rates are passed over so that untaxed items never receive tax; on a tie the earliest
    // item wins.
    if (rates[i] != 0 && (!found || rates[i] < rates[*found])) found = i;
  }
  return found;
}

size_t largest_rate(const std::vector<double>& rates) {
  // On a tie the earliest item wins; an empty list gives index 0.
  size_t found = 0;
  for (size_t i = 1; i < rates.size(); ++i) {
    if (rates[i] > rates[found]) found = i;
  }
  return found;
}

// Which item takes how much of the remaining tax difference in one step.
std::pair<size_t, MicroUsd> next_tax_share(MicroUsd tax_diff, const std::vector<double>& rates,
                                           const Order& order) {
  // A remainder under one minor unit goes whole to item 0, which ends the caller's loop.
  if (std::abs(tax_diff) < minor_unit_micro()) return {0, tax_diff};
  // Surplus tax leaves the highest-rate item one minor unit at a time; missing tax goes to the
  // lowest nonzero rate, so each step pulls the rates together.
  if (tax_diff < 0) return {largest_rate(rates), -minor_unit_micro()};
  const auto taker = smallest_nonzero_rate(rates);
  if (!taker) {
    throw std::runtime_error(fmt::format(
        "Cannot spread the tax of Amazon order {} over its items: {} more tax was charged but "
        "no item has a tax rate",
        order.order_id, micro_usd_to_usd_string(tax_diff)));
  }
  return {*taker, minor_unit_micro()};
}

}  // namespace

// Items

void Item::set_quantity(int new_quantity) {
  // Both quantities must be positive because the tax is rescaled by the ratio of new to old.
  if (new_quantity <= 0 || quantity <= 0) {
    throw std::runtime_error(
        fmt::format("Cannot change the quantity of Amazon item \"{}\" of order {} from {} to {}",
                    title, order_id, quantity, new_quantity));
  }
  item_subtotal = purchase_price_per_unit * new_quantity;
  // E.g. a price of 2.50 and quantity 3 with tax 0.60 set to quantity 1 give subtotal 2.50, tax
  // 0.20 and total 2.70.
  item_subtotal_tax = item_subtotal_tax / quantity * new_quantity;
  item_total = item_subtotal + item_subtotal_tax;
  quantity = new_quantity;
}

std::vector<ItemPtr> Item::split_by_quantity(const ItemPtr& item) {
  const int units = item->quantity;
  // One unit is returned as the same pointer; otherwise the item is cut to one unit in place and
  // copied units times, so the original pointer is not in the result.
  if (units == 1) return {item};
  item->set_quantity(1);
  std::vector<ItemPtr> unit_items;
  unit_items.reserve(units);
  for (int i = 0; i < units; ++i) unit_items.push_back(std::make_shared<Item>(*item));
  return unit_items;
}

std::vector<ItemPtr> Item::merge(const std::vector<ItemPtr>& items) {
  // Fewer than two items come back as the same pointers.
  if (items.size() < 2) return items;
  const auto same_line = [](const Item& a, const Item& b) {
    return a.title == b.title && a.asin_isbn == b.asin_isbn &&
           whole_micro_usd(a.item_subtotal) == whole_micro_usd(b.item_subtotal);
  };
  std::vector<ItemPtr> merged;
  for (const auto& group : group_by_first_appearance(items, same_line)) {
    const int quantity = sum_quantities(group);
    // A group that adds up to one unit keeps its records as they are.
    if (quantity == 1) {
      merged.insert(merged.end(), group.begin(), group.end());
      continue;
    }
    // E.g. two lines of quantity 1 at 5.00 with 0.40 tax each fold into quantity 2, subtotal 10.00
    // and tax 0.80; the per-unit tax is taken from the first line.
    auto folded = std::make_shared<Item>(*group.front());
    folded->set_quantity(quantity);
    merged.push_back(std::move(folded));
  }
  return merged;
}

// Shipments

MicroUsd Order::total_by_items() const {
  return Item::sum_totals(items) + shipping_charge - total_promotions;
}

MicroUsd Order::total_by_subtotals() const {
  return subtotal + tax_charged + shipping_charge - total_promotions;
}

namespace {
constexpr std::string_view ORDER_NOTE_HEAD = "Amazon order id: ";
constexpr std::string_view REFUND_NOTE_HEAD = "Amazon refund for order id: ";
}  // namespace

bool is_own_order_note(std::string_view note) {
  // Recognises the notes that get_note writes, by their fixed heads.
  return note.starts_with(ORDER_NOTE_HEAD) || note.starts_with(REFUND_NOTE_HEAD);
}

namespace {

// "Account: Robin\n" where the run reads several exports.
std::string account_line(const AmazonRecord& record) {
  return record.account.empty() ? std::string() : fmt::format("Account: {}\n", record.account);
}

// Each means of payment: gift cards, and everything else.
std::pair<int, int> gift_and_other_tenders(std::string_view payment) {
  std::pair<int, int> counts{0, 0};
  while (!payment.empty()) {
    // The tenders are split on " and ", whose five characters are skipped, e.g. "Visa and Gift
    // Card" counts one gift tender and one other.
    const std::size_t end = payment.find(" and ");
    const std::string_view tender = payment.substr(0, end);
    const bool gift = tender.find("Gift Certificate") != std::string_view::npos ||
                      tender.find("Gift Card") != std::string_view::npos;
    ++(gift ? counts.first : counts.second);
    payment = end == std::string_view::npos ? std::string_view() : payment.substr(end + 5);
  }
  return counts;
}

}  // namespace

bool Order::paid_partly_by_gift_card() const {
  const auto [gift, other] = gift_and_other_tenders(payment_instrument_type);
  return gift > 0 && other > 0;
}

bool Order::paid_only_by_gift_card() const {
  const auto [gift, other] = gift_and_other_tenders(payment_instrument_type);
  return gift > 0 && other == 0;
}

std::string Order::get_note() const {
  // With names_buyer, the order note adds a line with the buyer's name and email.
  const std::string buyer =
      names_buyer ? fmt::format("Buyer: {} ({})\n", buyer_name, ordering_customer_email) : "";
  return fmt::format("{}{}\n{}{}Order date: {}\nShip date: {}\nTracking: {}\nInvoice url: {}",
                     ORDER_NOTE_HEAD, order_id, account_line(*this), buyer,
                     to_iso_string_or_none(order_date), to_iso_string_or_none(shipment_date),
                     tracking, get_invoice_url(order_id, website));
}

bool Order::attribute_subtotal_diff_to_misc_charge() {
  if (items.empty()) {
    throw std::logic_error("Amazon order " + order_id + " has no item to base a misc charge on");
  }
  // Only a surplus counts: a shortfall, or a gap below MICRO_USD_EPS, changes nothing.
  const MicroUsd diff = total_charged - total_by_subtotals();
  if (diff < MICRO_USD_EPS) return false;

  // The subtotal rises too, so total_by_subtotals now equals total_charged.
  subtotal += diff;
  // A copy of the first item, so the misc line keeps that item's order fields.
  auto adjustment = std::make_shared<Item>(*items.front());
  adjustment->title = MISC_CHARGE_TITLE;
  // Without a code or a suggestion the line falls into the default category.
  adjustment->unspsc_code.clear();
  adjustment->suggested_category.clear();
  adjustment->quantity = 1;
  adjustment->item_subtotal = diff;
  adjustment->item_total = diff;
  adjustment->item_subtotal_tax = 0;
  items.push_back(std::move(adjustment));
  return true;
}

bool Order::attribute_itemized_diff_to_per_item_tax() {
  const MicroUsd itemized_diff = total_charged - total_by_items();
  if (std::abs(itemized_diff) < MICRO_USD_EPS) return false;
  MicroUsd tax_diff = tax_charged - Item::sum_subtotals_tax(items);
  // Proceeds only when the items' tax accounts for the gap, that is when the itemized gap does not
  // exceed the tax gap by more than MICRO_USD_EPS.
  if (itemized_diff - tax_diff > MICRO_USD_EPS) return false;
  if (items.empty()) {
    throw std::logic_error("Amazon order " + order_id + " has no item to put its tax on");
  }

  std::vector<double> rates;
  rates.reserve(items.size());
  // tax_rate throws for an item with a zero subtotal before any tax has moved.
  for (const auto& item : items) rates.push_back(tax_rate(*item, *this));

  // Every step clears the difference or moves it a whole cent towards zero.
  while (std::abs(tax_diff) > MICRO_USD_EPS) {
    const auto [index, share] = next_tax_share(tax_diff, rates, *this);
    Item& taker = *items[index];
    taker.item_subtotal_tax += share;
    taker.item_total += share;
    tax_diff -= share;
    // The rate is recomputed after each step so that the next share follows the changed rates.
    rates[index] = tax_rate(taker, *this);
  }
  return true;
}

OrderPtr Order::merge(const std::vector<OrderPtr>& shipments) {
  if (shipments.empty()) throw std::logic_error("Cannot merge an empty group of Amazon shipments");
  if (shipments.size() == 1) {
    // A single shipment stays the same order object; only its items are folded.
    const OrderPtr& only = shipments.front();
    only->set_items(Item::merge(only->items));
    return only;
  }

  // The copy of the first shipment supplies the ids, dates and text, and its money fields are then
  // replaced by sums over all shipments.
  auto merged = std::make_shared<Order>(*shipments.front());
  std::vector<ItemPtr> all_items;
  for (const auto& shipment : shipments) {
    all_items.insert(all_items.end(), shipment->items.begin(), shipment->items.end());
  }
  merged->set_items(Item::merge(all_items));
  for (const auto field : {&Order::shipping_charge, &Order::subtotal, &Order::tax_before_promotions,
                           &Order::tax_charged, &Order::total_charged, &Order::total_promotions}) {
    (*merged).*field = sum_of(shipments, field);
  }
  return merged;
}

// Refunds

std::string Refund::get_note() const {
  // Unlike the order note, the buyer line names no email.
  const std::string buyer = names_buyer ? fmt::format("Buyer: {}\n", buyer_name) : "";
  return fmt::format(
      "{}{}\n{}{}Order date: {}\nRefund date: {}\n"
      "Refund reason: {}\nInvoice url: {}",
      REFUND_NOTE_HEAD, order_id, account_line(*this), buyer, to_iso_string_or_none(order_date),
      to_iso_string_or_none(refund_date), refund_reason, get_invoice_url(order_id, website));
}

std::vector<RefundPtr> Refund::merge(const std::vector<RefundPtr>& refunds) {
  // Fewer than two refunds come back as the same pointers.
  if (refunds.size() < 2) return refunds;
  const auto same_line = [](const Refund& a, const Refund& b) {
    return a.refund_date == b.refund_date && a.refund_reason == b.refund_reason &&
           a.title == b.title &&
           whole_micro_usd(a.total_refund_amount) == whole_micro_usd(b.total_refund_amount) &&
           a.asin_isbn == b.asin_isbn;
  };
  std::vector<RefundPtr> merged;
  for (const auto& group : group_by_first_appearance(refunds, same_line)) {
    const int quantity = sum_quantities(group);
    if (group.size() == 1 || quantity == 1) {
      merged.insert(merged.end(), group.begin(), group.end());
      continue;
    }
    // Each line's amounts are for its own quantity, so the folded line carries their sums:
    // the credit that matched these lines must still equal the folded line.
    auto folded = std::make_shared<Refund>(*group.front());
    folded->quantity = quantity;
    for (const auto field :
         {&Refund::refund_amount, &Refund::refund_tax_amount, &Refund::total_refund_amount}) {
      (*folded).*field = sum_of(group, field);
    }
    merged.push_back(std::move(folded));
  }
  return merged;
}

}  // namespace brellow
