#pragma once

// Records of Amazon's order-history reports: one Order per line of the "Orders and
// Shipments" report (one shipment), one Item per line of the "Items" report, one Refund
// per line of the "Refunds" report.
//
// Records are shared: an Item sits in the run's item list and in the items of the
// shipment it was assigned to; an Order or Refund sits in the run's lists and in the
// orders of the transaction it was matched to. Hence shared_ptr throughout.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brellow/engine/base/calendar.h"
#include "brellow/engine/base/currency.h"

namespace brellow {


// Columns of a report row that no typed field holds, under their normalised keys
// ("Group Name" -> group_name), in column order. All records of one report share one
// list of keys, so a record pays only for its values; a short row has fewer values.
class OtherColumns {
 public:
  using Keys = std::shared_ptr<const std::vector<std::string>>;
  using Column = std::pair<std::string_view, std::string_view>;
  using value_type = Column;

  OtherColumns() = default;
  OtherColumns(Keys keys, std::vector<std::string> values);

  size_t size() const { return values_.size(); }
  Column operator[](size_t i) const { return {(*keys_)[i], values_[i]}; }
  // The value under key, or none when the row has no such column.
  std::optional<std::string_view> find(std::string_view key) const;

  class const_iterator {
   public:
    using value_type = Column;
    using difference_type = std::ptrdiff_t;
    const_iterator() = default;
    const_iterator(const OtherColumns* columns, size_t i) : columns_(columns), i_(i) {}
    Column operator*() const { return (*columns_)[i_]; }
    const_iterator& operator++() { return ++i_, *this; }
    const_iterator operator++(int) { return const_iterator(columns_, i_++); }
    bool operator==(const const_iterator& other) const { return i_ == other.i_; }

   private:
    const OtherColumns* columns_ = nullptr;
    size_t i_ = 0;
  };
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

 private:
  Keys keys_;
  std::vector<std::string> values_;
};

struct Item;
using ItemPtr = std::shared_ptr<Item>;

struct Item {
  std::string order_id;
  std::string title;
  int quantity = 0;
  MicroUsd item_subtotal = 0;
  MicroUsd item_subtotal_tax = 0;
  MicroUsd item_total = 0;
  MicroUsd purchase_price_per_unit = 0;
  std::string asin_isbn;
  std::string unspsc_code;
  // A category name the order source gives where it has no UNSPSC code (the data export
  // knows a department); the code wins when there is one.
  std::string suggested_category;
  std::string order_status;
  std::string tracking;
  OtherColumns other_columns;


  // Assigned to a shipment.
  bool matched = false;

  bool is_cancelled() const { return order_status == "Cancelled"; }

  static MicroUsd sum_subtotals(const std::vector<ItemPtr>& items);
  static MicroUsd sum_totals(const std::vector<ItemPtr>& items);
  static MicroUsd sum_subtotals_tax(const std::vector<ItemPtr>& items);

  // Order arithmetic.

  // Rebuilds the line for quantity (> 0): the subtotal from the unit price, the tax as
  // the same share per unit (which may leave a fraction of a micro-dollar).
  void set_quantity(int new_quantity);
  // The item as unit items. Quantity 1: the item itself. More: the item is first turned
  // into one unit and then copied that many times; it is not among the copies.
  static std::vector<ItemPtr> split_by_quantity(const ItemPtr& item);
  // Folds identical lines (same title, ASIN/ISBN and subtotal) into one line of their
  // total quantity, in order of first appearance. A line that stays at quantity 1 is
  // passed through as the record itself; a folded line is a new record.
  static std::vector<ItemPtr> merge(const std::vector<ItemPtr>& items);
};

// What matching and the review views need from a shipment or a refund.
struct AmazonRecord {
  virtual ~AmazonRecord() = default;

