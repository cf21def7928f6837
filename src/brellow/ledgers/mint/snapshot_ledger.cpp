/*
 * Wraps the Mint service ledger in one of two ways, picked by choose_mint_ledger. SnapshotLedger
 * serves categories and transactions from a saved pair of snapshot files, loaded once on the first
 * read, and passes apply and close to the service ledger it holds. SnapshotSavingLedger reads
 * through the service and writes what it read as a new snapshot. The saving ledger writes the map
 * from its latest categories() call, so transactions read before any categories() call are saved
 * with a default-constructed map.
 */
#include "brellow/ledgers/mint/snapshot_ledger.h"

#include <fmt/format.h>

#include <utility>

#include "brellow/ledgers/mint/snapshot.h"

namespace brellow {

SnapshotLedger::SnapshotLedger(std::int64_t epoch, std::filesystem::path directory,
                               RunProgress progress, std::unique_ptr<Ledger> sender)
    : epoch_(epoch),
      directory_(std::move(directory)),
      progress_(std::move(progress)),
      sender_(std::move(sender)) {}

// Loads on the first call only and keeps the result in snapshot_, so categories() and
// transactions_since() read the files once between them. A SnapshotError from the load leaves
// snapshot_ empty, so the next call tries the files again.
MintSnapshot& SnapshotLedger::restored() {
  if (!snapshot_) {
    ProgressStep step(progress_.indeterminate,
                      fmt::format("Un-pickling Mint transactions from epoch: {} ", epoch_));
    snapshot_ = get_trans_and_categories_from_pickle(epoch_, directory_);
  }
  return *snapshot_;
}

CategoryMap SnapshotLedger::categories() {
  return restored().category_map;
}

// Both dates are ignored and the whole saved list is returned, as needs_start_date() is false. The
// vector is copied on each call.
std::vector<TransactionPtr> SnapshotLedger::transactions_since(const Date&, const Date&) {
  return restored().transactions;
}

int SnapshotLedger::apply(const std::vector<Update>& updates, ProgressSink& progress) {
  return sender_->apply(updates, progress);
}

SnapshotSavingLedger::SnapshotSavingLedger(std::unique_ptr<Ledger> inner,
                                           std::filesystem::path directory,
                                           std::function<std::int64_t()> unix_seconds,
                                           RunProgress progress)
    : inner_(std::move(inner)),
      directory_(std::move(directory)),
      unix_seconds_(std::move(unix_seconds)),
      progress_(std::move(progress)) {}

// Keeps its own copy of the map, because transactions_since writes it into the snapshot.
CategoryMap SnapshotSavingLedger::categories() {
  categories_ = inner_->categories();
  return categories_;
}

std::vector<TransactionPtr> SnapshotSavingLedger::transactions_since(const Date& start_date,
                                                                     const Date& today) {
  std::vector<TransactionPtr> transactions = inner_->transactions_since(start_date, today);
  // The epoch is read after the service has answered. Two saves within the same second share an
  // epoch, and the later one replaces the earlier.
  const std::int64_t epoch = unix_seconds_();
  ProgressStep step(progress_.indeterminate,
                    fmt::format("Backing up Mint to local pickl epoch: {} ", epoch));
  // A SnapshotError propagates from here, so the transactions just read are not returned when the
  // backup fails.
  dump_trans_and_categories(transactions, categories_, epoch, directory_);
  return transactions;
}

std::unique_ptr<Ledger> choose_mint_ledger(const MintLedgerOptions& options,
                                           MintDataSource& service, const RunProgress& progress,
                                           std::function<std::int64_t()> unix_seconds) {
  // The service ledger is built even for a snapshot run, because SnapshotLedger sends updates
  // through it.
  auto mint = std::make_unique<MintLedger>(service, options.has_credentials, progress);
  // A snapshot epoch wins over save_snapshot, so a run that reads a snapshot never saves a new
  // one.
  if (options.snapshot_epoch) {
    return std::make_unique<SnapshotLedger>(*options.snapshot_epoch, options.snapshot_folder,
                                            progress, std::move(mint));
  }
  if (options.save_snapshot) {
    return std::make_unique<SnapshotSavingLedger>(std::move(mint), options.snapshot_folder,
                                                  std::move(unix_seconds), progress);
  }
  return mint;
}

}  // namespace brellow
