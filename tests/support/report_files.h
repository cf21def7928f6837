#pragma once

// Order-history report files with Amazon's real headers, for tests that read whole
// reports. A row names only the columns that matter; the others stay empty.

#include <map>
#include <string>
#include <vector>

namespace brellow::test_support {

using ReportRow = std::map<std::string, std::string>;

inline const std::vector<std::string> ITEMS_COLUMNS = {"Order Date",
                                                       "Order ID",
                                                       "Title",
                                                       "Category",
                                                       "ASIN/ISBN",
                                                       "UNSPSC Code",
                                                       "Website",
                                                       "Release Date",
                                                       "Condition",
                                                       "Seller",
                                                       "Seller Credentials",
                                                       "List Price Per Unit",
                                                       "Purchase Price Per Unit",
                                                       "Quantity",
                                                       "Payment Instrument Type",
                                                       "Purchase Order Number",
                                                       "PO Line Number",
                                                       "Ordering Customer Email",
                                                       "Shipment Date",
                                                       "Shipping Address Name",
                                                       "Shipping Address Street 1",
                                                       "Shipping Address Street 2",
                                                       "Shipping Address City",
                                                       "Shipping Address State",
                                                       "Shipping Address Zip",
                                                       "Order Status",
                                                       "Carrier Name & Tracking Number",
                                                       "Item Subtotal",
                                                       "Item Subtotal Tax",
                                                       "Item Total",
                                                       "Tax Exemption Applied",
                                                       "Tax Exemption Type",
                                                       "Exemption Opt-Out",
                                                       "Buyer Name",
                                                       "Currency",
                                                       "Group Name"};

inline const std::vector<std::string> ORDERS_COLUMNS = {"Order Date",
                                                        "Order ID",
                                                        "Payment Instrument Type",
                                                        "Website",
                                                        "Purchase Order Number",
                                                        "Ordering Customer Email",
                                                        "Shipment Date",
                                                        "Shipping Address Name",
                                                        "Shipping Address Street 1",
                                                        "Shipping Address Street 2",
                                                        "Shipping Address City",
                                                        "Shipping Address State",
                                                        "Shipping Address Zip",
                                                        "Order Status",
                                                        "Carrier Name & Tracking Number",
                                                        "Subtotal",
                                                        "Shipping Charge",
                                                        "Tax Before Promotions",
                                                        "Total Promotions",
                                                        "Tax Charged",
                                                        "Total Charged",
                                                        "Buyer Name",
                                                        "Group Name"};

inline const std::vector<std::string> REFUNDS_COLUMNS = {"Order ID",
                                                         "Order Date",
                                                         "Title",
                                                         "Category",
                                                         "ASIN/ISBN",
                                                         "Website",
                                                         "Purchase Order Number",
                                                         "Refund Date",
                                                         "Refund Condition",
                                                         "Refund Amount",
                                                         "Refund Tax Amount",
                                                         "Tax Exemption Applied",
                                                         "Refund Reason",
                                                         "Quantity",
                                                         "Seller",
                                                         "Seller Credentials",
                                                         "Buyer Name",
                                                         "Group Name"};

inline std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

inline std::string report_text(const std::vector<std::string>& columns,
                               const std::vector<ReportRow>& rows) {
  std::string text;
  const auto add_line = [&text, &columns](const auto& field_of) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) text += ',';
      text += csv_field(field_of(columns[i]));
    }
    text += "\r\n";
  };
  add_line([](const std::string& column) { return column; });
  for (const auto& row : rows) {
    add_line([&row](const std::string& column) {
      const auto found = row.find(column);
      return found == row.end() ? std::string() : found->second;
    });
  }
  return text;
}

}  // namespace brellow::test_support
