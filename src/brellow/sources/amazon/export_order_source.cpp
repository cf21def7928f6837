#include "brellow/sources/amazon/export_order_source.h"

#include <fmt/format.h>

#include <stdexcept>
#include <utility>

#include "brellow/build_settings.h"
#include "brellow/engine/amazon/export_conversion.h"
#include "brellow/engine/base/logging.h"
#include "brellow/engine/tagging/update_options.h"
#include "brellow/sources/amazon/amazon_export_archive.h"

namespace brellow {
namespace {

std::string rows(int count) {
  return fmt::format("{} row{}", count, count == 1 ? "" : "s");
}

std::string currency_name(const std::string& code) {
  return code == "USD" ? "the dollar" : code;
}

void log_skipped(const ExportSkips& skipped, const std::string& amazon_domains,
                 const std::string& currency) {
  const auto log = get_logger(ORDER_HISTORY_LOG);
  if (skipped.cancelled > 0) {
    log->info("Amazon data export: {} of cancelled orders left out", rows(skipped.cancelled));
  }
  if (skipped.other_currency > 0) {
    log->info("Amazon data export: {} in another currency than {} skipped",
              rows(skipped.other_currency), currency_name(currency));
  }
  if (skipped.other_website > 0) {
    log->info("Amazon data export: {} of storefronts not in --amazon_domains ({}) skipped",
              rows(skipped.other_website), amazon_domains);
  }
  if (skipped.refunds_not_completed > 0) {
    log->info("Amazon data export: {} of refunds not completed left out",
              rows(skipped.refunds_not_completed));
  }
  if (skipped.repeated_rows > 0) {
    log->info("Amazon data export: {} repeated in another part of the export counted once",
              rows(skipped.repeated_rows));
  }
  if (skipped.repeated_refunds > 0) {
    log->info(
        "Amazon data export: {} repeating a refund (same order, date and amount) counted "
        "once",
        rows(skipped.repeated_refunds));
  }
}

}  // namespace

ExportOrderSource::ExportOrderSource(std::filesystem::path path, std::string amazon_domains)
    : path_(std::move(path)), amazon_domains_(std::move(amazon_domains)) {}

std::string ExportOrderSource::unmet_requirement() const {
  if (!path_.empty()) return {};
  return "Choose the Amazon data export to read: the zip file or its folder (--amazon_export).";
}

AmazonHistory ExportOrderSource::read(const RunProgress& progress) {
  const auto log = get_logger(ORDER_HISTORY_LOG);
  std::vector<ExportFile> files;
  {
    ProgressStep step(progress.indeterminate, "Reading Amazon data export");
    files = read_export_archive(path_);
  }
  ProgressStep step(progress.determinate, "Parsing Amazon data export", 2);
  const ExportRows rows = read_export(
      files, {amazon_domains_, currency_, amazon_domains_ == DEFAULT_AMAZON_DOMAINS});
  files.clear();
  step.next();
  ExportConversion converted = convert_export_rows(rows, build_settings::kAmazonWebsiteName);
  step.next();
  for (const std::string& note : rows.notes) log->info("Amazon data export: {}", note);
  for (const std::string& warning : converted.warnings) log->warn(warning);
  log_skipped(rows.skipped, amazon_domains_, rows.currency);
  converted.history.skipped_rows =
      SkippedSourceRows{rows.skipped.other_currency, rows.skipped.other_website};
  return std::move(converted.history);
}

void ExportOrderSource::want_currency(const std::optional<std::string>& code) {
  currency_ = code;
}

std::string ExportOrderSource::orders_origin() const {
  return path_.string();
}

std::string ExportOrderSource::items_origin() const {
  return path_.string();
}

}  // namespace brellow
