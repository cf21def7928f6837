/*
 * Writes fuzz bytes as snapshot 1's transactions and categories files in a scratch folder made
 * once per process. It reads them back, and if that succeeds, writes the result as snapshot 2 and
 * reads it again. Transactions are compared through their JSON lines and categories directly, so
 * the round trip must keep both. Only a SnapshotError on the first read is an expected outcome;
 * the second read has no handler.
 */
#include "snapshot_reading_exercise.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "brellow/ledgers/mint/snapshot.h"
#include "fuzz_check.h"

namespace brellow {
namespace {

namespace fs = std::filesystem;

// The folder every input is written to, removed when the process ends.
struct ScratchFolder {
  fs::path path;
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "brellow-fuzz-snapshot-XXXXXX").string();
    // mkdtemp replaces the X's in place and creates the folder; without a folder no input can run,
    // so the process stops.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing while the process exits.
    fs::remove_all(path, ignored);
  }
};

const fs::path& scratch_folder() {
  static const ScratchFolder folder;
  return folder.path;
}

void write_file(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string entries_text(const MintSnapshot& snapshot) {
  std::string text;
  for (const TransactionPtr& transaction : snapshot.transactions)
    text += transaction_json(*transaction).dump() + "\n";
  return text;
}

}  // namespace

void exercise_snapshot_reading(std::string_view data) {
  const fs::path& folder = scratch_folder();
  const auto split = data.find('\0');
  // Without a NUL every byte goes to the transactions file and the categories file is written
  // empty.
  write_file(transactions_snapshot_path(folder, 1), data.substr(0, split));
  write_file(categories_snapshot_path(folder, 1),
             split == std::string_view::npos ? std::string_view() : data.substr(split + 1));
  MintSnapshot snapshot;
  try {
    snapshot = get_trans_and_categories_from_pickle(1, folder);
  } catch (const SnapshotError&) {
    return;
  }
  dump_trans_and_categories(snapshot.transactions, snapshot.category_map, 2, folder);
  const MintSnapshot again = get_trans_and_categories_from_pickle(2, folder);
  fuzz_check(entries_text(again) == entries_text(snapshot),
             "a snapshot read, written and read again holds the same transactions");
  fuzz_check(again.category_map == snapshot.category_map,
             "a snapshot read, written and read again holds the same categories");
}

}  // namespace brellow
