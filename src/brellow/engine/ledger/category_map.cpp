/*
 * Maps category names to LedgerIds in first-set order. entries_ holds the pairs and index_ holds
 * each name's position, so set on a known name moves the new id into its existing slot. find
 * returns a pointer into entries_, which a later set that adds a name can invalidate by growing
 * the vector.
 */
#include "brellow/engine/ledger/category_map.h"

#include <stdexcept>
#include <utility>

namespace brellow {

CategoryMap::CategoryMap(std::initializer_list<Entry> entries) {
  for (const auto& [name, id] : entries) set(name, id);
}

void CategoryMap::set(const std::string& name, LedgerId id) {
  const auto [it, inserted] = index_.try_emplace(name, entries_.size());
  if (inserted) {
    entries_.emplace_back(name, std::move(id));
  } else {
    entries_[it->second].second = std::move(id);
  }
}

const LedgerId* CategoryMap::find(std::string_view name) const {
  const auto it = index_.find(std::string(name));
  if (it == index_.end()) return nullptr;
  return &entries_[it->second].second;
}

const LedgerId& CategoryMap::at(std::string_view name) const {
  if (const LedgerId* id = find(name)) return *id;
  throw std::runtime_error("Category \"" + std::string(name) + "\" is not in Mint's category list");
}

}  // namespace brellow
