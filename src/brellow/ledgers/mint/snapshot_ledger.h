#pragma once

// Local snapshots as ledgers: a run may read Mint's data from a saved snapshot instead of
// the service, and a run that reads the service may save what it read as a snapshot.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "brellow/engine/ledger/ledger.h"
#include "brellow/ledgers/mint/mint_ledger.h"
#include "brellow/ledgers/mint/snapshot.h"

namespace brellow {

// Reads the categories and transactions saved under an epoch; updates go to the service
// ledger it wraps, which is asked for nothing else.
class SnapshotLedger final : public Ledger {
 public:
  SnapshotLedger(std::int64_t epoch, std::filesystem::path directory, RunProgress progress,
                 std::unique_ptr<Ledger> sender);

  const LedgerTraits& traits() const override { return sender_->traits(); }
  // The snapshot holds every transaction it was saved with, whatever the dates.
  bool needs_start_date() const override { return false; }
  CategoryMap categories() override;
  std::vector<TransactionPtr> transactions_since(const Date& start_date,
                                                 const Date& today) override;
  int apply(const std::vector<Update>& updates, ProgressSink& progress) override;
  void close() override { sender_->close(); }

 private:
  MintSnapshot& restored();

  std::int64_t epoch_;
  std::filesystem::path directory_;
  RunProgress progress_;
  std::unique_ptr<Ledger> sender_;
  std::optional<MintSnapshot> snapshot_;
};

// Reads through the wrapped ledger and saves what it read as a snapshot named by the
// clock's epoch once the transactions are in.
class SnapshotSavingLedger final : public Ledger {
 public:
  SnapshotSavingLedger(std::unique_ptr<Ledger> inner, std::filesystem::path directory,
                       std::function<std::int64_t()> unix_seconds, RunProgress progress);

  const LedgerTraits& traits() const override { return inner_->traits(); }
  std::string unmet_requirement() const override { return inner_->unmet_requirement(); }
  CategoryMap categories() override;
  std::vector<TransactionPtr> transactions_since(const Date& start_date,
                                                 const Date& today) override;
  int apply(const std::vector<Update>& updates, ProgressSink& progress) override {
    return inner_->apply(updates, progress);
  }
  void close() override { inner_->close(); }

 private:
  std::unique_ptr<Ledger> inner_;
  std::filesystem::path directory_;
  std::function<std::int64_t()> unix_seconds_;
  RunProgress progress_;
  CategoryMap categories_;
};

// How a run reaches Mint's data.
struct MintLedgerOptions {
  // The Mint email and password are both given.
  bool has_credentials = false;
  // Read this saved snapshot instead of the service.
  std::optional<std::int64_t> snapshot_epoch;
  // Save what the service gave as a snapshot.
  bool save_snapshot = false;
  std::filesystem::path snapshot_folder;
};

// Mint as the options choose it: a saved snapshot when an epoch is given, else the
// service, saved as a snapshot when a backup is asked for.
std::unique_ptr<Ledger> choose_mint_ledger(const MintLedgerOptions& options,
                                           MintDataSource& service, const RunProgress& progress,
                                           std::function<std::int64_t()> unix_seconds);

}  // namespace brellow
