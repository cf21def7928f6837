#pragma once

// Category name (exact text) to the ledger's category id. Keeps the
// order in which names were first set; setting a name again replaces its id in place.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "brellow/engine/ledger/ledger_id.h"

namespace brellow {

class CategoryMap {
 public:
  using Entry = std::pair<std::string, LedgerId>;

  CategoryMap() = default;
  CategoryMap(std::initializer_list<Entry> entries);

  void set(const std::string& name, LedgerId id);
  const LedgerId* find(std::string_view name) const;
  // The id of name; a name that is not in the map is an error naming it.
  const LedgerId& at(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != nullptr; }

  const std::vector<Entry>& entries() const { return entries_; }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  friend bool operator==(const CategoryMap& a, const CategoryMap& b) { return a.entries_ == b.entries_; }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string, size_t> index_;
};

}  // namespace brellow
