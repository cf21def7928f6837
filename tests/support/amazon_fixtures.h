/*
 * Builds shared Amazon items, orders and refunds, and ledger transactions, from field structs
 * whose members all carry defaults, and fills the derived fields from those members. Items, orders
 * and refunds share kOrderId and the fixed order and ship days unless a test overrides them, so
 * records made with defaults belong to one order. make_shipment_of takes its subtotal and tax from
 * items made by make_item, so such an order's totals follow its items. All amounts are MicroUsd,
 * with USD standing for one dollar.
 */
#pragma once

// Small hand-made Amazon records and finance-service transactions for engine tests. Every
// field has a plain default, so a test names only what matters to it.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brellow/engine/amazon/amazon.h"
#include "brellow/engine/base/calendar.h"
#include "brellow/engine/base/currency.h"
#include "brellow/engine/ledger/transaction.h"

namespace brellow::fixtures {

// One dollar in micro-dollars, so 10 * USD is 10'000'000.
inline constexpr MicroUsd USD = 1'000'000;
inline constexpr Date kOrderDay{std::chrono::year(2023), std::chrono::May, std::chrono::day(8)};
inline constexpr Date kShipDay{std::chrono::year(2023), std::chrono::May, std::chrono::day(10)};
inline constexpr std::string_view kOrderId = "112-0000000-0000001";

// Dollars with cents, exactly as a report would give them.
inline MicroUsd usd(double dollars) {
  return usd_to_micro_usd(dollars);
}

struct ItemFields {
  std::string order_id{kOrderId};
  std::string title = "Widget";
  int quantity = 1;
  MicroUsd unit_price = 10 * USD;  // the line's subtotal is unit_price times quantity
  MicroUsd tax = 0;                // of the whole line
  std::string unspsc_code{};
  std::string asin_isbn = "B000000001";
  std::string tracking{};
  std::string order_status = "Shipped";
};

inline ItemPtr make_item(const ItemFields& f) {
  auto item = std::make_shared<Item>();
  item->order_id = f.order_id;
  item->title = f.title;
  item->quantity = f.quantity;
  item->purchase_price_per_unit = f.unit_price;
  // The subtotal is price times quantity, and the total adds the line's tax. unit_price 10 * USD,
  // quantity 3 and tax 2 * USD give a subtotal of 30 * USD and a total of 32 * USD.
  item->item_subtotal = f.unit_price * f.quantity;
  item->item_subtotal_tax = f.tax;
  item->item_total = item->item_subtotal + f.tax;
  item->unspsc_code = f.unspsc_code;
  item->asin_isbn = f.asin_isbn;
  item->tracking = f.tracking;
  item->order_status = f.order_status;
  return item;
}

struct OrderFields {
  std::string order_id{kOrderId};
  std::optional<Date> shipment_date = kShipDay;
  MicroUsd subtotal = 0;
  MicroUsd tax = 0;
  MicroUsd shipping = 0;
  MicroUsd promotions = 0;
  // Default: subtotal + tax + shipping - promotions.
  std::optional<MicroUsd> total_charged{};
  std::string tracking{};
  std::string website = "Amazon.com";
  std::string payment_instrument_type = "Visa - 1234";
};

inline OrderPtr make_order(const OrderFields& f) {
  auto order = std::make_shared<Order>();
  order->order_id = f.order_id;
  // Every order gets kOrderDay as its order date; only the shipment date is chosen by the test. A
  // nullopt shipment_date leaves the order without one.
  order->order_date = kOrderDay;
  order->shipment_date = f.shipment_date;
  order->subtotal = f.subtotal;
  order->tax_charged = f.tax;
  // Tax before promotions is set to the tax charged, so these orders carry no promotion that
  // lowers the tax.
  order->tax_before_promotions = f.tax;
  order->shipping_charge = f.shipping;
  order->total_promotions = f.promotions;
  // Subtotal 20 * USD, tax 1 * USD, shipping 5 * USD and promotions 2 * USD give a default total
  // of 24 * USD. Setting total_charged lets a test make a charge that disagrees with its parts.
  order->total_charged = f.total_charged.value_or(f.subtotal + f.tax + f.shipping - f.promotions);
  order->tracking = f.tracking;
  order->buyer_name = "Pat Doe";
  order->ordering_customer_email = "pat@example.com";
  order->website = f.website;
  order->payment_instrument_type = f.payment_instrument_type;
  return order;
}

// A shipment whose subtotal and tax are those of the items (which it is not given).
inline OrderPtr make_shipment_of(const std::vector<ItemPtr>& items, OrderFields f = {}) {
  // f is taken by value, so these overwrites stay local. Any subtotal or tax the caller set is
  // replaced, while shipping, promotions and total_charged stay as given.
  f.subtotal = Item::sum_subtotals(items);
  f.tax = Item::sum_subtotals_tax(items);
  return make_order(f);
}

struct RefundFields {
  std::string order_id{kOrderId};
  std::string title = "Widget";
  int quantity = 1;
  MicroUsd amount = 10 * USD;
  MicroUsd tax = 0;
  std::optional<Date> refund_date = kShipDay;
  std::string refund_reason = "Customer Return";
  std::string asin_isbn = "B000000001";
  std::string website = "Amazon.com";
};

inline RefundPtr make_refund(const RefundFields& f) {
  auto refund = std::make_shared<Refund>();
  refund->order_id = f.order_id;
  refund->order_date = kOrderDay;
  refund->title = f.title;
  refund->quantity = f.quantity;
  refund->refund_amount = f.amount;
  refund->refund_tax_amount = f.tax;
  // The total refund is amount plus tax: an amount of 10 * USD with tax 800'000 gives 10'800'000.
  refund->total_refund_amount = f.amount + f.tax;
  refund->refund_date = f.refund_date;
  refund->refund_reason = f.refund_reason;
  refund->asin_isbn = f.asin_isbn;
  refund->buyer_name = "Pat Doe";
  refund->website = f.website;
  return refund;
}

struct TransactionFields {
  // The sign also sets is_debit in make_transaction: a positive amount is a debit, and zero or a
  // negative amount is not.
  MicroUsd amount = 0;  // negative for a credit
  Date original_date = kShipDay;
  std::string merchant = "Amazon";
  std::string original_merchant = "AMZN Mktp US*2K3";
  std::string ledger_merchant = "Amazon";
  std::string category = "Shopping";
  std::string note{};
  bool is_pending = false;
  long long id = 1001;
};

inline TransactionPtr make_transaction(const TransactionFields& f) {
  auto t = std::make_shared<Transaction>();
  t->id = f.id;
  // date and original_date both take the same day, so a transaction starts with no date change.
  t->date = f.original_date;
  t->original_date = f.original_date;
  t->amount = f.amount;
  t->is_debit = f.amount > 0;
  t->is_pending = f.is_pending;
  t->merchant = f.merchant;
  t->original_merchant = f.original_merchant;
  t->ledger_merchant = f.ledger_merchant;
  t->category = f.category;
  t->note = f.note;
  return t;
}

}  // namespace brellow::fixtures
