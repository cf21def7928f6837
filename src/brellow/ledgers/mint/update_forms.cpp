/*
 * Builds the name-value fields posted to Mint's update endpoint for an edit, a split, and the note
 * edit of each split item. It also renders a form as JSON for debug logging with the token left
 * out. Transaction ids are sent as their identifier text followed by ":0". split_form numbers each
 * item's fields by the item's position and formats its amounts with dollar_text.
 */
#include "brellow/ledgers/mint/update_forms.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "brellow/engine/base/currency.h"

namespace brellow {
namespace {

// For example, ("amount", 2) gives "amount2".
std::string with_suffix(const char* name, size_t index) {
  return name + std::to_string(index);
}

}  // namespace

// to_chars in fixed format without a precision writes the shortest text that reads back as the
// same double. A whole value such as 10.0 comes out as "10", so ".0" is appended.
std::string dollar_text(double dollars) {
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, dollars, std::chars_format::fixed);
  std::string text(buffer, result.ptr);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

vaskel::NameValues edit_form(const Transaction& edited, const std::string& token,
                             bool ignore_categories) {
  vaskel::NameValues fields = {{"task", "txnedit"},
                               {"txnId", identifier_text(edited.id) + ":0"},
                               {"note", edited.note},
                               {"merchant", edited.merchant},
                               {"token", token}};
  // With categories ignored, the edit carries no category fields, and Mint is sent only note and
  // merchant.
  if (!ignore_categories) {
    fields.emplace_back("category", edited.category);
    fields.emplace_back("catId", identifier_text(edited.category_id));
  }
  return fields;
}

vaskel::NameValues split_form(const Transaction& original, const std::vector<TransactionPtr>& items,
                              const std::string& token, bool ignore_categories) {
  vaskel::NameValues fields = {{"txnId", identifier_text(original.id) + ":0"},
                               {"task", "split"},
                               {"data", ""},
                               {"token", token}};
  // Refunds are split as positive amounts; a purchase keeps the signs of its lines, so a
  // promotion stays negative.
  const bool any_debit =
      std::ranges::any_of(items, [](const TransactionPtr& item) { return item->is_debit; });
  for (size_t i = 0; i < items.size(); ++i) {
    const Transaction& item = *items[i];
    // Example: a refund whose items are -5.00 and -7.50, none a debit, sends 5.0 and 7.5. A
    // purchase with a 20.00 debit line and a -3.00 promotion sends 20.0 and -3.0.
    const MicroUsd amount = !any_debit && item.amount < 0 ? -item.amount : item.amount;
    const std::string dollars = dollar_text(micro_usd_to_usd_float(amount));
    // With categories ignored, every line carries the original's category and category id instead
    // of its own.
    const Transaction& category_source = ignore_categories ? original : item;
    fields.emplace_back(with_suffix("amount", i), dollars);
    // The same dollar text goes into percentAmount as into amount.
    fields.emplace_back(with_suffix("percentAmount", i), dollars);
    fields.emplace_back(with_suffix("merchant", i), item.merchant);
    fields.emplace_back(with_suffix("txnId", i), "0");
    fields.emplace_back(with_suffix("category", i), category_source.category);
    fields.emplace_back(with_suffix("categoryId", i), identifier_text(category_source.category_id));
  }
  return fields;
}

vaskel::NameValues note_edit_form(const std::string& item_id, const Transaction& item,
                                  const std::string& token) {
  return {{"task", "txnedit"}, {"txnId", item_id + ":0"}, {"note", item.note}, {"token", token}};
}

// ordered_json keeps the fields in form order. A repeated name keeps its first position and its
// last value.
std::string form_text_without_token(const vaskel::NameValues& fields) {
  nlohmann::ordered_json shown = nlohmann::ordered_json::object();
  for (const auto& [name, value] : fields) {
    if (name != "token") shown[name] = value;
  }
  return shown.dump();
}

}  // namespace brellow
