#pragma once

// Where a run's Amazon history comes from, chosen from the settings: the data export when
// one is given, else the report files when Items and Orders are both chosen, else the
// reports fetched through the browser.

#include <filesystem>
#include <memory>
#include <string>

#include "brellow/engine/amazon/order_source.h"
#include "brellow/engine/amazon/report_fetcher.h"
#include "brellow/engine/base/session_hooks.h"
#include "brellow/session/args.h"

namespace brellow {

std::unique_ptr<OrderSource> make_order_source(const RunSettings& settings,
                                               const SessionHooks& hooks);

// The label of an export given without one: "robin" for robin.zip and for a folder robin/.
std::string default_export_label(const std::filesystem::path& path);

// The data export of --amazon_export (a logic error without one).
std::unique_ptr<OrderSource> make_export_order_source(const RunSettings& settings);
// The report files or, without both, the reports the fetcher brings.
std::unique_ptr<OrderSource> choose_report_source(const RunSettings& settings,
                                                  ReportFetcher& fetcher);
// The account, dates, download folder and browser options of a fetch.
ReportRequest report_request_from(const RunSettings& settings);

}  // namespace brellow
