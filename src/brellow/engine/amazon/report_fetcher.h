#pragma once

// Fetching the order-history reports: the three reports for an account and dates,
// downloaded or reused, as open report streams.

#include <filesystem>
#include <optional>
#include <string>

#include "brellow/engine/amazon/report_stream.h"
#include "brellow/engine/base/calendar.h"
#include "brellow/engine/base/progress.h"

namespace brellow {

struct OrderHistoryReports {
  ReportStream items;
  ReportStream orders;
  ReportStream refunds;
};

// What a fetch needs, taken from the run settings in one place.
struct ReportRequest {
  std::filesystem::path download_directory;
  Date start_date;
  Date end_date;
  std::string email;
  std::string password;  // typed into the browser only; never logged or written
  std::optional<std::filesystem::path> session_path;  // none: a temporary profile
  bool headless = false;
};

class ReportFetcher {
 public:
  virtual ~ReportFetcher() = default;
  virtual OrderHistoryReports fetch(const ReportRequest& request,
                                    const ProgressFactory& progress_factory) = 0;
};

}  // namespace brellow
