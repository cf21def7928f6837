#pragma once

// Categories for proposed lines: the category an item's UNSPSC code suggests, the two
// fallback category names, and the built-in category map used when the finance service
// supplies none.

#include <string_view>

#include "brellow/engine/ledger/category_map.h"
#include "brellow/engine/ledger/range_map.h"

namespace brellow {

inline constexpr std::string_view DEFAULT_CATEGORY = "Shopping";
inline constexpr std::string_view DEFAULT_RETURN_CATEGORY = "Returned Purchase";

struct UnspscNode;
using UnspscMap = RangeMap<UnspscNode>;

// A node of the UNSPSC tree: a category name, or the map of the next two digits.
struct UnspscNode {
  UnspscNode(const char* category_name) : category(category_name) {}
  UnspscNode(const UnspscMap& map) : next_level(&map) {}

  std::string_view category;
  const UnspscMap* next_level = nullptr;
};

// Keyed by segment (the code's first two of eight digits); the maps below it by family,
// class and commodity. An entry starting at 0 also serves as its map's default for digits
// that no entry covers. Constant data initialised before main.
extern const UnspscMap UNSPSC_TO_CATEGORY;

// Every name the tree and the constants above can produce, and "Shipping", is a key.
extern const CategoryMap DEFAULT_CATEGORIES_TO_IDS;

// The category for an item's UNSPSC code; "Shopping" for no code (empty text or 0) and for
// codes the tree does not cover. Text that is not a decimal whole number is an error.
std::string_view category_from_unspsc(std::string_view unspsc_code);
std::string_view category_from_unspsc(long long unspsc_code);

}  // namespace brellow
