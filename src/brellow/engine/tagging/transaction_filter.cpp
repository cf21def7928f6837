/*
 * Picks the ledger transactions that are candidates for matching. It folds each transaction's
 * names to lowercase ASCII, turning full-width letters into half-width ones, and keeps a
 * transaction when any comma-separated merchant entry occurs in any of those names. It then drops
 * pending transactions and, if a category filter is set, keeps only those in its categories. Input
 * order is kept throughout, and the two counts go into the stats.
 */
#include "brellow/engine/tagging/transaction_filter.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <unordered_set>

#include "brellow/engine/base/text.h"

namespace brellow {
namespace {

// Japanese card statements write Latin letters full width ("ＡＭＡＺＯＮ．ＣＯ．ＪＰ"): they
// are read as the ASCII they stand for, so the filter finds them.
std::string lower_half_width(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    // Only EF BC xx and EF BD xx (U+FF00 to U+FF7F) are considered; the i + 2 check makes a
    // truncated sequence at the end get copied byte by byte.
    if (byte(i) == 0xEF && i + 2 < text.size() && (byte(i + 1) == 0xBC || byte(i + 1) == 0xBD)) {
      // For example, "Ａ" is EF BC A1: 0xF000 | (0x3C << 6) | 0x21 gives 0xFF21, and subtracting
      // 0xFEE0 gives 0x41, "A".
      const unsigned code = 0xF000 | ((byte(i + 1) & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu);
      if (code >= 0xFF01 && code <= 0xFF5E) {
        out += static_cast<char>(code - 0xFEE0);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  // Lowercasing after folding makes full-width capitals match lowercase needles too.
  return to_lower_ascii(out);
}

bool passes_merchant_filter(const Transaction& t, const std::vector<std::string>& needles,
                            const UpdateOptions& options) {
  // The original merchant is always searched; the other two names only when the options ask for
  // them.
  std::vector<std::string> names{lower_half_width(t.original_merchant)};
  if (options.mint_input_include_mmerchant) names.push_back(lower_half_width(t.ledger_merchant));
  if (options.mint_input_include_merchant) names.push_back(lower_half_width(t.merchant));
  return std::any_of(needles.begin(), needles.end(), [&](const std::string& needle) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
      return name.find(needle) != std::string::npos;
    });
  });
}

}  // namespace

std::vector<TransactionPtr> filter_transactions(const std::vector<TransactionPtr>& transactions,
                                                const UpdateOptions& options, TaggingStats& stats) {
  // An empty filter splits into one empty needle, which find matches in every name, so everything
  // passes.
  const auto needles = split_at_commas(to_lower_ascii(options.mint_input_merchant_filter));
  std::vector<TransactionPtr> amazon;
  for (const auto& t : transactions) {
    if (passes_merchant_filter(*t, needles, options)) amazon.push_back(t);
  }
  stats.amazon_in_desc = static_cast<int>(amazon.size());

  std::vector<TransactionPtr> posted;
  std::copy_if(amazon.begin(), amazon.end(), std::back_inserter(posted),
               [](const TransactionPtr& t) { return !t->is_pending; });
  // The pending count is what posting removed from the merchant-filter count.
  stats.pending = stats.amazon_in_desc - static_cast<int>(posted.size());

  const std::string filter = options.mint_input_categories_filter.value_or("");
  if (filter.empty()) return posted;
  const auto entries = split_at_commas(to_lower_ascii(filter));
  const std::unordered_set<std::string> categories(entries.begin(), entries.end());
  std::vector<TransactionPtr> in_categories;
  std::copy_if(
      posted.begin(), posted.end(), std::back_inserter(in_categories),
      [&](const TransactionPtr& t) { return categories.contains(to_lower_ascii(t->category)); });
  return in_categories;
}

}  // namespace brellow
