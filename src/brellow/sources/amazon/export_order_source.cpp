/*
 * Reads one or more Amazon data exports and merges them into one AmazonHistory. Each export is
 * read from disk, parsed into rows for the chosen storefronts and currency, and converted into
 * engine records. The skipped-row counts are logged and partly carried on. The currency asked for
 * through want_currency, or else the first export's currency, is applied to the rest.
 */
#include "brellow/sources/amazon/export_order_source.h"

#include <fmt/format.h>

#include <stdexcept>
#include <utility>

#include "brellow/build_settings.h"
#include "brellow/engine/amazon/account_histories.h"
#include "brellow/engine/amazon/export_conversion.h"
#include "brellow/engine/base/logging.h"
#include "brellow/engine/tagging/update_options.h"
#include "brellow/sources/amazon/amazon_export_archive.h"

namespace brellow {
namespace {

std::string rows(int count) {
  // Example: 1 gives "1 row" and 3 gives "3 rows".
  return fmt::format("{} row{}", count, count == 1 ? "" : "s");
}

std::string currency_name(const std::string& code) {
  // Only "USD" gets a name; other codes are printed as they are.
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

ExportOrderSource::ExportOrderSource(std::vector<AmazonExportChoice> exports,
                                     std::string amazon_domains)
    : exports_(std::move(exports)), amazon_domains_(std::move(amazon_domains)) {}

std::string ExportOrderSource::unmet_requirement() const {
  // Met as soon as the first export has a path; later ones are not checked here.
  if (!exports_.empty() && !exports_.front().path.empty()) return {};
  return "Choose the Amazon data export to read: the zip file or its folder (--amazon_export).";
}

AmazonHistory ExportOrderSource::read(const RunProgress& progress) {
  std::vector<AccountHistory> histories;
  // Starts from the currency asked for, if any, so the first export reads with it or with none.
  std::optional<std::string> wanted = currency_;
  for (const AmazonExportChoice& choice : exports_) {
    histories.push_back({choice.label, read_one(choice.path, progress, wanted)});
    // The others' rows in another currency are skipped and counted, as in one export.
    wanted = histories.front().history.currency;
  }
  std::vector<std::string> warnings;
  // Warnings from combining the accounts are collected and then logged at warning level.
  AmazonHistory combined = combine_account_histories(std::move(histories), warnings);
  for (const std::string& warning : warnings) get_logger(ORDER_HISTORY_LOG)->warn(warning);
  return combined;
}

AmazonHistory ExportOrderSource::read_one(const std::filesystem::path& path,
                                          const RunProgress& progress,
                                          const std::optional<std::string>& currency) {
  const auto log = get_logger(ORDER_HISTORY_LOG);
  std::vector<ExportFile> files;
  {
    // Reading the archive has no known length, so it is an indeterminate step. Parsing and
    // converting are the two counted steps.
    ProgressStep step(progress.indeterminate, "Reading Amazon data export");
    files = read_export_archive(path);
  }
  ProgressStep step(progress.determinate, "Parsing Amazon data export", 2);
  const ExportRows rows =
      read_export(files, {amazon_domains_, currency, amazon_domains_ == DEFAULT_AMAZON_DOMAINS});
  // The raw files are released before conversion, so they and the rows do not stay in memory
  // together.
  files.clear();
  step.next();
  ExportConversion converted = convert_export_rows(rows, build_settings::kAmazonWebsiteName);
  step.next();
  for (const std::string& note : rows.notes) log->info("Amazon data export: {}", note);
  for (const std::string& warning : converted.warnings) log->warn(warning);
  log_skipped(rows.skipped, amazon_domains_, rows.currency);
  // Only the other-currency and other-website counts travel with the history; the rest are only
  // logged.
  converted.history.skipped_rows =
      SkippedSourceRows{rows.skipped.other_currency, rows.skipped.other_website};
  return std::move(converted.history);
}

void ExportOrderSource::want_currency(const std::optional<std::string>& code) {
  currency_ = code;
}

std::string ExportOrderSource::orders_origin() const {
  std::string paths;
  for (const AmazonExportChoice& choice : exports_) {
    // Example: the exports "a.zip" and "b" give "a.zip, b".
    paths += (paths.empty() ? "" : ", ") + choice.path.string();
  }
  return paths;
}

std::string ExportOrderSource::items_origin() const {
  return orders_origin();
}

}  // namespace brellow
