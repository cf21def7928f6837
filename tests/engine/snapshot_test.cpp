/*
 * Round-trips transaction records and a category map through dump_trans_and_categories and
 * get_trans_and_categories_from_pickle. These write and read two JSON files in one directory,
 * named after an epoch. Each test works in its own TempDir. It then reads the snapshot back and
 * compares every field, inspects the JSON text directly, or damages a file and expects a
 * SnapshotError that quotes the file's path and a reason. Other cases check that a failed write
 * leaves the earlier pair of files unchanged with nothing beside them, and that written files are
 * readable by the owner only.
 */
#include "brellow/ledgers/mint/snapshot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace brellow {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test_support::read_file;
using test_support::TempDir;
using testing::AllOf;
using testing::HasSubstr;
using testing::UnorderedElementsAre;

// Epoch that dump_trans_and_categories puts into both file names, as kTransactions and kCategories
// spell out.
constexpr std::int64_t kEpoch = 1718452800;

// Fills every stored field except note and the pending and child flags. is_debit follows the sign
// of amount, so a negative refund is not a debit. original_merchant is merchant behind a fixed
// prefix, and ledger_merchant is the same for all records.
TransactionPtr make_record(json id, Date date, Date odate, MicroUsd amount, std::string merchant,
                           std::string category, long long category_id) {
  auto t = std::make_shared<Transaction>();
  t->id = std::move(id);
  t->date = date;
  t->original_date = odate;
  t->amount = amount;
  t->is_debit = amount > 0;
  t->merchant = std::move(merchant);
  t->original_merchant = "AMZN Mktp US*" + t->merchant;
  t->ledger_merchant = "Amazon.com";
  t->category = std::move(category);
  t->category_id = category_id;
  return t;
}

// Every child shares one date pair and the Books category, so children differ only in ids, amounts
// and merchants.
TransactionPtr make_child(json id, json pid, MicroUsd amount, std::string merchant) {
  auto t = make_record(std::move(id), 2024y / 5 / 3, 2024y / 5 / 2, amount, std::move(merchant),
                       "Books", 202);
  t->is_child = true;
  t->parent_id = std::move(pid);
  return t;
}

