#pragma once

// Local snapshots of what one run fetched from Mint: the transactions as read and the
// category map, saved under an epoch (seconds since the Unix epoch) so a later run can
// compute its updates again without logging in.
//
// Two JSON files per epoch, readable by the person whose data they hold:
//   "Mint {epoch} Transactions.pickle":
//     {"format": "brellow-transactions", "version": 1, "transactions": [...]}
//     One object per record with the members id, pid (only on a split child), date and
//     odate ("YYYY-MM-DD"), amount (micro-dollars, positive for a debit; may be
//     fractional), is_debit, is_pending, is_child, merchant, omerchant, mmerchant,
//     category, category_id and note. id and pid keep the JSON type Mint gave them.
//   "Mint {epoch} Categories.pickle":
//     {"format": "brellow-categories", "version": 1, "categories": [{"name": ..., "id": ...}]}
//     in the map's order.
// Only what Mint delivered is stored: matches and folded children are the run's own work.

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <vector>

#include "brellow/engine/ledger/category_map.h"
#include "brellow/engine/ledger/transaction.h"

namespace brellow {

// A snapshot file that cannot be written, or is missing, unreadable, truncated, of another
// format or of a newer version. The message names the file.
class SnapshotError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MintSnapshot {
  std::vector<TransactionPtr> transactions;  // in the order Mint delivered them
  CategoryMap category_map;
};

std::filesystem::path transactions_snapshot_path(const std::filesystem::path& directory,
                                                 std::int64_t epoch);
std::filesystem::path categories_snapshot_path(const std::filesystem::path& directory,
                                               std::int64_t epoch);

// Writes both files of the epoch, creating the directory and its parents when missing and
// replacing an earlier snapshot of the same epoch. Both files are written in full before
// either replaces its old version, so a failed write leaves the earlier snapshot as it was.
// The files are readable and writable by their owner only.
void dump_trans_and_categories(std::span<const TransactionPtr> transactions,
                               const CategoryMap& category_map, std::int64_t epoch,
                               const std::filesystem::path& directory);

MintSnapshot get_trans_and_categories_from_pickle(std::int64_t epoch,
                                                  const std::filesystem::path& directory);

}  // namespace brellow
