/*
 * Turns the rows of Amazon's data export into an order history of Orders, Items and Refunds.
 * Physical order rows are taken in order-date order and grouped into one Order per order id, ship
 * moment and tracking number; each row adds its amounts to that Order and contributes one Item.
 * Digital rows are summed per order into one Order and one Item. Refunds come last because they
 * look up the items and earliest order dates recorded by the first two steps. Rows whose totals do
 * not add up are kept as charged and reported in warnings.
 */
#include "brellow/engine/amazon/export_conversion.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "brellow/engine/amazon/department_category.h"

namespace brellow {
namespace {

bool nearly(MicroUsd a, MicroUsd b) {
  return micro_usd_nearly_equal(a, b);
}

std::string money(MicroUsd amount) {
  return micro_usd_to_usd_string(amount);
}

// What one row of the order history comes to.
struct RowAmounts {
  MicroUsd subtotal = 0;
  MicroUsd tax = 0;
  MicroUsd unit_price = 0;
  MicroUsd charged = 0;
  // Charged beyond (or short of) the row's parts and counted as the shipment's tax.
  MicroUsd tax_difference = 0;
  bool adds_up = true;
};

// The unit price and tax are read either per unit, multiplied by the quantity, or as already the
// line's totals, whichever matches the charged total; a missing total is taken as the per-unit
// sum. For quantity 2, price 10.00, tax 0.80, no shipping or discounts and a total of 10.80,
// by_units is 21.60 and by_line is 10.80, so the line reading wins: subtotal 10.00, tax 0.80, unit
// price 5.00.
RowAmounts row_amounts(const ExportOrderRow& row) {
  const auto quantity = static_cast<MicroUsd>(row.quantity);
  const MicroUsd rest = row.shipping + row.discounts;
  const MicroUsd by_units = quantity * (row.unit_price + row.unit_tax) + rest;
  const MicroUsd by_line = row.unit_price + row.unit_tax + rest;
  RowAmounts amounts;
  amounts.charged = row.total_owed.value_or(by_units);
  const bool units_add_up = nearly(amounts.charged, by_units);
  const bool line_adds_up = nearly(amounts.charged, by_line);
  amounts.adds_up = units_add_up || line_adds_up;
  // A row that adds up neither way is read the way that comes nearer its total.
  const bool per_unit = units_add_up || (!line_adds_up && std::abs(amounts.charged - by_units) <=
                                                              std::abs(amounts.charged - by_line));
  if (per_unit) {
    amounts.subtotal = quantity * row.unit_price;
    amounts.tax = quantity * row.unit_tax;
    amounts.unit_price = row.unit_price;
  } else {
    amounts.subtotal = row.unit_price;
    amounts.tax = row.unit_tax;
    // With quantity 0 the line price stands as the unit price instead of being divided.
    amounts.unit_price = row.quantity > 0 ? row.unit_price / quantity : row.unit_price;
  }
  if (amounts.adds_up) return amounts;
  const MicroUsd difference = amounts.charged - (per_unit ? by_units : by_line);
  // Only a shortfall, or an excess of at most one minor unit on a taxed row, is folded into tax. A
  // larger excess is left out of every part but still counts in the charged total.
  if (difference < 0 || (difference <= minor_unit_micro() && row.unit_tax != 0)) {
    amounts.tax_difference = difference;
  }
  return amounts;
}

std::string row_warning(const ExportRows& rows, const ExportOrderRow& row,
                        const RowAmounts& amounts) {
  const MicroUsd rest = row.shipping + row.discounts;
  const std::string difference =
      amounts.tax_difference != 0
          ? fmt::format("; the difference of {} is counted as tax", money(amounts.tax_difference))
          : "";
  return fmt::format(
      "Amazon order {} ({}, line {}), \"{}\": the total {} is not quantity x (unit price + tax) "
      "+ shipping + discounts = {} x ({} + {}) + {} + {} = {}, nor the same without the "
      "quantity ({}); kept as charged{}",
      row.order_id, rows.files[row.place.file], row.place.line, row.title, money(amounts.charged),
      row.quantity, money(row.unit_price), money(row.unit_tax), money(row.shipping),
      money(row.discounts), money(row.quantity * (row.unit_price + row.unit_tax) + rest),
      money(row.unit_price + row.unit_tax + rest), difference);
}

std::string or_fallback(const std::string& website, std::string_view fallback) {
  return website.empty() ? std::string(fallback) : website;
}

OrderPtr new_shipment(const std::string& order_id, const Date& order_date,
                      std::optional<Date> shipment_date, const std::string& tracking,
                      const std::string& website, const std::string& payment_type) {
  auto order = std::make_shared<Order>();
  order->order_id = order_id;
  order->order_date = order_date;
  order->names_buyer = false;
  order->website = website;
  order->shipment_date = shipment_date;
  order->tracking = tracking;
  order->payment_instrument_type = payment_type;
  return order;
}

ItemPtr new_item(const std::string& order_id, const std::string& title, int quantity,
                 MicroUsd subtotal, MicroUsd tax, MicroUsd unit_price) {
  auto item = std::make_shared<Item>();
  item->order_id = order_id;
  item->title = title;
  item->quantity = quantity;
  item->item_subtotal = subtotal;
  item->item_subtotal_tax = tax;
  item->item_total = subtotal + tax;
  item->purchase_price_per_unit = unit_price;
  return item;
}

class Conversion {
 public:
  Conversion(const ExportRows& rows, std::string_view fallback_website)
      : rows_(rows), fallback_website_(fallback_website) {}

