#pragma once

// The tagging run's view of fetching the order-history reports: the three reports for the
// run's account and dates, downloaded or reused, as open report streams.

#include "brellow/engine/program/args.h"
#include "brellow/engine/base/progress.h"
#include "brellow/engine/amazon/report_stream.h"

namespace brellow {

struct OrderHistoryReports {
  ReportStream items;
  ReportStream orders;
  ReportStream refunds;
};

class ReportFetcher {
 public:
  virtual ~ReportFetcher() = default;
  // Reads report_download_location, order_history_start_date, order_history_end_date,
  // amazon_email, amazon_password, session_path and headless.
  virtual OrderHistoryReports fetch(const RunSettings& settings,
                                    const ProgressFactory& progress_factory) = 0;
};

}  // namespace brellow
