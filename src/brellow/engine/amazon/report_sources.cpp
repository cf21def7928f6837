/*
 * Turns the Orders, Items and optional Refunds reports into one AmazonHistory, either from streams
 * already opened or from reports a fetcher downloads first. Both sources end in read_reports,
 * which parses Orders, then Items, then Refunds when present. The fetched source keeps the fetch
 * result, so its origins can name the downloaded paths once read has run.
 */
#include "brellow/engine/amazon/report_sources.h"

#include <utility>

#include "brellow/engine/amazon/amazon_report.h"

namespace brellow {

AmazonHistory read_reports(const ReportStream& orders, const ReportStream& items,
                           const std::optional<ReportStream>& refunds,
                           const ProgressFactory& progress) {
  AmazonHistory history;
  history.orders = parse_orders_csv(orders, progress);
  history.items = parse_items_csv(items, progress);
  if (refunds) history.refunds = parse_refunds_csv(*refunds, progress);
  return history;
}

ReportFilesSource::ReportFilesSource(ReportStream orders, ReportStream items,
                                     std::optional<ReportStream> refunds)
    : orders_(std::move(orders)), items_(std::move(items)), refunds_(std::move(refunds)) {}

AmazonHistory ReportFilesSource::read(const RunProgress& progress) {
  return read_reports(orders_, items_, refunds_, progress.determinate);
}

FetchedReportsSource::FetchedReportsSource(ReportFetcher& fetcher, ReportRequest request)
    : fetcher_(fetcher), request_(std::move(request)) {}

std::string FetchedReportsSource::unmet_requirement() const {
  if (request_.email.empty() || request_.password.empty()) {
    return "Amazon email or password is empty. Please try again";
  }
  return {};
}

AmazonHistory FetchedReportsSource::read(const RunProgress& progress) {
  // The download reports to the indeterminate progress and parsing to the determinate one.
  // fetched_ is stored before parsing starts, so the origins still name the downloaded files if
  // parsing throws.
  fetched_ = fetcher_.fetch(request_, progress.indeterminate);
  return read_reports(fetched_->orders, fetched_->items, fetched_->refunds, progress.determinate);
}

// Empty until read has fetched the reports.
std::string FetchedReportsSource::orders_origin() const {
  return fetched_ ? fetched_->orders.path : std::string();
}

std::string FetchedReportsSource::items_origin() const {
  return fetched_ ? fetched_->items.path : std::string();
}

}  // namespace brellow
