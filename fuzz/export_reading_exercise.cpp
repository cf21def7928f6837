/*
 * Turns fuzz bytes into up to four export files, reads them as one export and converts the rows
 * into order, item and refund records. files_of decodes two steering bytes into paths and an
 * optional header. read_export and convert_export_rows do the reading and converting, and
 * check_amounts aborts when a record breaks an invariant. The time zone is set to UTC once per
 * process before the first read, so date handling does not vary by machine. Format and
 * currency-choice errors are expected outcomes; any other exception escapes to the fuzzer.
 */
#include "export_reading_exercise.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "brellow/engine/amazon/export_conversion.h"
#include "brellow/engine/amazon/report_errors.h"

namespace brellow {
namespace {

// Two order histories (parts of one export), refunds, and in each group of four the
// files of one layout.
constexpr std::array<std::string_view, 8> PATHS = {
    "Your Orders Part 1/Your Amazon Orders/Order History.csv",
    "Your Orders Part 2/Your Amazon Orders/Order History.csv",
    "Your Orders/Your Returns & Refunds/Refund Details.csv",
    "Your Orders/Your Amazon Orders/Digital Content Orders.csv",
    "Retail.OrderHistory.1/Retail.OrderHistory.1.csv",
    "Retail.OrdersReturned.Payments.1/Retail.OrdersReturned.Payments.1.csv",
    "Retail.CustomerReturns.1.1/Retail.CustomerReturns.1.1.csv",
    "Digital-Ordering.1/Digital Orders.csv",
};

// Put in front of the first file when bit 0 of the second byte is set, so inputs get past header
// recognition into row parsing.
constexpr std::string_view ORDER_HISTORY_HEADER =
    "ASIN,\"Carrier Name & Tracking Number\",Currency,Department,\"Order Date\",\"Order ID\","
    "\"Order Status\",\"Original Quantity\",\"Payment Method Type\",\"Product Name\",\"Ship "
    "Date\",\"Shipping Charge\",\"Total Amount\",\"Total Discounts\",\"Unit Price\",\"Unit Price "
    "Tax\",Website\n";

void check(bool holds, const char* invariant) {
  if (holds) return;
  std::fprintf(stderr, "broken invariant: %s\n", invariant);
  std::abort();
}

void check_amounts(const AmazonHistory& history) {
  for (const auto& order : history.orders) {
    for (const double amount : {order->subtotal, order->tax_charged, order->shipping_charge,
                                order->total_promotions, order->total_charged}) {
      check(std::isfinite(amount), "shipment amounts are finite");
    }
  }
  for (const auto& item : history.items) {
    check(std::isfinite(item->item_total) && std::isfinite(item->purchase_price_per_unit),
          "item amounts are finite");
    // Compared exactly, with no tolerance, so the total must be computed from these two fields.
    check(item->item_total == item->item_subtotal + item->item_subtotal_tax,
          "an item's total is its subtotal plus its tax");
  }
  for (const auto& refund : history.refunds) {
    check(std::isfinite(refund->total_refund_amount), "refund amounts are finite");
    check(!refund->title.empty(), "a refund has a title");
  }
}

std::vector<ExportFile> files_of(std::string_view data) {
  // An empty input leaves the selector at 0, which picks the first path of each group for every
  // file.
  const auto selector = static_cast<unsigned char>(data.empty() ? 0 : data[0]);
  const bool with_header = data.size() > 1 && (static_cast<unsigned char>(data[1]) & 1) != 0;
  data.remove_prefix(std::min<std::size_t>(data.size(), 2));
  std::vector<ExportFile> files;
  for (int n = 0; n < 4; ++n) {
    // find gives npos when no NUL is left, and min turns that into the end of the data.
    const std::size_t end = std::min(data.find('\0'), data.size());
    // Files 0 and 1 take their path from the first four entries, files 2 and 3 from the last four;
    // selector 0xE4 gives paths 0, 1, 6 and 7.
    ExportFile file{std::string(PATHS[((selector >> (2 * n)) & 3) | (n >= 2 ? 4 : 0)]),
                    std::string(data.substr(0, end))};
    if (n == 0 && with_header) file.contents.insert(0, ORDER_HISTORY_HEADER);
    files.push_back(std::move(file));
    // Stops after a piece with no NUL behind it, so an empty input still yields one empty file;
    // text after a fourth NUL is dropped.
    if (end == data.size()) break;
    data.remove_prefix(end + 1);
  }
  return files;
}

}  // namespace

void exercise_export_reading(std::string_view data) {
  // The lambda runs once per process, setting TZ and calling tzset before the first read.
  static const bool utc = [] {
    setenv("TZ", "UTC", 1);
    tzset();
    return true;
  }();
  (void)utc;
  try {
    const ExportRows rows = read_export(files_of(data), {"amazon.com,amazon.ca"});
    check_amounts(convert_export_rows(rows, "Amazon.com").history);
  } catch (const ReportFormatError&) {
    // Input that is not an export is said to be so; nothing else may escape.
  } catch (const CurrencyChoiceError&) {
    // Nor are rows in several currencies, or in one brellow does not know.
  }
}

}  // namespace brellow
