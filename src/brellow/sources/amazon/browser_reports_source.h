#pragma once

// The three reports fetched from Amazon through the browser, as the run's order source.
// The sign-in questions go through the session's hooks.

#include "brellow/engine/amazon/order_source.h"
#include "brellow/engine/amazon/report_sources.h"
#include "brellow/engine/base/session_hooks.h"
#include "brellow/sources/amazon/order_history.h"

namespace brellow {

class BrowserReportsSource final : public OrderSource {
 public:
  BrowserReportsSource(ReportRequest request, const SessionHooks& hooks);

  std::string unmet_requirement() const override { return source_.unmet_requirement(); }
  AmazonHistory read(const RunProgress& progress) override { return source_.read(progress); }
  std::string orders_origin() const override { return source_.orders_origin(); }
  std::string items_origin() const override { return source_.items_origin(); }
  std::optional<Date> requested_start_date() const override {
    return source_.requested_start_date();
  }
  void close() override { source_.close(); }

 private:
  BrowserReportFetcher fetcher_;
  FetchedReportsSource source_;
};

}  // namespace brellow