// Records as Mint delivers them: split children unfolded, ids of both JSON types.
std::vector<TransactionPtr> delivered_records() {
  auto debit =
      make_record(1001, 2024y / 6 / 14, 2024y / 6 / 12, 12'340'000, "Amazon", "Shopping", 2);
  // The note has a non-ASCII dash and double quotes, so JSON escaping is exercised both ways.
  debit->note = "Gift for Pat — \"large\" size";
  auto pending =
      make_record(1002, 2024y / 6 / 15, 2024y / 6 / 15, 5'000'000, "Amazon Pending", "Shopping", 2);
  pending->is_pending = true;
  // A string id, and an original date in the year before the posted date.
  auto refund = make_record("tx-77", 2024y / 1 / 31, 2023y / 12 / 30, -19'990'000, "Amazon Refund",
                            "Returned Purchase", 1402);
  // The children point to parents that are not in the list, and their fractional micro amounts
  // must come back exactly. The last record has a zero amount, an empty merchant and a leap-day
  // date.
  return {debit,
          pending,
          refund,
          make_child(2001, 2000, 333'333.33, "Paperback"),
          make_child(2002, 2000, 666'666.67, "Hardcover"),
          make_child("c-1", "p-9", -1'250'000.5, "Adjustment"),
          make_record(3001, 2024y / 2 / 29, 2024y / 2 / 28, 0, "", "Uncategorized", 20)};
}

// Includes a name with a non-ASCII letter and an ampersand, and categories that no record uses, so
// the whole map must be stored.
CategoryMap delivered_categories() {
  return {{"Shopping", 2},
          {"Books", 202},
          {"Returned Purchase", 1402},
          {"Uncategorized", 20},
          {"Café & Restaurants", 707},
          {"Auto & Transport", 14}};
}

void expect_same_record(const Transaction& read, const Transaction& written) {
  // Names the record in every failure, since one test checks many records.
  SCOPED_TRACE("transaction " + identifier_text(written.id));
  // As JSON text, so that 5 and "5" differ.
  EXPECT_EQ(read.id.dump(), written.id.dump());
  // ASSERT stops the test before the dereferences below could touch an empty optional.
  ASSERT_EQ(read.parent_id.has_value(), written.parent_id.has_value());
  if (written.parent_id) {
    EXPECT_EQ(read.parent_id->dump(), written.parent_id->dump());
  }
  EXPECT_EQ(read.date, written.date);
  EXPECT_EQ(read.original_date, written.original_date);
  EXPECT_EQ(read.amount, written.amount);  // exactly: no rounding on the way
  EXPECT_EQ(read.is_debit, written.is_debit);
  EXPECT_EQ(read.is_pending, written.is_pending);
  EXPECT_EQ(read.is_child, written.is_child);
  EXPECT_EQ(read.merchant, written.merchant);
  EXPECT_EQ(read.original_merchant, written.original_merchant);
  EXPECT_EQ(read.ledger_merchant, written.ledger_merchant);
  EXPECT_EQ(read.category, written.category);
  EXPECT_EQ(read.category_id, written.category_id);
  EXPECT_EQ(read.note, written.note);
}

void expect_snapshot(const MintSnapshot& read, std::span<const TransactionPtr> written,
                     const CategoryMap& written_categories) {
  // Sizes are checked first, so the loop never indexes past the end of read.transactions.
  ASSERT_EQ(read.transactions.size(), written.size());
  // Records are compared position by position, so the reader must keep the written order.
  for (size_t i = 0; i < written.size(); ++i) {
    expect_same_record(*read.transactions[i], *written[i]);
  }
  EXPECT_EQ(read.category_map.entries(), written_categories.entries());
}

// directory_iterator gives no order, so callers either compare with UnorderedElementsAre or only
// count the names.
std::vector<std::string> file_names(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(SnapshotTest, RestoresEveryFieldOfEveryRecordInOrderAndTheWholeCategoryMap) {
  const TempDir dir;
  const auto records = delivered_records();
  dump_trans_and_categories(records, delivered_categories(), kEpoch, dir.path());

  // Exactly the two epoch-named files; a leftover temporary file would fail this.
  EXPECT_THAT(file_names(dir.path()), UnorderedElementsAre("Mint 1718452800 Transactions.pickle",
                                                           "Mint 1718452800 Categories.pickle"));
  expect_snapshot(get_trans_and_categories_from_pickle(kEpoch, dir.path()), records,
                  delivered_categories());
}

TEST(SnapshotTest, RestoresAnEmptySnapshot) {
  const TempDir dir;
  // Both files must still be written, because the read below succeeds and a missing file is an
  // error.
  dump_trans_and_categories({}, CategoryMap{}, kEpoch, dir.path());
  const auto snapshot = get_trans_and_categories_from_pickle(kEpoch, dir.path());
  EXPECT_TRUE(snapshot.transactions.empty());
  EXPECT_TRUE(snapshot.category_map.empty());
}

// The files are documented for people who check their own backup; this pins that layout.
TEST(SnapshotTest, WritesTheDocumentedJson) {
  const TempDir dir;
  // A record with a numeric id and a child with string ids, so both id forms and the pid member
  // appear in the file.
  const std::vector<TransactionPtr> records = {delivered_records()[0],
                                               make_child("c-1", "p-9", -1'250'000.5, "Part")};
  dump_trans_and_categories(records, {{"Shopping", 2}, {"Books", 202}}, kEpoch, dir.path());

  const json transactions = json::parse(read_file(transactions_snapshot_path(dir.path(), kEpoch)));
  EXPECT_EQ(transactions["format"], "brellow-transactions");
  EXPECT_EQ(transactions["version"], 1);
  // Pins the key names, including odate, omerchant and mmerchant for the original and ledger
  // fields. amount is written as a floating number, and a record that is not a child has no pid
  // member at all.
  EXPECT_EQ(transactions["transactions"][0],
            json::parse(R"({"id": 1001, "date": "2024-06-14", "odate": "2024-06-12",
                "amount": 12340000.0, "is_debit": true, "is_pending": false, "is_child": false,
                "merchant": "Amazon", "omerchant": "AMZN Mktp US*Amazon",
                "mmerchant": "Amazon.com", "category": "Shopping", "category_id": 2,
                "note": "Gift for Pat — \"large\" size"})"));
  EXPECT_EQ(transactions["transactions"][1]["pid"], "p-9");
  // A fractional micro amount is written without rounding.
  EXPECT_EQ(transactions["transactions"][1]["amount"], -1'250'000.5);

  // Categories are written as a list of name and id objects in the order given, under a header of
  // the same shape.
  EXPECT_EQ(json::parse(read_file(categories_snapshot_path(dir.path(), kEpoch))),
            json::parse(R"({"format": "brellow-categories", "version": 1, "categories":
                [{"name": "Shopping", "id": 2}, {"name": "Books", "id": 202}]})"));
}

TEST(SnapshotTest, CreatesTheDirectoryAndItsParents) {
  const TempDir dir;
  // Neither level exists yet, so the writer must create both.
  const fs::path nested = dir.path() / "Tagger" / "Mint Backup";
  dump_trans_and_categories(delivered_records(), delivered_categories(), kEpoch, nested);
  EXPECT_EQ(get_trans_and_categories_from_pickle(kEpoch, nested).transactions.size(),
            delivered_records().size());
}

TEST(SnapshotTest, DirectoryThatCannotBeCreatedIsAnErrorNamingIt) {
  const TempDir dir;
  // A regular file stands where a directory is needed, so blocked / "sub" cannot be created.
  const fs::path blocked = dir.write("Mint Backup", "a file, not a directory");
  EXPECT_THAT([&] { dump_trans_and_categories({}, CategoryMap{}, kEpoch, blocked / "sub"); },
              testing::ThrowsMessage<SnapshotError>(HasSubstr(blocked.string())));
}

TEST(SnapshotTest, FilesAreForTheOwnerOnlyAlsoWhenReplacingReadableFiles) {
  const TempDir dir;
  const auto transactions_file = dir.write("Mint 1718452800 Transactions.pickle", "old");
  const auto categories_file = dir.write("Mint 1718452800 Categories.pickle", "old");
  fs::permissions(transactions_file, fs::perms(0644));
  fs::permissions(categories_file, fs::perms(0644));
  // A umask of 0 stops the creation mask from narrowing the mode, so the owner-only mode must be
  // set by the writer itself. The 0644 files above check that replacing a file does not keep its
  // old mode.
  const mode_t previous_umask = ::umask(0);
  dump_trans_and_categories(delivered_records(), delivered_categories(), kEpoch, dir.path());
  ::umask(previous_umask);

  for (const auto& file : {transactions_file, categories_file}) {
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write)
        << file;
  }
}

TEST(SnapshotTest, ReplacesAnEarlierSnapshotOfTheSameEpoch) {
  const TempDir dir;
  dump_trans_and_categories(delivered_records(), delivered_categories(), kEpoch, dir.path());
  const std::vector<TransactionPtr> newer = {delivered_records()[2]};
  const CategoryMap newer_categories = {{"Returned Purchase", 1402}};
  dump_trans_and_categories(newer, newer_categories, kEpoch, dir.path());

  // Only the newer record and category come back, and nothing from the first write is merged in.
  expect_snapshot(get_trans_and_categories_from_pickle(kEpoch, dir.path()), newer,
                  newer_categories);
  // Still two files: the second write replaced both rather than adding new ones beside them.
  EXPECT_EQ(file_names(dir.path()).size(), 2u);
}

// Ways a write fails part-way. Either way the earlier snapshot must survive whole: both
// files as they were, and no temporary file left beside them.
struct FailedWriteCase {
  // Name used for the case in test output, through PrintTo.
  std::string label;
  std::function<void(const fs::path&)> write_newer;  // into the directory; throws SnapshotError
  // File whose quoted full path the error message must contain.
  std::string named_file;

  // Without this, gtest would print the struct as raw bytes.
  friend void PrintTo(const FailedWriteCase& c, std::ostream* os) { *os << c.label; }
};

class FailedWriteTest : public testing::TestWithParam<FailedWriteCase> {};

// The process's file size limit cuts the write off after 100 bytes, as a full disk would.
void write_with_file_size_limit(const fs::path& directory) {
  // Saves the current limits so the process gets them back afterwards.
  rlimit previous{};
  ::getrlimit(RLIMIT_FSIZE, &previous);
  rlimit limited = previous;
  // Only the soft limit is lowered and the hard limit stays, so restoring the previous soft limit
  // is allowed.
  limited.rlim_cur = 100;
  // Ignoring SIGXFSZ is needed because exceeding the limit would otherwise end the test process.
  // With the signal ignored, the write fails with an error that the writer must report.
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  ::setrlimit(RLIMIT_FSIZE, &limited);
  // Resets both the limit and the signal handler. It runs before rethrowing and after a normal
  // return, so later tests are not limited.
  const auto restore = [&] {
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previous_handler);
  };
  try {
    // Seven records need far more than 100 bytes, so the transactions file is cut off.
    dump_trans_and_categories(delivered_records(), {{"Books", 202}}, kEpoch, directory);
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

TEST_P(FailedWriteTest, LeavesTheEarlierSnapshotWhole) {
  const auto& c = GetParam();
  const TempDir dir;
  const std::vector<TransactionPtr> earlier = {delivered_records()[0]};
  // An earlier, different snapshot whose bytes are kept for comparison after the failed write.
  dump_trans_and_categories(earlier, {{"Shopping", 2}}, kEpoch, dir.path());
  const auto transactions_before = read_file(transactions_snapshot_path(dir.path(), kEpoch));
  const auto categories_before = read_file(categories_snapshot_path(dir.path(), kEpoch));

  // The message must contain the failing file's full path inside double quotes.
  EXPECT_THAT([&] { c.write_newer(dir.path()); },
              testing::ThrowsMessage<SnapshotError>(
                  HasSubstr("\"" + (dir.path() / c.named_file).string() + "\"")));

  EXPECT_EQ(read_file(transactions_snapshot_path(dir.path(), kEpoch)), transactions_before);
  EXPECT_EQ(read_file(categories_snapshot_path(dir.path(), kEpoch)), categories_before);
  EXPECT_EQ(file_names(dir.path()).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, FailedWriteTest,
    testing::Values(
        FailedWriteCase{"write cut short", write_with_file_size_limit,
                        "Mint 1718452800 Transactions.pickle"},
        // Fails on the second file, after the first was written in full.
        FailedWriteCase{
            "category name that is not UTF-8",
            [](const fs::path& directory) {
              // The category name holds a byte that is not valid UTF-8, so writing the categories
              // file fails.
              dump_trans_and_categories(delivered_records(), {{"Caf\xe9", 7}}, kEpoch, directory);
            },
            "Mint 1718452800 Categories.pickle"}));

// A snapshot on disk with one of its files damaged or missing.
struct BadFileCase {
  std::string label;
  std::string file;                    // the file damaged
  std::optional<std::string> content;  // none: the file is missing
  std::string reason;                  // in the message, after the file name

  friend void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.label; }
};

class BadFileTest : public testing::TestWithParam<BadFileCase> {};

TEST_P(BadFileTest, IsAnErrorNamingTheFile) {
  const auto& c = GetParam();
  const TempDir dir;
  // A complete snapshot is written first, so only the damage below can cause the error.
  dump_trans_and_categories(delivered_records(), delivered_categories(), kEpoch, dir.path());
  const fs::path damaged = dir.path() / c.file;
  // Damages the file by overwriting it with the given text or by removing it.
  if (c.content) {
    dir.write(c.file, *c.content);
  } else {
    fs::remove(damaged);
  }

  // The message must quote the damaged file's path and also contain the case's reason.
  EXPECT_THAT([&] { get_trans_and_categories_from_pickle(kEpoch, dir.path()); },
              testing::ThrowsMessage<SnapshotError>(
                  AllOf(HasSubstr("\"" + damaged.string() + "\""), HasSubstr(c.reason))));
}

// The names dump_trans_and_categories gives the two files for kEpoch.
const std::string kTransactions = "Mint 1718452800 Transactions.pickle";
const std::string kCategories = "Mint 1718452800 Categories.pickle";

// Text of a real transactions file, written in a throwaway directory, used by the truncation case.
std::string valid_transactions_text() {
  const TempDir dir;
  dump_trans_and_categories(delivered_records(), CategoryMap{}, kEpoch, dir.path());
  return read_file(transactions_snapshot_path(dir.path(), kEpoch));
}

// Wraps one entry in a valid version-1 header, so any error comes from that entry.
std::string transactions_document(const json& entry) {
  return json{
      {"format", "brellow-transactions"}, {"version", 1}, {"transactions", json::array({entry})}}
      .dump();
}

// An entry that reads without error. entry_with and entry_without change one member, so each bad
// case fails for a single reason.
json valid_entry() {
  return json::parse(R"({"id": 7, "date": "2024-06-14", "odate": "2024-06-12",
      "amount": 1.5, "is_debit": true, "is_pending": false, "is_child": false,
      "merchant": "Amazon", "omerchant": "AMZN", "mmerchant": "Amazon", "category": "Shopping",
      "category_id": 2, "note": ""})");
}

json entry_with(const std::string& member, const json& value) {
  json entry = valid_entry();
  entry[member] = value;
  return entry;
}

json entry_without(const std::string& member) {
  json entry = valid_entry();
  entry.erase(member);
  return entry;
}

// A file a person edited by hand: members in another order, and a member of their own.
TEST(SnapshotTest, ReadsMembersInAnyOrder) {
  const TempDir dir;
  // Writes a valid categories file, so only the hand-made transactions file is under test.
  dump_trans_and_categories({}, CategoryMap{}, kEpoch, dir.path());
  const json reordered = {{"version", 1},
                          {"transactions", json::array({valid_entry(), entry_with("id", "b-2")})},
                          {"checked", {{"by", json::array({"me", 1})}, {"on", nullptr}}},
                          {"format", "brellow-transactions"}};
  dir.write(kTransactions, reordered.dump());  // keys in alphabetical order: the list first

  const auto transactions = get_trans_and_categories_from_pickle(kEpoch, dir.path()).transactions;
  ASSERT_EQ(transactions.size(), 2u);
  // Ids keep their JSON type: a number here and a string in the next record.
  EXPECT_EQ(transactions[0]->id, 7);
  EXPECT_EQ(transactions[1]->id, "b-2");
  EXPECT_EQ(transactions[1]->category_id, 2);
}

// Entry reasons count from 1 and give the id, as in transaction 1 (id 7). The file's format is
// judged before the entries, even when the list comes first. An empty file counts as truncated.
// 18446744073709551615 is above the largest long long, so it is not accepted as a whole-number
// category id.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadFileTest,
    testing::Values(
        BadFileCase{"missing transactions file", kTransactions, std::nullopt, "cannot be read"},
        BadFileCase{"missing categories file", kCategories, std::nullopt, "cannot be read"},
        BadFileCase{"truncated transactions file", kTransactions,
                    valid_transactions_text().substr(0, valid_transactions_text().size() / 2),
                    "may be truncated"},
        BadFileCase{"empty categories file", kCategories, "", "may be truncated"},
        BadFileCase{"categories in the transactions file", kTransactions,
                    R"({"format": "brellow-categories", "version": 1, "categories": []})",
                    "is not a snapshot of Mint transactions"},
        BadFileCase{"bad entries before another format", kTransactions,
                    R"({"transactions": [{"id": 7}], "format": "other", "version": 1})",
                    "is not a snapshot of Mint transactions"},
        BadFileCase{"JSON of another program", kCategories, R"([{"name": "Books", "id": 1}])",
                    "is not a snapshot of Mint categories"},
        BadFileCase{"newer version", kTransactions,
                    R"({"format": "brellow-transactions", "version": 2, "transactions": []})",
                    "format version 2 by a newer brellow"},
        BadFileCase{"version that is not a number", kCategories,
                    R"({"format": "brellow-categories", "version": "1", "categories": []})",
                    "no valid format \"version\""},
        BadFileCase{"list missing", kCategories,
                    R"({"format": "brellow-categories", "version": 1})",
                    "no list of \"categories\""},
        BadFileCase{"member missing", kTransactions, transactions_document(entry_without("note")),
                    "transaction 1 (id 7): member \"note\" is missing"},
        BadFileCase{"date of another form", kTransactions,
                    transactions_document(entry_with("odate", "Jun 12")),
                    "member \"odate\" should be a date \"YYYY-MM-DD\" but is \"Jun 12\""},
        BadFileCase{"amount as money text", kTransactions,
                    transactions_document(entry_with("amount", "$1.50")),
                    "member \"amount\" should be a number"},
        BadFileCase{"flag as text", kTransactions,
                    transactions_document(entry_with("is_pending", "false")),
                    "member \"is_pending\" should be true or false"},
        BadFileCase{"category id out of range", kTransactions,
                    transactions_document(entry_with("category_id", 18446744073709551615u)),
                    "member \"category_id\" should be a whole number"},
        BadFileCase{"category without a name", kCategories,
                    R"({"format": "brellow-categories", "version": 1,
                        "categories": [{"name": "Books", "id": 1}, {"id": 2}]})",
                    "category 2 (id 2): member \"name\" is missing"}));

}  // namespace
}  // namespace brellow