  ExportConversion run() {
    convert_order_rows();
    convert_digital_rows();
    // Every Order, physical or digital, starts with tax_before_promotions equal to the tax_charged
    // its rows produced.
    for (auto& order : result_.history.orders) order->tax_before_promotions = order->tax_charged;
    convert_refunds();
    return std::move(result_);
  }

 private:
  // Rows in order of their order dates (ties keep the files' order), so that the export's
  // own order of rows and its division into parts do not matter.
  std::vector<std::size_t> rows_by_order_date() const {
    std::vector<std::size_t> order(rows_.orders.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
      return rows_.orders[a].order_date < rows_.orders[b].order_date;
    });
    return order;
  }

  void convert_order_rows() {
    std::unordered_map<std::string, OrderPtr> shipments;
    for (const std::size_t index : rows_by_order_date()) {
      const ExportOrderRow& row = rows_.orders[index];
      OrderPtr& shipment =
          shipments[fmt::format("{}\x1f{}\x1f{}", row.order_id, row.ship_moment, row.tracking)];
      if (!shipment) {
        shipment = new_shipment(row.order_id, row.order_date, row.ship_date, row.tracking,
                                or_fallback(row.website, fallback_website_), row.payment_type);
        result_.history.orders.push_back(shipment);
      }
      add_row(*shipment, row);
      note_order_date(row.order_id, row.order_date);
    }
  }

  void add_row(Order& shipment, const ExportOrderRow& row) {
    const RowAmounts amounts = row_amounts(row);
    if (!amounts.adds_up) result_.warnings.push_back(row_warning(rows_, row, amounts));
    shipment.subtotal += amounts.subtotal;
    shipment.tax_charged += amounts.tax + amounts.tax_difference;
    shipment.shipping_charge += row.shipping;
    // Discounts are added into the row's total, so promotions are kept with the opposite sign.
    shipment.total_promotions -= row.discounts;
    shipment.total_charged += amounts.charged;

    ItemPtr item = new_item(row.order_id, row.title, row.quantity, amounts.subtotal, amounts.tax,
                            amounts.unit_price);
    item->asin_isbn = row.asin;
    if (const auto category = category_for_department(row.department)) {
      item->suggested_category = *category;
    }
    item->order_status = row.ship_date ? "Shipped" : "Not Yet Shipped";
    item->tracking = row.tracking;
    result_.history.items.push_back(std::move(item));
  }

  void convert_digital_rows() {
    struct DigitalOrder {
      const ExportDigitalRow* first = nullptr;
      std::vector<std::string> titles;
      MicroUsd price = 0;
      MicroUsd tax = 0;
    };
    std::vector<DigitalOrder> digital_orders;
    std::unordered_map<std::string, std::size_t> index;
    for (const ExportDigitalRow& row : rows_.digital) {
      // Digital rows are grouped by order id in the order each id first appears; first points into
      // rows_.digital, which outlives the Conversion. Each row's amount goes to the order's tax or
      // price according to is_tax, and each title is kept once, in first-seen order.
      const auto [found, added] = index.try_emplace(row.order_id, digital_orders.size());
      if (added) digital_orders.push_back({&row, {}, 0, 0});
      DigitalOrder& order = digital_orders[found->second];
      (row.is_tax ? order.tax : order.price) += row.amount;
      if (!row.title.empty() &&
          std::find(order.titles.begin(), order.titles.end(), row.title) == order.titles.end()) {
        order.titles.push_back(row.title);
      }
    }
    for (const DigitalOrder& order : digital_orders)
      add_digital_order(order.first, order.titles, order.price, order.tax);
  }

  // Nothing was charged for a free digital order, so there is nothing to match.
  void add_digital_order(const ExportDigitalRow* first, const std::vector<std::string>& titles,
                         MicroUsd price, MicroUsd tax) {
    if (nearly(price + tax, 0)) return;
    std::string title = fmt::format("{}", fmt::join(titles, ", "));
    // An order with no titles is named by its id. A digital Order's shipment date is its order
    // date, and it has no tracking.
    if (title.empty()) title = fmt::format("Digital order {}", first->order_id);
    OrderPtr shipment =
        new_shipment(first->order_id, first->order_date, first->order_date, "",
                     or_fallback(first->website, fallback_website_), first->payment_type);
    shipment->subtotal = price;
    shipment->tax_charged = tax;
    shipment->total_charged = price + tax;
    ItemPtr item = new_item(first->order_id, title, 1, price, tax, price);
    item->asin_isbn = first->asin;
    item->order_status = "Shipped";
    result_.history.orders.push_back(std::move(shipment));
    result_.history.items.push_back(std::move(item));
    note_order_date(first->order_id, first->order_date);
  }

