#pragma once

// The first two order sources: report files the person chose, and reports fetched for the
// run's account and dates. Both read the same three reports into records.

#include <memory>
#include <optional>
#include <string>

#include "brellow/engine/amazon/order_source.h"
#include "brellow/engine/amazon/report_fetcher.h"
#include "brellow/engine/amazon/report_stream.h"

namespace brellow {

// Reads the Orders, Items and (when given) Refunds reports, in that order.
AmazonHistory read_reports(const ReportStream& orders, const ReportStream& items,
                           const std::optional<ReportStream>& refunds,
                           const ProgressFactory& progress);

class ReportFilesSource final : public OrderSource {
 public:
  ReportFilesSource(ReportStream orders, ReportStream items, std::optional<ReportStream> refunds);

  AmazonHistory read(const RunProgress& progress) override;
  std::string orders_origin() const override { return orders_.path; }
  std::string items_origin() const override { return items_.path; }

 private:
  ReportStream orders_;
  ReportStream items_;
  std::optional<ReportStream> refunds_;
};

// All three reports, so that the refunds cover the same account and dates as the rest.
class FetchedReportsSource final : public OrderSource {
 public:
  FetchedReportsSource(ReportFetcher& fetcher, ReportRequest request);

  std::string unmet_requirement() const override;
  AmazonHistory read(const RunProgress& progress) override;
  std::string orders_origin() const override;
  std::string items_origin() const override;
  std::optional<Date> requested_start_date() const override { return request_.start_date; }

 private:
  ReportFetcher& fetcher_;
  ReportRequest request_;
  std::optional<OrderHistoryReports> fetched_;
};

}  // namespace brellow
