#pragma once

// Categories for items that come without a UNSPSC code: Amazon's data export names the
// department an item was sold in ("Books", "Grocery"), and a small table turns the common
// departments into the default category names.

#include <optional>
#include <string_view>

namespace brellow {

// The default category name for a department, compared without case; none for a
// department the table does not know (the item then gets the default category).
std::optional<std::string_view> category_for_department(std::string_view department);

}  // namespace brellow
