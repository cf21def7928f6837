#pragma once

// What a tagging run needs from the outside world, kept narrow so that the engine stays
// free of browsers and networks: the services layer implements these (the report fetcher
// is in report_fetcher.h), tests fake them.

#include <nlohmann/json.hpp>
#include <vector>

#include "brellow/engine/base/calendar.h"
#include "brellow/engine/ledger/category_map.h"
#include "brellow/engine/amazon/report_fetcher.h"

namespace brellow {

// The finance service's data, as the service delivers it.
class MintDataSource {
 public:
  virtual ~MintDataSource() = default;
  virtual CategoryMap get_categories() = 0;
  // The service's transaction objects dated on or after start_date.
  virtual std::vector<nlohmann::json> get_transactions(const Date& start_date) = 0;
};

}  // namespace brellow
