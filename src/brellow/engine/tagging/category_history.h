#pragma once

// The person's own habits: for every item this program tagged before, the category the
// person left it in most often. A proposed line for the same item takes that category.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "brellow/engine/ledger/transaction.h"
#include "brellow/engine/tagging/update_options.h"

namespace brellow {

// Lower-cased item name (a tagged description without its prefix and leading quantity)
// to a category name.
using CategoryHistory = std::unordered_map<std::string, std::string>;

// The name the history knows an item by: its title lower-cased and flattened (so that a
// ledger that flattened a title's line breaks teaches the item's own name), without a
// leading quantity.
std::string item_history_name(std::string_view title);

// Learns from posted payment lines that this program tagged and that are not in the
// default category; a description that is exactly a non-item name (untagged) teaches
// nothing. Per item, the category counted most often wins; on ties the one given on the
// latest date, then the first counted.
// No history when do_not_predict_categories is set.
std::optional<CategoryHistory> category_history_for_items(
    std::span<const TransactionPtr> transactions, const UpdateOptions& options);

}  // namespace brellow