  void note_order_date(const std::string& order_id, const Date& date) {
    // Keeps the earliest date seen for an order id across its physical and digital rows. Refunds
    // use it as their order date.
    const auto [found, added] = order_dates_.try_emplace(order_id, date);
    if (!added && date < found->second) found->second = date;
  }

  void convert_refunds() {
    for (const ItemPtr& item : result_.history.items) items_of_[item->order_id].push_back(item);
    for (const ExportReturnRow& row : rows_.returns) returns_of_[row.order_id].push_back(&row);
    for (const ExportRefundRow& row : rows_.refunds) {
      result_.history.refunds.push_back(refund_of(row));
    }
  }

  RefundPtr refund_of(const ExportRefundRow& row) const {
    auto refund = std::make_shared<Refund>();
    refund->order_id = row.order_id;
    const auto order_date = order_dates_.find(row.order_id);
    // A refund of an order the export does not hold is placed by its own date.
    refund->order_date =
        order_date != order_dates_.end() ? std::optional(order_date->second) : row.refund_date;
    refund->refund_date = row.refund_date;
    // A refund row's own reason wins; an empty one is filled from the order's returns.
    refund->refund_reason = row.reason.empty() ? return_reason(row) : row.reason;
    refund->quantity = row.quantity;
    refund->refund_amount = row.amount;
    // The row's amount is the whole refund, and no part of it is counted as tax.
    refund->refund_tax_amount = 0;
    refund->total_refund_amount = row.amount;
    refund->names_buyer = false;
    refund->website = or_fallback(row.website, fallback_website_);
    name_refund(*refund);
    return refund;
  }

  void name_refund(Refund& refund) const {
    const auto found = items_of_.find(refund.order_id);
    if (found == items_of_.end()) {
      refund.title = fmt::format("Refund for order {}", refund.order_id);
      return;
    }
    const std::vector<ItemPtr>& items = found->second;
    // The refund is named after an item when all the order's items share one title, and otherwise
    // after the first item whose total nearly equals the refund. With items A at 12.00 and B at
    // 5.00, a 5.00 refund is titled B, and a 7.00 refund is titled "Refund for order X (2 items)"
    // with X the order id. An empty item title also gives the generic name, and the ASIN is set
    // only when an item names the refund.
    const bool one_title = std::all_of(items.begin(), items.end(), [&](const ItemPtr& item) {
      return item->title == items.front()->title;
    });
    const auto same_total = std::find_if(items.begin(), items.end(), [&](const ItemPtr& item) {
      return nearly(item->item_total, refund.total_refund_amount);
    });
    const Item* named = one_title                   ? items.front().get()
                        : same_total != items.end() ? same_total->get()
                                                    : nullptr;
    if (named == nullptr || named->title.empty()) {
      refund.title = items.size() == 1 ? fmt::format("Refund for order {}", refund.order_id)
                                       : fmt::format("Refund for order {} ({} items)",
                                                     refund.order_id, items.size());
      return;
    }
    refund.title = named->title;
    refund.asin_isbn = named->asin_isbn;
  }

  // The older layout's returns of the order: the one for the same amount, else the only
  // one.
  std::string return_reason(const ExportRefundRow& row) const {
    const auto found = returns_of_.find(row.order_id);
    if (found == returns_of_.end()) return {};
    for (const ExportReturnRow* returned : found->second) {
      if (returned->amount && nearly(*returned->amount, row.amount)) return returned->reason;
    }
    // A return without an amount is never matched by amount but is still used when it is the only
    // one.
    return found->second.size() == 1 ? found->second.front()->reason : std::string();
  }

  const ExportRows& rows_;
  std::string_view fallback_website_;
  ExportConversion result_;
  std::unordered_map<std::string, Date> order_dates_;
  std::unordered_map<std::string, std::vector<ItemPtr>> items_of_;
  std::unordered_map<std::string, std::vector<const ExportReturnRow*>> returns_of_;
};

}  // namespace

ExportConversion convert_export_rows(const ExportRows& rows, std::string_view fallback_website) {
  // Tolerances and rounding are in the minor unit of the rows' currency.
  const ScopedRunCurrency currency(iso_currency_or_throw(rows.currency));
  // A Conversion serves a single run, whose result is moved out.
  ExportConversion converted = Conversion(rows, fallback_website).run();
  converted.history.currency = rows.currency;
  return converted;
}

}  // namespace brellow
