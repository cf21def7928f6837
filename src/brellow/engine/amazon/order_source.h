#pragma once

// Where a run's Amazon history comes from: report files, report fetching or the data
// export. Every source yields the engine's three record sequences, so the rest of the
// engine knows one input form.

#include <optional>
#include <string>
#include <vector>

#include "brellow/engine/amazon/amazon.h"
#include "brellow/engine/base/calendar.h"
#include "brellow/engine/base/progress.h"

namespace brellow {

// Rows a source left out because they are not dollar purchases at the storefronts the
// person named (--amazon_domains). Only the data export has such rows.
struct SkippedSourceRows {
  int other_currency = 0;
  int other_website = 0;
};

struct AmazonHistory {
  std::vector<OrderPtr> orders;  // shipments, in the source's order
  std::vector<ItemPtr> items;
  std::vector<RefundPtr> refunds;
  std::optional<SkippedSourceRows> skipped_rows;  // none where the source skips nothing
  std::string currency = "USD";  // ISO code of every amount; the reports are in dollars
};

class OrderSource {
 public:
  virtual ~OrderSource() = default;

  // The run stops with this message before reading (missing credentials, say); empty when
  // the source can be read.
  virtual std::string unmet_requirement() const { return {}; }
  // The history; input that cannot be read is a ReportFormatError naming file and record.
  virtual AmazonHistory read(const RunProgress& progress) = 0;
  // The currency the run wants before read (none: the source's own). A source in one
  // currency ignores it; the run compares it with the history's.
  virtual void want_currency(const std::optional<std::string>& /*code*/) {}
  // Where the orders and the items came from, for the messages about empty input.
  virtual std::string orders_origin() const = 0;
  virtual std::string items_origin() const = 0;
  // The first day the source was asked to cover, when it was asked for a range (a fetch);
  // otherwise the run starts from the earliest order.
  virtual std::optional<Date> requested_start_date() const { return std::nullopt; }
  virtual void close() {}
};

}  // namespace brellow
