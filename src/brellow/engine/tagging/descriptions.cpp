/*
 * Turns item and refund titles into descriptions within a character budget and builds the
 * transactions that replace a matched payment. title_with_quantity drops characters outside
 * PRINTABLE, prepends "<n>x" and hands the result to truncate_title. summarize_title gives each
 * title an equal share of the summary length. summarize_new_trans collapses the new lines into one
 * summary copy of the original, while itemize_new_trans prefixes the lines themselves and returns
 * them reversed. character_count counts one per UTF-8 lead byte or ASCII byte.
 */
#include "brellow/engine/tagging/descriptions.h"

#include <algorithm>
#include <stdexcept>

#include "brellow/engine/base/text.h"
#include "brellow/engine/ledger/category.h"

namespace brellow {
namespace {

// Compile-time checks that the two character sets keep these sizes.
static_assert(PRINTABLE.size() == 100);
static_assert(TITLE_TRAILING_CHARACTERS.size() == 27);

constexpr std::string_view WHITE_SPACE = " \t\n\r\v\f";

size_t character_count(std::string_view text) {
  // Count every byte that does not continue a UTF-8 sequence.
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    // Continuation bytes have the form 10xxxxxx; for example "é" is two bytes but counts once.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string_view strip(std::string_view text) {
  const size_t first = text.find_first_not_of(WHITE_SPACE);
  if (first == std::string_view::npos) return {};
  // find_last_not_of cannot return npos here because at least one non-blank character exists.
  return text.substr(first, text.find_last_not_of(WHITE_SPACE) - first + 1);
}

std::string join(std::span<const std::string_view> pieces, std::string_view separator) {
  std::string joined;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) joined += separator;
    joined += pieces[i];
  }
  return joined;
}

bool is_printable(char c) {
  return PRINTABLE.find(c) != std::string_view::npos;
}

std::string title_with_quantity(std::string_view title, int quantity, double target_length) {
  // A quantity of 1 or less, including 0 or negative, adds no base.
  const std::string base = quantity > 1 ? std::to_string(quantity) + "x" : std::string();
  std::string cleaned;
  cleaned.reserve(title.size());
  // PRINTABLE holds only ASCII, so every byte of a multi-byte character is dropped.
  std::copy_if(title.begin(), title.end(), std::back_inserter(cleaned), is_printable);
  return truncate_title(cleaned, target_length, base);
}

}  // namespace

bool is_non_item_merchant(std::string_view merchant) {
  return std::find(NON_ITEM_MERCHANTS.begin(), NON_ITEM_MERCHANTS.end(), merchant) !=
         NON_ITEM_MERCHANTS.end();
}

std::string truncate_title(std::string_view title, double target_length, std::string_view base) {
  std::vector<std::string_view> words;
  double budget = target_length;
  if (!base.empty()) {
    // Splitting base lets its words join with the title words through one blank.
    for (const auto piece : split_at(base, ' ')) {
      if (!piece.empty()) words.push_back(piece);
    }
    // The base's characters come off the budget before any title word is considered.
    budget -= static_cast<double>(character_count(base));
  }
  for (const auto word : split_at(strip(title), ' ')) {
    const auto length = static_cast<double>(character_count(word));
    // A word whose first half still fits is kept whole.
    if (!(length / 2 < budget)) break;
    words.push_back(word);
    budget -= length + 1;
  }
  std::string shortened = join(words, " ");
  // Repeated, so "Foo, (" ends as "Foo"; blanks are in the set too.
  while (!shortened.empty() &&
         TITLE_TRAILING_CHARACTERS.find(shortened.back()) != std::string_view::npos) {
    shortened.pop_back();
  }
  return shortened;
}

std::string get_title(const Item& item, double target_length) {
  return title_with_quantity(item.title, item.quantity, target_length);
}

std::string get_title(const Refund& refund, double target_length) {
  return title_with_quantity(refund.title, refund.quantity, target_length);
}

std::string rm_leading_qty(std::string_view title) {
  const size_t digits = title.find_first_not_of("0123456789");
  // 0 means the title does not start with a digit, and npos means it is all digits. "12x widget"
  // gives digits = 2, then "x " matches and "widget" is returned; "12 widget" is returned
  // unchanged.
  if (digits == 0 || digits == std::string_view::npos) return std::string(title);
  if (title.substr(digits, 2) != "x ") return std::string(title);
  return std::string(title.substr(digits + 2));
}

std::string summarize_title(std::span<const std::string> titles, std::string_view prefix) {
  if (titles.empty()) return std::string(prefix);
  const double k = static_cast<double>(titles.size());
  // Each title reserves 2 characters for ", ". Example: a 10-character prefix and 3 titles give
  // (100 - 10 - 6) / 3 = 28 each.
  const double budget = (SUMMARY_LENGTH - static_cast<double>(character_count(prefix)) - 2 * k) / k;
  std::vector<std::string> shortened;
  shortened.reserve(titles.size());
  for (const auto& title : titles) shortened.push_back(truncate_title(title, budget));
  const std::vector<std::string_view> pieces(shortened.begin(), shortened.end());
  return std::string(prefix) + join(pieces, ", ");
}

std::vector<TransactionPtr> summarize_new_trans(const Transaction& original,
                                                std::span<const TransactionPtr> new_lines,
                                                std::string_view prefix,
                                                const CategoryMap& category_map) {
  if (new_lines.empty()) throw std::invalid_argument("A summary needs at least one new line");

  std::vector<std::string> titles;
  const Transaction* item_line = nullptr;
  // The note builds on the first new line's note.
  std::string note = new_lines.front()->note + "\nItem(s):";
  for (const auto& line : new_lines) {
    note += "\n - " + line->merchant;
    // Non-item lines are listed in the note but never named in the description.
    if (is_non_item_merchant(line->merchant)) continue;
    titles.push_back(line->merchant);
    item_line = line.get();
  }

  auto summary = original.deep_copy();
  summary->merchant = summarize_title(titles, prefix);
  summary->note = std::move(note);
  // When every line is a non-item, titles is empty and the default category is used.
  if (titles.size() == 1) {
    // The line of the one item, which need not come first (a larger gift-wrap charge can).
    summary->category = item_line->category;
    summary->category_id = item_line->category_id;
  } else {
    summary->category = DEFAULT_CATEGORY;
    // Without the name in the map, category_id keeps the value copied from original.
    if (const LedgerId* id = category_map.find(DEFAULT_CATEGORY)) summary->category_id = *id;
  }
  return {summary};
}

std::vector<TransactionPtr> itemize_new_trans(std::span<const TransactionPtr> new_lines,
                                              std::string_view prefix) {
  // Only the pointers are copied, so the prefix below changes the caller's lines.
  std::vector<TransactionPtr> itemized(new_lines.rbegin(), new_lines.rend());
  for (const auto& line : itemized) line->merchant.insert(0, prefix);
  return itemized;
}

}  // namespace brellow
