#pragma once

// One Amazon.de order (EUR 43.72, shipped 2024-03-18) as the data export writes it: VAT in
// its own column, the shelf price their sum. The rows' currency is the test's to choose,
// so the same order can be offered in euros and in dollars.

#include <optional>
#include <string>

#include "brellow/engine/amazon/export_conversion.h"
#include "brellow/engine/amazon/export_reader.h"
#include "brellow/engine/amazon/order_source.h"
#include "brellow/engine/tagging/update_options.h"

namespace brellow::test_support {

class GermanExportSource final : public OrderSource {
 public:
  explicit GermanExportSource(std::string currency) : currency_(std::move(currency)) {}

  AmazonHistory read(const RunProgress&) override {
    const std::string rows =
        "Order ID,Order Date,Ship Date,Carrier Name & Tracking Number,Currency,Website,Order "
        "Status,Product Name,Original Quantity,Unit Price,Unit Price Tax,Shipping Charge,Total "
        "Discounts,Total Amount,Payment Method Type\n"
        "303-1491475-9993911,2024-03-16T09:00:00Z,2024-03-18T10:00:00Z,DP(JJD1)," +
        currency_ + ",Amazon.de,Closed,Dampfgaraufsatz,1,36.74,6.98,0,0,43.72,Visa - 0027\n";
    ExportReadOptions options{std::string(DEFAULT_AMAZON_DOMAINS), wanted_};
    return convert_export_rows(
               read_export({{"Your Orders/Your Amazon Orders/Order History.csv", rows}}, options),
               "Amazon.com")
        .history;
  }
  void want_currency(const std::optional<std::string>& code) override { wanted_ = code; }
  std::string orders_origin() const override { return "export"; }
  std::string items_origin() const override { return "export"; }

 private:
  std::string currency_;
  std::optional<std::string> wanted_;
};

}  // namespace brellow::test_support
