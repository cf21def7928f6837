/*
 * Builds the split lines proposed for one matched Amazon charge or refund credit. For a payment,
 * every line is cut from the payment with `split` and carries the same note: first one line per
 * item, then any shipping and promotion lines, then a negative gift-card line. A refund gets a
 * single negated line in the return category. `item_category` picks each item line's category and
 * is also exported for callers.
 */
#include "brellow/engine/tagging/proposed_lines.h"

#include <algorithm>
#include <string>

#include "brellow/engine/ledger/category.h"
#include "brellow/engine/tagging/descriptions.h"

namespace brellow {
namespace {

constexpr std::string_view SHIPPING_CATEGORY = "Shipping";
constexpr std::string_view SHIPPING_DESCRIPTION = "Shipping";
constexpr std::string_view PROMOTION_DESCRIPTION = "Promotion(s)";
// Titles in proposed lines leave room for a storefront prefix.
constexpr double LINE_TITLE_LENGTH = 88;

}  // namespace

std::string_view item_category(const Item& item) {
  // A suggestion from the order source wins only when there is no UNSPSC code. With neither a code
  // nor a suggestion, `category_from_unspsc` is still called with the empty code and decides the
  // category.
  if (item.unspsc_code.empty() && !item.suggested_category.empty()) return item.suggested_category;
  return category_from_unspsc(item.unspsc_code);
}

namespace {

constexpr std::string_view GIFT_CARD_DESCRIPTION = "Gift card";

// The order's note, naming what a gift card paid where the card paid only part.
std::string payment_note(const Order& order, const Transaction& payment) {
  std::string note = order.get_note();
  // A zero gift-card part leaves the order's note unchanged. Any other value adds a second line
  // stating the amount.
  if (payment.gift_card_part != 0) {
    note += "\n" + micro_usd_to_usd_string(payment.gift_card_part) + " paid by gift card";
  }
  return note;
}

void add_shipping_and_promotions(std::vector<TransactionPtr>& lines, const Order& order,
                                 const Transaction& payment, const std::string& note,
                                 bool skip_free_shipping) {
  // Free shipping means a non-zero shipping charge cancelled by promotions of nearly the same
  // amount, within `micro_usd_nearly_equal`'s tolerance. Both charges being zero does not count.
  const bool free_shipping = order.shipping_charge != 0 && order.total_promotions != 0 &&
                             micro_usd_nearly_equal(order.shipping_charge, order.total_promotions);
  // When skipping, neither the shipping line nor the promotion line is added, because the two
  // would net to zero.
  if (free_shipping && skip_free_shipping) return;
  if (order.shipping_charge != 0) {
    lines.push_back(payment.split(order.shipping_charge, std::string(SHIPPING_CATEGORY),
                                  std::string(SHIPPING_DESCRIPTION), note));
  }
  if (order.total_promotions != 0) {
    // A promotion that only cancels shipping goes into Shipping too, so that category nets to
    // zero. Otherwise the promotion falls into the default category.
    const std::string_view category = free_shipping ? SHIPPING_CATEGORY : DEFAULT_CATEGORY;
    lines.push_back(payment.split(-order.total_promotions, std::string(category),
                                  std::string(PROMOTION_DESCRIPTION), note, false));
  }
}

}  // namespace

std::vector<TransactionPtr> proposed_lines(const Order& order, const Transaction& payment,
                                           bool skip_free_shipping) {
  const std::string note = payment_note(order, payment);
  std::vector<ItemPtr> by_total = order.items;
  // Largest item total first. `stable_sort` keeps the order's own sequence among items with equal
  // totals, so the proposal stays the same from run to run.
  std::stable_sort(by_total.begin(), by_total.end(), [](const ItemPtr& a, const ItemPtr& b) {
    return a->item_total > b->item_total;
  });

  std::vector<TransactionPtr> lines;
  for (const auto& item : by_total) {
    lines.push_back(payment.split(item->item_total, std::string(item_category(*item)),
                                  get_title(*item, LINE_TITLE_LENGTH), note));
  }
  add_shipping_and_promotions(lines, order, payment, note, skip_free_shipping);
  // The split adds up to the card charge.
  if (payment.gift_card_part != 0) {
    lines.push_back(payment.split(-payment.gift_card_part, std::string(DEFAULT_CATEGORY),
                                  std::string(GIFT_CARD_DESCRIPTION), note, false));
  }
  return lines;
}

TransactionPtr proposed_line(const Refund& refund, const Transaction& credit) {
  // The refund amount is negated before the split, the same way the promotion and gift-card
  // amounts are negated.
  return credit.split(-refund.total_refund_amount, std::string(DEFAULT_RETURN_CATEGORY),
                      get_title(refund, LINE_TITLE_LENGTH), refund.get_note(), false);
}

}  // namespace brellow
