#pragma once

// The engine proposes category names (the person's history, then the UNSPSC table's
// defaults); a ledger has categories of its own. This places a proposed name in the ledger:
// its own category of that name (exact, then without regard to case), then the person's
// category map, else none, and the line keeps the transaction's current category.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brellow/engine/ledger/category_map.h"

namespace brellow {

// Proposed name -> the ledger's category name, as the person wrote it in their map.
using CategoryNameMap = std::unordered_map<std::string, std::string>;

// A category map file that cannot be read or has a row that is not two names.
class CategoryMapFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Two columns per row: a proposed name, the ledger's category. A first row reading
// "proposed,ledger" (any case) is a header; blank rows are skipped.
CategoryNameMap read_category_name_map(const std::filesystem::path& file);

class LedgerCategories {
 public:
  // Implicit: a ledger's own categories alone are the common case.
  LedgerCategories(CategoryMap ledger_categories, CategoryNameMap name_map = {},
                   bool takes_any_category = false);

  // The ledger's name and id for a proposed name; none when the ledger has no category
  // for it. A ledger that takes any name gets the name itself as name and id.
  std::optional<CategoryMap::Entry> find(std::string_view proposed) const;

  const CategoryMap& ledger_categories() const { return categories_; }

 private:
  CategoryMap categories_;
  std::unordered_map<std::string, size_t> lower_case_index_;  // first entry of each name
  CategoryNameMap name_map_;
  bool takes_any_category_;
};

}  // namespace brellow
