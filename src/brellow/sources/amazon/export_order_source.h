#pragma once

// Amazon's data export as the run's order source: the zip file or folder of
// --amazon_export, read and converted into the engine's records.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brellow/engine/amazon/order_source.h"

namespace brellow {

// One account's export and the label its orders are shown with.
struct AmazonExportChoice {
  std::string label;
  std::filesystem::path path;
};

class ExportOrderSource final : public OrderSource {
 public:
  // amazon_domains: the storefronts whose rows are kept (comma-separated). Several exports
  // (a household's accounts) are read in turn, all in the first one's currency unless one
  // is wanted, and combined (combine_account_histories).
  ExportOrderSource(std::vector<AmazonExportChoice> exports, std::string amazon_domains);

  // Rows that do not add up, rows skipped and files ignored are logged; the counts of
  // skipped rows travel with the history into the run's statistics.
  // The window's export field left empty: the run says to choose one.
  std::string unmet_requirement() const override;
  AmazonHistory read(const RunProgress& progress) override;
  void want_currency(const std::optional<std::string>& code) override;
  std::string orders_origin() const override;
  std::string items_origin() const override;

 private:
  AmazonHistory read_one(const std::filesystem::path& path, const RunProgress& progress,
                         const std::optional<std::string>& currency);

  std::vector<AmazonExportChoice> exports_;
  std::string amazon_domains_;
  std::optional<std::string> currency_;
};

}  // namespace brellow
