// The pieces of Actual's sync protocol on their own: timestamps, the clock and the merkle
// trie against values Actual's own code gives, its encryption against a text Node sealed,
// the cells an update sets, and the budget's copy applying messages last-writer-wins.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <zip.h>

#include <fstream>

#include "brellow/ledgers/actual/actual_budget_file.h"
#include "brellow/ledgers/actual/actual_clock.h"
#include "brellow/ledgers/actual/actual_crypto.h"
#include "brellow/ledgers/actual/actual_records.h"
#include "brellow/ledgers/actual/actual_writes.h"
#include "support/temp_dir.h"

namespace brellow {
namespace {

using ::testing::HasSubstr;

// Actual timestamps are text: an ISO time with milliseconds and Z, a four-hex-digit counter, and a
// 16-hex-digit node. Each valid text must print back unchanged.
TEST(ActualTimestamp, ReadsAndWritesActualsTextAndRefusesOtherText) {
  for (const std::string text : {"2024-06-01T10:00:00.000Z-0000-a1b2c3d4e5f60718",
                                 "2026-12-16T20:18:33.976Z-000D-9eaaeff04da03043",
                                 "1970-01-01T00:00:00.000Z-0000-0000000000000000"}) {
    const auto parsed = ActualTimestamp::parse(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(parsed->text(), text);
  }
  // The time part parses to milliseconds since the Unix epoch.
  EXPECT_EQ(ActualTimestamp::parse("2024-06-01T10:00:00.000Z-0000-a1b2c3d4e5f60718")->millis,
            1717236000000);
  // A short node such as "0" is padded with zeros to 16 digits.
  EXPECT_EQ((ActualTimestamp{1717236000000, 0, "0"}.text()),
            "2024-06-01T10:00:00.000Z-0000-0000000000000000");
  // Each of these is refused: empty text, a time without milliseconds, a counter that is not hex,
  // and a node one digit too long.
  for (const std::string bad : {"", "2024-06-01T10:00:00Z-0000-a1", "2024-06-01T10:00:00.000Z-XYZW-a1",
                                "2024-06-01T10:00:00.000Z-0000-a1b2c3d4e5f607189"}) {
    EXPECT_FALSE(ActualTimestamp::parse(bad)) << bad;
  }
}

TEST(ActualClock, EveryTimestampComesAfterAllItHasSeen) {
  ActualClock clock("a1b2c3d4e5f60718");
  // The observed timestamp is later than the wall-clock value passed to next below.
  clock.observe(*ActualTimestamp::parse("2030-01-01T00:00:00.000Z-0005-ffffffffffffffff"));
  const auto first = clock.next(1717236000000);  // the wall clock is behind what was seen
  const auto second = clock.next(1717236000000);
  // While the wall clock is behind, the clock keeps the millis it has seen and raises the counter,
  // 5 then 6 then 7. Each stamp carries the clock's own node.
  EXPECT_EQ(first.text(), "2030-01-01T00:00:00.000Z-0006-a1b2c3d4e5f60718");
  EXPECT_EQ(second.text(), "2030-01-01T00:00:00.000Z-0007-a1b2c3d4e5f60718");
  // Once the wall clock passes the last stamp, here by 5 ms, the time moves forward and the
  // counter restarts at 0.
  EXPECT_EQ(clock.next(first.millis + 5).text(), "2030-01-01T00:00:00.005Z-0000-a1b2c3d4e5f60718");
}

TEST(ActualMerkle, BuildsTheTrieAndFindsTheDifferenceAsActualDoes) {
  // Values from @actual-app/crdt 3.1.1 for the same timestamps (murmurhash.v3, merkle.insert).
  const std::vector<std::string> stamps = {"2024-06-01T10:00:00.000Z-0000-a1b2c3d4e5f60718",
                                           "2024-06-01T10:00:30.000Z-0001-a1b2c3d4e5f60718",
                                           "2026-12-16T20:18:33.976Z-000D-9eaaeff04da03043"};
  EXPECT_EQ(murmur3_32(stamps[0]), 2305353169U);
  EXPECT_EQ(murmur3_32(stamps[2]), 1384216942U);
  ActualMerkle all;
  // Inserting all three stamps must give the same root hash, and the same hash at one deep leaf,
  // as the values noted above.
  for (const auto& stamp : stamps) all.insert(*ActualTimestamp::parse(stamp));
  EXPECT_EQ(all.trie()["hash"], 1955313127);
  EXPECT_EQ(all.trie()["1"]["2"]["2"]["2"]["2"]["1"]["2"]["0"]["0"]["2"]["0"]["0"]["2"]["0"]["2"]["0"]["hash"],
            638241929);
  ActualMerkle first;
  first.insert(*ActualTimestamp::parse(stamps[0]));
  // diff reports, in epoch milliseconds, where two tries start to differ. Here that is the first
  // stamp's time, which both tries hold.
  EXPECT_EQ(ActualMerkle::diff(all.trie(), first.trie()), 1717236000000);
  // Identical tries have no difference.
  EXPECT_EQ(ActualMerkle::diff(all.trie(), all.trie()), std::nullopt);
}

TEST(ActualKey, OpensWhatActualSealedAndNothingElse) {
  // Sealed by Node's crypto with the same derivation (PBKDF2 SHA-512, 10 000 rounds).
  const ActualSealed from_node{base64_decode("AAECAwQFBgcICQoL"),
                               base64_decode("CIwxJhPCHRsgGUqxRMBRfA=="),
                               base64_decode("ejyURnqGQ89uCZ8=")};
  // The key is derived from a password and a salt given as base64 text.
  const auto key = ActualKey::derive("budget key 31", "c2FsdHNhbHQ=");
  EXPECT_EQ(key.open(from_node), "Actual text");
  // A key from another password opens nothing, rather than giving wrong text.
  EXPECT_FALSE(ActualKey::derive("not the key", "c2FsdHNhbHQ=").open(from_node));
  const auto sealed = key.seal("round trip");
  EXPECT_EQ(key.open(sealed), "round trip");
  ActualSealed altered = sealed;
  // Flipping one bit of the sealed data must make open fail, so sealing detects changes as well as
  // hiding text.
  altered.data[0] ^= 1;
  EXPECT_FALSE(key.open(altered));
}

// Builds a stored row with every field set. New split lines copy these values, so the expected
// cells below can name them.
ActualStoredTransaction stored(std::string id, long long amount) {
  ActualStoredTransaction t;
  t.id = std::move(id);
  t.account = "acct";
  t.date = 20240602;
  t.amount = amount;
  t.payee = "payee";
  t.category = "shopping";
  t.cleared = 1;
  t.reconciled = 0;
  t.starting_balance_flag = 0;
  t.sort_order = 1717236000000.0;
  return t;
}

// Each change becomes "row column value", so whole lists compare as text. Values carry a type tag:
// S: for strings, N: for numbers and 0: for null.
std::vector<std::string> cells(const std::vector<ActualCellChange>& changes) {
  std::vector<std::string> texts;
  for (const auto& c : changes) texts.push_back(c.row + " " + c.column + " " + c.value);
  return texts;
}

TEST(ActualWrites, AnEditAndASplitSetTheCellsActualsClientSets) {
  int ids = 0;
  const auto new_id = [&] { return "line" + std::to_string(++ids); };
  const nlohmann::json edit = {{"id", "t"}, {"amount", -3000}, {"notes", "Amazon.com: Mat"},
                               {"category", "books"}};
  // The amount matches the stored row, so only notes and category are set; an unchanged amount
  // writes no cell.
  EXPECT_EQ(cells(actual_cell_changes(edit, stored("t", -3000), new_id)),
            (std::vector<std::string>{"t notes S:Amazon.com: Mat", "t category S:books"}));

  const nlohmann::json split = {
      {"id", "t"}, {"amount", -3000}, {"notes", "order 1"},
      {"lines", {{{"amount", -1000}, {"category", "books"}, {"notes", "a"}},
                 {{"amount", -2000}, {"category", nullptr}, {"notes", "b"}}}}};
  auto was_split = stored("t", -3000);
  was_split.is_parent = true;
  // The stored transaction is already a split with one line, whose id is old.
  was_split.lines = {stored("old", -3000)};
  const auto changes = cells(actual_cell_changes(split, was_split, new_id));
  // The first four changes come in this order: the parent is marked, its notes are set, its
  // category is cleared, and the old line gets a tombstone.
  EXPECT_EQ(std::vector<std::string>(changes.begin(), changes.begin() + 4),
            (std::vector<std::string>{"t isParent N:1", "t notes S:order 1", "t category 0:",
                                      "old tombstone N:1"}));
  // New lines take ids from new_id and copy the parent's account, date, payee and flags. Their
  // sort orders count down by position: -1, then -2.
  EXPECT_THAT(changes, ::testing::IsSupersetOf(
                           {"line1 isChild N:1", "line1 isParent N:0", "line1 parent_id S:t",
                            "line1 acct S:acct", "line1 date N:20240602", "line1 amount N:-1000",
                            "line1 category S:books", "line1 notes S:a", "line1 sort_order N:-1",
                            "line1 description S:payee", "line1 cleared N:1",
                            "line1 reconciled N:0", "line1 starting_balance_flag N:0",
                            "line2 amount N:-2000", "line2 sort_order N:-2", "line2 notes S:b"}));
  // A null category on a new line writes no cell at all.
  EXPECT_THAT(changes, ::testing::Not(::testing::Contains("line2 category 0:")));
  // Replacing the split by an edit deletes its lines.
  EXPECT_THAT(cells(actual_cell_changes(edit, was_split, new_id)),
              ::testing::IsSupersetOf({"t isParent N:0", "old tombstone N:1"}));
}

TEST(ActualWrites, ATransactionNoLongerAsReadIsNotWritten) {
  const nlohmann::json edit = {{"id", "t"}, {"amount", -3000}, {"notes", "x"}};
  struct Case {
    std::string name;
    ActualStoredTransaction current;
    std::string says;
  };
  auto gone = stored("t", -3000);
  gone.tombstone = true;
  auto line = stored("t", -3000);
  line.is_child = true;
  // Each case must be refused before any cell is made: a deleted row, a row that is a line of a
  // split, and a row whose amount moved by a cent since it was read.
  for (const Case& c : {Case{"deleted", gone, "no longer in the budget"},
                        Case{"a line", line, "a line of a split"},
                        Case{"changed", stored("t", -2999), "changed since it was read"}}) {
    EXPECT_THAT([&] { actual_cell_changes(edit, c.current, [] { return std::string("n"); }); },
                ::testing::ThrowsMessage<ActualLedgerError>(HasSubstr(c.says)))
        << c.name;
  }
}

TEST(ActualWrites, LandedMeansExactlyWhatWasAsked) {
  const nlohmann::json split = {
      {"id", "t"}, {"amount", -3000}, {"notes", "order"},
      {"lines", {{{"amount", -1000}, {"category", "a"}, {"notes", "x"}},
                 {{"amount", -2000}, {"category", "b"}, {"notes", "y"}}}}};
  auto t = stored("t", -3000);
  t.is_parent = true;
  t.notes = "order";
  // Builds lines as stored, each with its own amount, category and notes.
  auto line = [](long long amount, const char* category, const char* notes) {
    auto l = stored("l", amount);
    l.category = category;
    l.notes = notes;
    return l;
  };
  t.lines = {line(-2000, "b", "y"), line(-1000, "a", "x")};
  // The stored lines are in the reverse order and still count as landed, so lines are matched by
  // content, not position.
  EXPECT_TRUE(actual_update_landed(split, t));
  t.lines[0].category = "a";
  // One line now has the wrong category, so the split did not land.
  EXPECT_FALSE(actual_update_landed(split, t));
  auto edited = stored("t", -3000);
  edited.notes = "order";
  // An edit has landed when its notes and its category match. stored() sets the category to
  // shopping, so books does not match.
  EXPECT_TRUE(actual_update_landed({{"id", "t"}, {"notes", "order"}, {"category", "shopping"}}, edited));
  EXPECT_FALSE(actual_update_landed({{"id", "t"}, {"notes", "order"}, {"category", "books"}}, edited));
}

// A budget file as the server serves it: the tables brellow reads, one transaction whose
// notes were last set at `notes_at`, zipped with its metadata.
std::string budget_zip(const std::filesystem::path& folder, const std::string& notes_at,
                       bool with_notes_column = true) {
  // Builds the smallest database the budget file reads: the message and clock tables, the two
  // mapping tables and transactions. It holds one row, t, whose notes were set by one message at
  // notes_at.
  const auto path = folder / "made.sqlite";
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  // Leaving the notes column out gives a budget whose transactions table lacks it, for the error
  // test below.
  const std::string notes_column = with_notes_column ? "notes TEXT," : "";
  const std::string sql =
      "CREATE TABLE messages_crdt (id INTEGER PRIMARY KEY, timestamp TEXT NOT NULL UNIQUE, "
      "dataset TEXT NOT NULL, row TEXT NOT NULL, column TEXT NOT NULL, value BLOB NOT NULL);"
      "CREATE TABLE messages_clock (id INTEGER PRIMARY KEY, clock TEXT);"
      "CREATE TABLE category_mapping (id TEXT PRIMARY KEY, transferId TEXT);"
      "CREATE TABLE payee_mapping (id TEXT PRIMARY KEY, targetId TEXT);"
      "CREATE TABLE transactions (id TEXT PRIMARY KEY, isParent INTEGER DEFAULT 0, isChild "
      "INTEGER DEFAULT 0, acct TEXT, category TEXT, amount INTEGER, description TEXT, " +
      notes_column +
      "date INTEGER, imported_description TEXT, starting_balance_flag INTEGER DEFAULT 0, "
      "parent_id TEXT, sort_order REAL, tombstone INTEGER DEFAULT 0);"
      "INSERT INTO transactions (id, acct, amount, date" + (with_notes_column ? ", notes" : "") +
      ") VALUES ('t', 'acct', -3000, 20240602" + (with_notes_column ? ", 'first'" : "") + ");"
      "INSERT INTO messages_crdt (timestamp, dataset, row, column, value) VALUES ('" + notes_at +
      "', 'transactions', 't', 'notes', 'S:first');";
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  const auto zip_path = folder / "budget.zip";
  int error = 0;
  zip_t* archive = zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  zip_file_add(archive, "db.sqlite", zip_source_file(archive, path.c_str(), 0, -1), 0);
  // The metadata's lastSyncedTimestamp is notes_at, which the file reports as last_synced.
  const std::string metadata = R"({"lastSyncedTimestamp":")" + notes_at + R"("})";
  zip_file_add(archive, "metadata.json",
               zip_source_buffer(archive, metadata.data(), metadata.size(), 0), 0);
  zip_close(archive);
  // The whole archive is read back as bytes, the form ActualBudgetFile is built from.
  std::ifstream in(zip_path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

ActualMessage message(const std::string& at, const std::string& row, const std::string& column,
                      const std::string& value) {
  // Every message belongs to the transactions dataset. The timestamp text must be valid, because
  // the parse result is dereferenced.
  return {*ActualTimestamp::parse(at), "transactions", row, column, value};
}

TEST(ActualBudgetFile, EachCellKeepsItsLatestValueWhateverTheOrderOfArrival) {
  const test_support::TempDir folder;
  const std::string t1 = "2024-06-01T10:00:00.000Z-0000-a1b2c3d4e5f60718";
  const std::string t0 = "2024-05-01T10:00:00.000Z-0000-b1b2c3d4e5f60718";
  const std::string t2 = "2024-07-01T10:00:00.000Z-0000-b1b2c3d4e5f60718";
  const std::string t3 = "2024-07-02T10:00:00.000Z-0000-b1b2c3d4e5f60718";
  std::filesystem::create_directories(folder.path() / "copy");
  // The third argument is the version text that errors name.
  ActualBudgetFile file(budget_zip(folder.path(), t1), folder.path() / "copy", "26.10.0");
  EXPECT_EQ(file.last_synced(), t1);
  // Messages for t's notes arrive newest, then oldest, then middle, and the newest value is kept.
  // A column the table lacks is accepted without error, and messages for the unknown row new add a
  // transaction.
  file.apply({message(t3, "t", "notes", "S:latest"), message(t0, "t", "notes", "S:older"),
              message(t2, "t", "notes", "S:between"), message(t2, "t", "a_newer_column", "N:1"),
              message(t2, "new", "acct", "S:acct"), message(t3, "new", "amount", "N:-500"),
              message(t3.substr(0, 24) + "-0001-b1b2c3d4e5f60718", "new", "date", "N:20240701")});
  EXPECT_EQ(file.transaction("t")->notes, "latest");
  const auto added = file.transaction("new");
  ASSERT_TRUE(added);
  EXPECT_EQ(added->amount, -500);
  // The date message shares t3's milliseconds but has counter 0001, so it is the latest of all.
  EXPECT_EQ(file.latest()->text(), t3.substr(0, 24) + "-0001-b1b2c3d4e5f60718");
  // A repeat changes nothing; an older value never wins.
  file.apply({message(t0, "t", "notes", "S:older"), message(t3, "t", "notes", "S:latest")});
  EXPECT_EQ(file.transaction("t")->notes, "latest");
  // Both the original t and the added row are in acct after the date given.
  EXPECT_EQ(file.transactions("acct", "2024-01-01").size(), 2U);
}

TEST(ActualBudgetFile, AColumnItNeedsThatIsMissingIsAClearErrorNamingTheVersion) {
  const test_support::TempDir folder;
  std::filesystem::create_directories(folder.path() / "copy");
  ActualBudgetFile file(
      budget_zip(folder.path(), "2024-06-01T10:00:00.000Z-0000-a1b2c3d4e5f60718", false),
      folder.path() / "copy", "27.1.0");
  // Opening the file succeeds. The missing notes column fails only when transactions are read, and
  // the error names the version and the column.
  EXPECT_THAT([&] { file.transactions("acct", "2024-01-01"); },
              ::testing::ThrowsMessage<ActualLedgerError>(
                  ::testing::AllOf(HasSubstr("27.1.0"), HasSubstr("\"notes\""))));
  // Bytes that are not a zip fail when the file is built.
  EXPECT_THAT([&] { ActualBudgetFile("not a zip", folder.path() / "copy", "27.1.0"); },
              ::testing::ThrowsMessage<ActualLedgerError>(HasSubstr("not a zip")));
}

}  // namespace
}  // namespace brellow
