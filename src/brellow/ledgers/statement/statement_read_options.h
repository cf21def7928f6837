#pragma once

// What the person may tell the readers about a statement whose shape does not say it.

#include <optional>
#include <string>
#include <string_view>

namespace brellow {

enum class PurchaseSign { kUnknown, kNegative, kPositive };

struct StatementReadOptions {
  // "date=Transaction Date,amount=Amount,..." for a CSV statement; empty: from its header.
  std::string columns;
  // "DD/MM/YYYY" and the like; empty: the usual US and ISO forms.
  std::string date_format;
  PurchaseSign purchase_sign = PurchaseSign::kUnknown;
};

// "negative" or "positive" as --statement_sign takes them; anything else is unknown.
inline PurchaseSign parse_purchase_sign(std::string_view option) {
  if (option == "negative") return PurchaseSign::kNegative;
  if (option == "positive") return PurchaseSign::kPositive;
  return PurchaseSign::kUnknown;
}

}  // namespace brellow
