#pragma once

// A transaction object as the finance service sends it: a plain Amazon payment, not
// pending, not split, in the Shopping category. Tests change the members they care about.

#include <nlohmann/json.hpp>

namespace brellow::test_support {

inline nlohmann::json service_transaction(long long id, const char* date, const char* amount) {
  return {{"id", id},
          {"date", date},
          {"odate", date},
          {"amount", amount},
          {"isDebit", true},
          {"isPending", false},
          {"isChild", false},
          {"merchant", "Amazon"},
          {"omerchant", "AMZN Mktp US"},
          {"mmerchant", "Amazon"},
          {"category", "Shopping"},
          {"categoryId", 2},
          {"note", ""}};
}

}  // namespace brellow::test_support
