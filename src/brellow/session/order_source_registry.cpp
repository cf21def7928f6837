/*
 * Builds the run's Amazon order source from RunSettings in a fixed order of preference: a data
 * export when one is set, then the local report files, then reports fetched through a browser or
 * through a given fetcher. Export labels left empty are filled from the file or folder name.
 * report_request_from gathers the fetch options that both fetching paths share.
 */
#include "brellow/session/order_source_registry.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "brellow/engine/amazon/report_sources.h"
#include "brellow/sources/amazon/browser_reports_source.h"
#include "brellow/sources/amazon/export_order_source.h"

namespace brellow {
// A path ending in a separator has no filename, so its last folder is used instead; stem() then
// drops the extension. Both "robin.zip" and "robin/" give "robin".
std::string default_export_label(const std::filesystem::path& path) {
  const std::filesystem::path name =
      path.has_filename() ? path.filename() : path.parent_path().filename();
  return name.stem().string();
}

std::unique_ptr<OrderSource> make_order_source(const RunSettings& settings,
                                               const SessionHooks& hooks) {
  // The export check comes first, so an export wins even when report files are also set.
  if (settings.reads_amazon_export()) return make_export_order_source(settings);
  if (settings.reads_local_reports()) {
    return std::make_unique<ReportFilesSource>(*settings.orders_csv, *settings.items_csv,
                                               settings.refunds_csv);
  }
  return std::make_unique<BrowserReportsSource>(report_request_from(settings), hooks);
}

std::unique_ptr<OrderSource> make_export_order_source(const RunSettings& settings) {
  if (!settings.amazon_export) {
    throw std::logic_error("make_export_order_source needs --amazon_export");
  }
  // The --amazon_export one comes first and the others follow in their given order. Only empty
  // labels are replaced.
  std::vector<AmazonExportChoice> exports = {
      {settings.amazon_export_label, *settings.amazon_export}};
  exports.insert(exports.end(), settings.more_amazon_exports.begin(),
                 settings.more_amazon_exports.end());
  for (AmazonExportChoice& choice : exports) {
    if (choice.label.empty()) choice.label = default_export_label(choice.path);
  }
  return std::make_unique<ExportOrderSource>(std::move(exports), settings.amazon_domains);
}

std::unique_ptr<OrderSource> choose_report_source(const RunSettings& settings,
                                                  ReportFetcher& fetcher) {
  if (settings.reads_local_reports()) {
    return std::make_unique<ReportFilesSource>(*settings.orders_csv, *settings.items_csv,
                                               settings.refunds_csv);
  }
  return std::make_unique<FetchedReportsSource>(fetcher, report_request_from(settings));
}

ReportRequest report_request_from(const RunSettings& settings) {
  ReportRequest request;
  request.download_directory = settings.report_download_location;
  request.start_date = settings.order_history_start_date;
  request.end_date = settings.order_history_end_date;
  // An absent email or password becomes an empty string, and the fetch asks for it when it is
  // empty.
  request.email = settings.amazon_email.value_or("");
  request.password = settings.amazon_password.value_or("");
  if (settings.session_path) request.session_path = *settings.session_path;
  request.headless = settings.headless;
  return request;
}

}  // namespace brellow