  std::string order_id;
  std::optional<Date> order_date;
  std::string buyer_name;
  std::string website;
  OtherColumns other_columns;
  // False where the source does not know the buyer (the data export): notes then leave
  // the buyer's line out rather than show an empty one.
  bool names_buyer = true;
  // The label of the export it came from, where a run reads several people's exports;
  // empty otherwise, and then never shown.
  std::string account{};

  // Paired with a finance-service transaction.
  bool matched = false;
  void match() { matched = true; }

  virtual bool is_debit() const = 0;
  virtual std::optional<Date> transact_date() const = 0;
  virtual MicroUsd transact_amount() const = 0;

 protected:
  AmazonRecord() = default;
  AmazonRecord(const AmazonRecord&) = default;
  AmazonRecord& operator=(const AmazonRecord&) = default;
};
using AmazonRecordPtr = std::shared_ptr<AmazonRecord>;

struct Order;
using OrderPtr = std::shared_ptr<Order>;

struct Order final : AmazonRecord {
  std::optional<Date> shipment_date;
  MicroUsd subtotal = 0;
  MicroUsd tax_charged = 0;
  MicroUsd tax_before_promotions = 0;
  MicroUsd shipping_charge = 0;
  MicroUsd total_promotions = 0;
  MicroUsd total_charged = 0;
  std::string tracking;
  std::string ordering_customer_email;
  std::string payment_instrument_type;

  // Items were assigned (possibly none).
  bool items_matched = false;
  std::vector<ItemPtr> items;

  bool is_debit() const override { return true; }
  std::optional<Date> transact_date() const override { return shipment_date; }
  MicroUsd transact_amount() const override { return total_charged; }

  // The payment names a gift card beside another means ("Gift Certificate/Card and Visa -
  // 1234"), so the card may have been charged less than the total.
  bool paid_partly_by_gift_card() const;
  // By gift card alone: no card charge exists to match.
  bool paid_only_by_gift_card() const;

  // Gives the items to this shipment. With check, an item already given to a
  // shipment is an error.
  void set_items(std::vector<ItemPtr> new_items, bool check = false);

  static MicroUsd sum_subtotals(const std::vector<OrderPtr>& orders);

  // Order arithmetic.

  // Items' totals plus shipping minus promotions.
  MicroUsd total_by_items() const;
  // Subtotal plus tax plus shipping minus promotions.
  MicroUsd total_by_subtotals() const;
  std::string get_note() const;

  // When more was charged than the subtotals explain, adds an item for the difference
  // ("Misc Charge (Gift wrap, etc)") and grows the subtotal to match. Needs an item.
  bool attribute_subtotal_diff_to_misc_charge();
  // When the items' taxes do not add up to the order's tax, spreads the difference over
  // the items a cent at a time by their tax rates.
  bool attribute_itemized_diff_to_per_item_tax();

  // One order from the shipments of one matched group. One shipment is returned itself
  // (with its identical items folded); several give a new record with summed amounts.
  static OrderPtr merge(const std::vector<OrderPtr>& shipments);
};

struct Refund;
using RefundPtr = std::shared_ptr<Refund>;

struct Refund final : AmazonRecord {
  std::optional<Date> refund_date;
  std::string refund_reason;
  std::string title;
  int quantity = 0;
  MicroUsd refund_amount = 0;
  MicroUsd refund_tax_amount = 0;
  MicroUsd total_refund_amount = 0;  // refund_amount + refund_tax_amount
  std::string asin_isbn;

  bool is_debit() const override { return false; }
  std::optional<Date> transact_date() const override { return refund_date; }
  MicroUsd transact_amount() const override { return -total_refund_amount; }

  // Order arithmetic.

  std::string get_note() const;
  // Folds identical refund lines into one line of their total quantity and amount, in
  // order of first appearance; the given records are not changed.
  static std::vector<RefundPtr> merge(const std::vector<RefundPtr>& refunds);
};

// Whether note begins as the note this program writes for an order or for a refund does:
// the mark of a transaction it tagged, where the description cannot tell.
bool is_own_order_note(std::string_view note);

}  // namespace brellow
