/*
 * Maps category names to numeric ids and keeps the order in which names were first set. A vector
 * holds the pairs and an unordered map holds each name's index into it. find gives no value for an
 * unknown name, and at throws an error that names it.
 */
#include "brellow/engine/category_map.h"

#include <stdexcept>

namespace brellow {

CategoryMap::CategoryMap(std::initializer_list<Entry> entries) {
  for (const auto& [name, id] : entries) set(name, id);
}

void CategoryMap::set(const std::string& name, long long id) {
  // try_emplace records the index the new pair will take. For a name already present it keeps the
  // old index, so only that slot's id changes.
  const auto [it, inserted] = index_.try_emplace(name, entries_.size());
  if (inserted) {
    entries_.emplace_back(name, id);
  } else {
    entries_[it->second].second = id;
  }
}

std::optional<long long> CategoryMap::find(std::string_view name) const {
  const auto it = index_.find(std::string(name));
  if (it == index_.end()) return std::nullopt;
  return entries_[it->second].second;
}

long long CategoryMap::at(std::string_view name) const {
  if (auto id = find(name)) return *id;
  throw std::runtime_error("Category \"" + std::string(name) + "\" is not in Mint's category list");
}

}  // namespace brellow
