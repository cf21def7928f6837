#pragma once

// What the person may tell the readers about a statement whose shape does not say it.

#include <optional>
#include <string>

namespace brellow {

enum class PurchaseSign { kUnknown, kNegative, kPositive };

struct StatementReadOptions {
  // "date=Transaction Date,amount=Amount,..." for a CSV statement; empty: from its header.
  std::string columns;
  // "DD/MM/YYYY" and the like; empty: the usual US and ISO forms.
  std::string date_format;
  PurchaseSign purchase_sign = PurchaseSign::kUnknown;
};

}  // namespace brellow
