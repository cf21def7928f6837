#pragma once

// A ledger held in memory: categories and transactions given by the test, updates
// recorded as they are applied, and a failure on request at a given update.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brellow/engine/ledger/ledger.h"

namespace brellow::test_support {

class MemoryLedger final : public Ledger {
 public:
  MemoryLedger(CategoryMap categories, std::vector<TransactionPtr> transactions)
      : categories_(std::move(categories)), transactions_(std::move(transactions)) {}

  const LedgerTraits& traits() const override { return traits_; }
  CategoryMap categories() override { return categories_; }
  std::vector<TransactionPtr> transactions_since(const Date& start_date, const Date&) override {
    start_dates.push_back(start_date);
    std::vector<TransactionPtr> since;
    for (const auto& t : transactions_) {
      if (t->date >= start_date) since.push_back(t);
    }
    return since;
  }
  int apply(const std::vector<Update>& updates, ProgressSink& progress) override {
    int applied_now = 0;
    for (const Update& update : updates) {
      if (fail_at && applied.size() + 1 == *fail_at) {
        throw LedgerApplyError(apply_failure_message(applied_now, updates, "refused"), applied_now);
      }
      applied.push_back(update);
      ++applied_now;
      progress.next();
    }
    return applied_now;
  }
  void close() override { ++closes; }

  LedgerTraits traits_{.name = "Memory"};
  // The update, counting from 1 over the ledger's life, that fails.
  std::optional<size_t> fail_at;
  std::vector<Update> applied;
  std::vector<Date> start_dates;
  int closes = 0;

 private:
  CategoryMap categories_;
  std::vector<TransactionPtr> transactions_;
};

}  // namespace brellow::test_support
