#pragma once

// One tagging run: from the run settings to everything the review needs.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "brellow/engine/amazon/amazon.h"
#include "brellow/engine/program/args.h"
#include "brellow/engine/base/calendar.h"
#include "brellow/engine/base/progress.h"
#include "brellow/engine/ledger/ledger.h"
#include "brellow/engine/tagging/run_interfaces.h"
#include "brellow/engine/tagging/tagging_stats.h"
#include "brellow/engine/tagging/update.h"
#include "brellow/engine/tagging/update_options.h"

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

UpdateOptions update_options_from(const RunSettings& settings);
// The settings' options for a run against a ledger: with its name and what it can change.
UpdateOptions update_options_from(const RunSettings& settings, const LedgerTraits& ledger);

// Reads (or fetches) the reports, gets Mint's categories and transactions (or a local
// snapshot, or saves a new one) and computes the updates. Problems with the inputs go to
// on_critical and give the unsuccessful result; every other failure is thrown.
UpdatesResult create_updates(
    const RunSettings& settings, MintDataSource& mint_client, ReportFetcher& report_fetcher,
    const CriticalMessageCallback& on_critical,
    const ProgressFactory& indeterminate_progress_factory = no_progress_factory,
    const ProgressFactory& determinate_progress_factory = no_progress_factory,
    const RunClock& clock = {});

}  // namespace brellow
