#pragma once

// Reading Amazon's order-history reports (Items, Orders and Shipments, Refunds) into
// records. Each report is read from its stream once; its text is scanned twice: once to
// count its records, so that progress has a maximum before the first record is built,
// then once to build them one at a time.

#include <cstddef>
#include <functional>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brellow/engine/amazon/amazon.h"
#include "brellow/engine/amazon/report_cells.h"
#include "brellow/engine/amazon/report_errors.h"
#include "brellow/engine/amazon/report_stream.h"
#include "brellow/engine/base/calendar.h"
#include "brellow/engine/base/currency.h"
#include "brellow/engine/base/progress.h"

namespace brellow {

// The number of records after the header, counted on a fresh reading of the stream's path.
std::size_t num_lines_csv(const ReportStream& report);

// Whether a report of num_records records holds no data. Amazon writes a notice line
// instead of data when there is nothing to report, so a single record is data only when
// it reaches the key's column.
bool is_empty_csv(const ReportStream& report, std::size_t num_records,
                  std::string_view key = "Buyer Name");

// Builds the records of one report from input, in file order, handing each to on_record.
// path names the report in error messages.
template <typename Record>
void read_report_records(std::istream& input, const std::string& path,
                         const std::function<void(std::shared_ptr<Record>)>& on_record);

// Reads the report's stream once, counts, tests for emptiness, then builds every record
// with one progress step per record. An empty report gives no records and creates no
// progress sink.
template <typename Record>
std::vector<std::shared_ptr<Record>> parse_from_csv_common(
    const ReportStream& report, const std::string& progress_label,
    const ProgressFactory& progress_factory = no_progress_factory);

std::vector<OrderPtr> parse_orders_csv(
    const ReportStream& report, const ProgressFactory& progress_factory = no_progress_factory);
std::vector<ItemPtr> parse_items_csv(const ReportStream& report,
                                     const ProgressFactory& progress_factory = no_progress_factory);
std::vector<RefundPtr> parse_refunds_csv(
    const ReportStream& report, const ProgressFactory& progress_factory = no_progress_factory);

}  // namespace brellow
