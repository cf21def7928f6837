#pragma once

// Reading Amazon's data export ("Request Your Data", "Your Orders"): the CSV files found
// by their path suffix among the export's files, in either layout, turned into typed rows.
//
// Layouts. The current one has "Your Amazon Orders/Order History.csv" (columns sorted by
// name, with or without "Department"), "Your Amazon Orders/Digital Content Orders.csv" and
// "Your Returns & Refunds/Refund Details.csv". The older one has
// "Retail.OrderHistory.N/Retail.OrderHistory.N.csv" (N = 1, 2, ... for long histories),
// "Retail.OrdersReturned.Payments.N/...", "Retail.CustomerReturns.N.N/..." and
// "Digital-Ordering.N/Digital Orders.csv". Exports split into parts repeat files under each
// part's own top folder: a row repeated in another file of the same kind counts once.
//
// Columns are found by name. Cells: "Not Available" and "Not Applicable" are no value
// anywhere; money and dates in the forms of export_values.h. A needed column that is
// missing, or a cell that cannot be read, is a ReportFormatError naming file, line and
// column. Rows of cancelled orders are left out; rows in another currency than the run's
// or of a storefront outside the given domains are skipped and counted.
//
// The run's currency is the one asked for, else the order history's: dollars wherever it
// holds any (as brellow always read it), else its one currency. An order history in
// several currencies none of which is the dollar, or without a row in the one asked for,
// is a CurrencyChoiceError that lists the currencies with their row counts.
//
// The reader takes file contents: where they come from (a zip file, a folder) is the
// caller's business.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brellow/engine/amazon/order_source.h"
#include "brellow/engine/base/calendar.h"
#include "brellow/engine/base/currency.h"

namespace brellow {

enum class ExportFileKind {
  order_history,            // Your Amazon Orders/Order History.csv
  digital_content_orders,   // Your Amazon Orders/Digital Content Orders.csv
  refund_details,           // Your Returns & Refunds/Refund Details.csv
  retail_order_history,     // Retail.OrderHistory.N/Retail.OrderHistory.N.csv
  retail_refund_payments,   // Retail.OrdersReturned.Payments.N/...
  retail_customer_returns,  // Retail.CustomerReturns.N.N/...
  digital_orders,           // Digital-Ordering.N/Digital Orders.csv
};

// The kind of file a path inside the export is, by its last one or two parts ('/' or '\'
// between parts); none for the files the reader does not use.
std::optional<ExportFileKind> export_file_kind(std::string_view path);

// One file of the export: its path inside the export (for messages) and its bytes.
struct ExportFile {
  std::string path;
  std::string contents;
};

// Where a row came from: the file (an index into ExportRows::files) and the line on which
// it begins.
struct ExportPlace {
  std::size_t file = 0;
  std::size_t line = 0;
};

// A row of the order history: one item (ASIN) of one shipment.
struct ExportOrderRow {
  ExportPlace place;
  std::string order_id;
  Date order_date;
  std::optional<Date> ship_date;  // none before shipping
  std::string ship_moment;        // the ship date as written; empty before shipping
  std::string tracking;           // carrier and tracking text; empty before shipping
  std::string website;
  std::string payment_type;
  std::string title;
  std::string asin;
  std::string department;  // empty where the export has no such column
  int quantity = 0;
  MicroUsd unit_price = 0;
  MicroUsd unit_tax = 0;
  MicroUsd shipping = 0;
  MicroUsd discounts = 0;  // negative, as the export writes them
  std::optional<MicroUsd> total_owed;
};

// One money component of a digital order (its price, its tax, a promotion ...).
struct ExportDigitalRow {
  ExportPlace place;
  std::string order_id;
  Date order_date;
  std::string title;
  std::string asin;
  std::string website;  // empty when the file does not say
  std::string payment_type;
  MicroUsd amount = 0;  // signed
  bool is_tax = false;
};

// One refund: of the current "Refund Details", or of the older refund payments.
struct ExportRefundRow {
  ExportPlace place;
  std::string order_id;
  std::optional<Date> refund_date;
  MicroUsd amount = 0;
  int quantity = 1;
  std::string reason;
  std::string website;  // empty when the file does not say
};

// A return of the older layout: it may tell why a refund was made, never a refund itself.
struct ExportReturnRow {
  std::string order_id;
  std::optional<MicroUsd> amount;
  std::string reason;
};

// Rows left out, by reason.
struct ExportSkips {
  int other_currency = 0;
  int other_website = 0;
  int cancelled = 0;
  int refunds_not_completed = 0;
  int repeated_rows = 0;     // repeated in another part of the export
  int repeated_refunds = 0;  // the same order, refund date and amount again
};

struct ExportRows {
  std::vector<std::string> files;  // the paths of the files read, by ExportPlace::file
  std::vector<ExportOrderRow> orders;
  std::vector<ExportDigitalRow> digital;
  std::vector<ExportRefundRow> refunds;
  std::vector<ExportReturnRow> returns;
  // The website of every order id in the order history, skipped rows included: a refund
  // without a website of its own is of its order's storefront.
  std::unordered_map<std::string, std::string> website_of_order;
  ExportSkips skipped;
  std::string currency = "USD";  // the run's: the rows kept are in it
  // Order history rows (not cancelled) per currency code, before any was skipped.
  std::map<std::string, int> rows_by_currency;
  // Things the person should know that stop nothing (files of the other layout ignored).
  std::vector<std::string> notes;
};

struct ExportReadOptions {
  // The storefronts whose rows are kept: comma-separated, compared without case; a
  // leading "smile." on a row's website names the same storefront.
  std::string amazon_domains;
  // The currency to keep (an ISO code); none: chosen from the rows as said above.
  std::optional<std::string> currency{};
  // Keeps the storefronts selling in the run's currency too (the person did not name the
  // domains, and the default list cannot know every storefront).
  bool with_storefronts_of_currency = false;
};

// Reads the files the export's layout uses; files of other kinds are ignored. When files
// of both layouts are present for the same records, the current layout's are read and a
// note says so. An export without any order history file is a ReportFormatError.
ExportRows read_export(const std::vector<ExportFile>& files, const ExportReadOptions& options);

}  // namespace brellow
