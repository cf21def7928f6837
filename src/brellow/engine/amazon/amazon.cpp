#include "brellow/engine/amazon/amazon.h"

#include <stdexcept>

namespace brellow {
namespace {

template <typename Record, typename Field>
MicroUsd sum_of(const std::vector<std::shared_ptr<Record>>& records, Field field) {
  MicroUsd sum = 0;
  for (const auto& record : records) sum += (*record).*field;
  return sum;
}

}  // namespace

OtherColumns::OtherColumns(Keys keys, std::vector<std::string> values)
    : keys_(std::move(keys)), values_(std::move(values)) {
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
    if (check && item->matched) {
      throw std::runtime_error("Amazon item \"" + item->title + "\" of order " + item->order_id +
                               " was assigned to two shipments");
    }
    item->matched = true;
  }
}

}  // namespace brellow
