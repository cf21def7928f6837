#pragma once

// One tagging run: from an order source and a ledger to everything the review needs.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "brellow/engine/amazon/amazon.h"
#include "brellow/engine/amazon/order_source.h"
#include "brellow/engine/base/calendar.h"
#include "brellow/engine/base/progress.h"
#include "brellow/engine/ledger/ledger.h"
#include "brellow/engine/tagging/tagging_stats.h"
#include "brellow/engine/tagging/update_options.h"
#include "brellow/engine/ledger/update.h"

namespace brellow {

// Built with no arguments it is the unsuccessful result; the other fields are meaningful
// only when success is set.
struct UpdatesResult {
  bool success = false;
  std::vector<ItemPtr> items;    // in report order, as the run left them
  std::vector<OrderPtr> orders;  // shipments, in report order, as the run left them
  std::vector<RefundPtr> refunds;
  std::vector<Update> updates;
  // The unmatched shipments followed by the unmatched refunds.
  std::vector<AmazonRecordPtr> unmatched_orders;
  TaggingStats stats;
  // What the unmatched rows' hints are drawn from: the transactions matching left over and
  // the date window it used.
  std::vector<TransactionPtr> unmatched_transactions;
  int max_days_between_payment_and_shipping = 0;
  std::string currency = "USD";  // ISO code of every amount; the run's texts are written in it
};

// What a tagging run reads beyond the update computation's options.
struct TaggingRunOptions : UpdateOptions {
  // Proposed category name -> the ledger's category (two-column CSV).
  std::optional<std::string> category_map;
  // The run's currency as an ISO 4217 code (GBP, EUR, JPY ...); none: the ledger's, else
  // the Amazon rows'.
  std::optional<std::string> currency;
};

// An expected problem with the run's inputs, said to the person; the run then ends.
using CriticalMessageCallback = std::function<void(const std::string& message)>;

// The run's view of time, replaceable in tests.
struct RunClock {
  std::function<Date()> today = local_today;
  // Whole seconds since the Unix epoch; names a snapshot.
  std::function<std::int64_t()> unix_seconds = system_unix_seconds;

  static std::int64_t system_unix_seconds();
};

// A report record that the run cannot place in time: an order or refund without an order
// date while the transaction window is computed.
class TaggingRunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the order source, gets the ledger's categories and transactions and computes the
// updates with the update options and category map. Problems with the inputs go
// to on_critical and give the unsuccessful result; every other failure is thrown.
UpdatesResult create_updates(const TaggingRunOptions& settings, OrderSource& order_source,
                             Ledger& ledger,
                             const CriticalMessageCallback& on_critical,
                             const RunProgress& progress = {}, const RunClock& clock = {});

}  // namespace brellow
