#pragma once

// What tests of brellow-cli against the fake services share: the variable that points the
// test build of the program at them, and the service's category list.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "brellow/engine/ledger/category.h"
#include "brellow/platform/endpoints.h"

namespace brellow::test_support {

// "BRELLOW_TEST_ENDPOINTS=..." for the finance service and the storefront, with short
// waits (nothing here is about timing); a low-speed limit (seconds) replaces the program's
// default when given.
inline std::string endpoints_variable(const vaskel::Endpoints& mint,
                                      const vaskel::Endpoints& storefront,
                                      std::optional<int> low_speed_time_s = std::nullopt) {
  nlohmann::json endpoints = {{"mint_root_url", mint.mint_root_url},
                              {"mint_home_url", mint.mint_home_url},
                              {"amazon_root_url", storefront.amazon_root_url},
                              {"amazon_website_name", storefront.amazon_website_name},
                              {"chrome_driver_base_url", mint.chrome_driver_base_url},
                              {"short_waits", true}};
  if (low_speed_time_s) endpoints["http_low_speed_time_s"] = *low_speed_time_s;
  return "BRELLOW_TEST_ENDPOINTS=" + endpoints.dump();
}

// The default category map as the service lists it.
inline nlohmann::json mint_categories() {
  nlohmann::json categories = nlohmann::json::array();
  for (const auto& [name, id] : DEFAULT_CATEGORIES_TO_IDS.entries()) {
    categories.push_back({{"id", id}, {"name", name}});
  }
  return categories;
}

}  // namespace brellow::test_support
