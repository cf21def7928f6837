#pragma once

// The columns of Amazon's three order-history reports, in the order the reports have them.
// The reader finds columns by name; these lists say what real reports look like, for
// checking a download and for writing reports in tests, benchmarks and fuzzers.

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace brellow::report_columns {

// clang-format off
inline constexpr std::array<std::string_view, 36> ITEMS_COLUMNS = {
    "Order Date", "Order ID", "Title", "Category", "ASIN/ISBN", "UNSPSC Code", "Website",
    "Release Date", "Condition", "Seller", "Seller Credentials", "List Price Per Unit",
    "Purchase Price Per Unit", "Quantity", "Payment Instrument Type", "Purchase Order Number",
    "PO Line Number", "Ordering Customer Email", "Shipment Date", "Shipping Address Name",
    "Shipping Address Street 1", "Shipping Address Street 2", "Shipping Address City",
    "Shipping Address State", "Shipping Address Zip", "Order Status",
    "Carrier Name & Tracking Number", "Item Subtotal", "Item Subtotal Tax", "Item Total",
    "Tax Exemption Applied", "Tax Exemption Type", "Exemption Opt-Out", "Buyer Name", "Currency",
    "Group Name"};

inline constexpr std::array<std::string_view, 23> ORDERS_COLUMNS = {
    "Order Date", "Order ID", "Payment Instrument Type", "Website", "Purchase Order Number",
    "Ordering Customer Email", "Shipment Date", "Shipping Address Name",
    "Shipping Address Street 1", "Shipping Address Street 2", "Shipping Address City",
    "Shipping Address State", "Shipping Address Zip", "Order Status",
    "Carrier Name & Tracking Number", "Subtotal", "Shipping Charge", "Tax Before Promotions",
    "Total Promotions", "Tax Charged", "Total Charged", "Buyer Name", "Group Name"};

inline constexpr std::array<std::string_view, 18> REFUNDS_COLUMNS = {
    "Order ID", "Order Date", "Title", "Category", "ASIN/ISBN", "Website", "Purchase Order Number",
    "Refund Date", "Refund Condition", "Refund Amount", "Refund Tax Amount",
    "Tax Exemption Applied", "Refund Reason", "Quantity", "Seller", "Seller Credentials",
    "Buyer Name", "Group Name"};
// clang-format on

// The header line of a report with these columns.
inline std::string header_line(std::span<const std::string_view> columns,
                               std::string_view line_end = "\r\n") {
  std::string line;
  for (const std::string_view column : columns) {
    if (!line.empty()) line += ',';
    line += column;
  }
  return line += line_end;
}

}  // namespace brellow::report_columns
