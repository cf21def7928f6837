#pragma once

// What a tagging run needs from the outside world, kept narrow so that the engine stays
// free of browsers and networks: the services layer implements these, tests fake them.

#include <nlohmann/json.hpp>
#include <vector>

#include "brellow/engine/calendar.h"
#include "brellow/engine/category_map.h"
#include "brellow/engine/progress.h"
#include "brellow/engine/report_stream.h"

namespace brellow {

struct RunSettings;

// The finance service's data, as the service delivers it.
class MintDataSource {
 public:
  virtual ~MintDataSource() = default;
  virtual CategoryMap get_categories() = 0;
  // The service's transaction objects dated on or after start_date.
  virtual std::vector<nlohmann::json> get_transactions(const Date& start_date) = 0;
};

struct OrderHistoryReports {
  ReportStream items;
  ReportStream orders;
  ReportStream refunds;
};

// Obtains the three order-history reports for the settings' account and date range.
class ReportFetcher {
 public:
  virtual ~ReportFetcher() = default;
  virtual OrderHistoryReports fetch_order_history(const RunSettings& settings,
                                                  const ProgressFactory& progress_factory) = 0;
};

}  // namespace brellow
