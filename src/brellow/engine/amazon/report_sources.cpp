#include "brellow/engine/amazon/report_sources.h"

#include <utility>

#include "brellow/engine/amazon/amazon_report.h"
#include "brellow/engine/program/args.h"

namespace brellow {

ReportRequest report_request_from(const RunSettings& settings) {
  ReportRequest request;
  request.download_directory = settings.report_download_location;
  request.start_date = settings.order_history_start_date;
  request.end_date = settings.order_history_end_date;
  request.email = settings.amazon_email.value_or("");
  request.password = settings.amazon_password.value_or("");
  if (settings.session_path) request.session_path = *settings.session_path;
  request.headless = settings.headless;
  return request;
}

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
  fetched_ = fetcher_.fetch(request_, progress.indeterminate);
  return read_reports(fetched_->orders, fetched_->items, fetched_->refunds, progress.determinate);
}

std::string FetchedReportsSource::orders_origin() const {
  return fetched_ ? fetched_->orders.path : std::string();
}

std::string FetchedReportsSource::items_origin() const {
  return fetched_ ? fetched_->items.path : std::string();
}

std::unique_ptr<OrderSource> choose_report_source(const RunSettings& settings,
                                                  ReportFetcher& fetcher) {
  if (settings.reads_local_reports()) {
    return std::make_unique<ReportFilesSource>(*settings.orders_csv, *settings.items_csv,
                                               settings.refunds_csv);
  }
  return std::make_unique<FetchedReportsSource>(fetcher, report_request_from(settings));
}

}  // namespace brellow
