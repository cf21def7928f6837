#pragma once

// The sample history (samples/) for session tests: its reports chosen in the settings and
// its Mint snapshot as an in-memory ledger, handed to the session through parts whose
// ledger stays the test's to inspect.

#include <memory>
#include <string>

#include "brellow/engine/amazon/report_stream.h"
#include "brellow/ledgers/mint/snapshot.h"
#include "brellow/session/args.h"
#include "brellow/session/ledger_registry.h"
#include "brellow/session/order_source_registry.h"
#include "brellow/session/tagging_session.h"
#include "support/memory_ledger.h"

namespace brellow::test_support {

inline constexpr std::int64_t kSampleEpoch = 1711929600;

inline std::string sample_path(const std::string& name) {
  return std::string(BRELLOW_SAMPLES_DIR) + "/" + name;
}

inline void choose_sample_reports(RunSettings& settings) {
  settings.items_csv = ReportStream::open(sample_path("Items.csv"));
  settings.orders_csv = ReportStream::open(sample_path("Orders.csv"));
  settings.refunds_csv = ReportStream::open(sample_path("Refunds.csv"));
}

inline std::unique_ptr<MemoryLedger> sample_ledger() {
  MintSnapshot snapshot = get_trans_and_categories_from_pickle(kSampleEpoch, BRELLOW_SAMPLES_DIR);
  return std::make_unique<MemoryLedger>(std::move(snapshot.category_map),
                                        std::move(snapshot.transactions));
}

// Forwards to a ledger the test keeps.
class BorrowedLedger final : public Ledger {
 public:
  explicit BorrowedLedger(Ledger& inner) : inner_(inner) {}
  const LedgerTraits& traits() const override { return inner_.traits(); }
  std::string unmet_requirement() const override { return inner_.unmet_requirement(); }
  bool needs_start_date() const override { return inner_.needs_start_date(); }
  CategoryMap categories() override { return inner_.categories(); }
  std::vector<TransactionPtr> transactions_since(const Date& start, const Date& today) override {
    return inner_.transactions_since(start, today);
  }
  int apply(const std::vector<Update>& updates, ProgressSink& progress) override {
    return inner_.apply(updates, progress);
  }
  void close() override { inner_.close(); }

 private:
  Ledger& inner_;
};

// The real order source the settings choose, and the given ledger.
inline SessionParts parts_with(Ledger& ledger) {
  return {.make_order_source = make_order_source,
          .make_ledger = [&ledger](const RunSettings&, const SessionHooks&, const RunClock&) {
            return std::make_unique<BorrowedLedger>(ledger);
          }};
}

}  // namespace brellow::test_support
