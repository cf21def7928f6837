#include "brellow/engine/tagging/category_history.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "brellow/engine/base/flattened_text.h"
#include "brellow/engine/base/text.h"
#include "brellow/engine/ledger/category.h"
#include "brellow/engine/tagging/descriptions.h"

namespace brellow {
namespace {

// "<domain>: " for every storefront, then the description override as it is.
std::vector<std::string> tagged_prefixes(const UpdateOptions& options) {
  std::vector<std::string> prefixes;
  for (const auto& domain : split_at_commas(to_lower_ascii(options.amazon_domains))) {
    prefixes.push_back(domain + ": ");
  }
  if (!options.description_prefix_override.value_or("").empty()) {
    prefixes.push_back(to_lower_ascii(*options.description_prefix_override));
  }
  return prefixes;
}

// The lower-cased description without the first tagged prefix it starts with; none when
// it starts with none.
std::optional<std::string> without_tagged_prefix(const std::string& lower_merchant,
                                                 const std::vector<std::string>& prefixes) {
  for (const auto& prefix : prefixes) {
    if (lower_merchant.starts_with(prefix)) return lower_merchant.substr(prefix.size());
  }
  return std::nullopt;
}

bool may_teach_a_category(const Transaction& t) {
  return !t.is_pending && t.is_debit && !t.category.empty() && t.category != DEFAULT_CATEGORY &&
         !is_non_item_merchant(t.merchant);
}

// How often an item was left in one category, and when last.
struct CategoryCount {
  std::string category;
  int times = 0;
  Date latest{};
};

// Categories counted for one item name, in the order first counted.
using CategoryCounts = std::vector<CategoryCount>;

void count(CategoryCounts& counts, const Transaction& t) {
  for (auto& counted : counts) {
    if (counted.category == t.category) {
      ++counted.times;
      counted.latest = std::max(counted.latest, t.date);
      return;
    }
  }
  counts.push_back({t.category, 1, t.date});
}

// On a tie the category given last wins, so that ledgers listing their transactions in
// other orders teach the same; on the same day the first counted.
const std::string& most_counted(const CategoryCounts& counts) {
  const CategoryCount* best = &counts.front();
  for (const auto& entry : counts) {
    if (entry.times > best->times || (entry.times == best->times && entry.latest > best->latest)) {
      best = &entry;
    }
  }
  return best->category;
}

}  // namespace

std::string item_history_name(std::string_view title) {
  return rm_leading_qty(flattened_text(to_lower_ascii(title)));
}

std::optional<CategoryHistory> category_history_for_items(
    std::span<const TransactionPtr> transactions, const UpdateOptions& options) {
  if (options.do_not_predict_categories) return std::nullopt;

  const std::vector<std::string> prefixes = tagged_prefixes(options);
  std::unordered_map<std::string, CategoryCounts> counts_by_item;
  for (const auto& t : transactions) {
    if (!may_teach_a_category(*t)) continue;
    const auto title = without_tagged_prefix(to_lower_ascii(t->merchant), prefixes);
    if (!title) continue;
    count(counts_by_item[item_history_name(*title)], *t);
  }

  CategoryHistory history;
  for (const auto& [item_name, counts] : counts_by_item) {
    history.emplace(item_name, most_counted(counts));
  }
  return history;
}

}  // namespace brellow
