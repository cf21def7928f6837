// YNAB's amounts, memos and answers as the ledger reads and writes them, without a service.

#include "brellow/ledgers/ynab/ynab_records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brellow/ledgers/ynab/ynab_memo.h"
#include "brellow/ledgers/ynab/ynab_save.h"

namespace brellow::ynab {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// A milliunit is 1000 micro-dollars with the sign flipped. For example, -294230 milliunits (an
// outflow of 294.23) becomes a debit of 294230000.0, and -1 becomes 1000.0.
TEST(YnabAmountsTest, MilliunitsAndMicroDollarsConvertExactly) {
  // Outflows are negative in YNAB and debits (positive) in the engine.
  EXPECT_EQ(micro_usd_from_milliunits(-294230), 294230000.0);
  EXPECT_EQ(micro_usd_from_milliunits(16730), -16730000.0);
  EXPECT_EQ(micro_usd_from_milliunits(-1), 1000.0);
  // The largest value is 2^53/1000, so its micro-dollar value times 1000 stays within 2^53, where
  // a double still holds every integer exactly. The round trip must give it back unchanged, and
  // one milliunit more must be refused with YnabFormatError rather than rounded.
  const std::int64_t largest = (std::int64_t{1} << 53) / 1000;
  EXPECT_EQ(milliunits_from_micro_usd(micro_usd_from_milliunits(largest)), largest);
  EXPECT_THROW(micro_usd_from_milliunits(largest + 1), YnabFormatError);

  EXPECT_EQ(milliunits_from_micro_usd(294230000.0), -294230);
  EXPECT_EQ(milliunits_from_micro_usd(-16730000.0), 16730);
  // The reverse conversion gives nullopt for any amount that is not a whole number of milliunits,
  // here 1.5 and 3333.3333333, instead of rounding it.
  EXPECT_EQ(milliunits_from_micro_usd(1500.0), std::nullopt);  // a millicent and a half
  EXPECT_EQ(milliunits_from_micro_usd(3333333.3333), std::nullopt);
}

// A transaction carrying only an amount is all that line_amounts needs here to stand for one split
// line.
TransactionPtr line_of(MicroUsd amount) {
  auto line = std::make_shared<Transaction>();
  line->amount = amount;
  return line;
}

// Line amounts are engine micro-dollars, while the total and the expected amounts are YNAB
// milliunits.
struct LinesCase {
  std::string name;
  std::vector<MicroUsd> lines;
  std::int64_t total;
  std::vector<std::int64_t> expected;  // empty: refused
};

class YnabLineAmountsTest : public ::testing::TestWithParam<LinesCase> {};

TEST_P(YnabLineAmountsTest, AddUpExactlyOrAreRefused) {
  std::vector<TransactionPtr> lines;
  for (const MicroUsd amount : GetParam().lines) lines.push_back(line_of(amount));
  if (GetParam().expected.empty()) {
    EXPECT_THROW(line_amounts(lines, GetParam().total), SplitCheckError);
  } else {
    EXPECT_EQ(line_amounts(lines, GetParam().total), GetParam().expected);
  }
}

// WholeLines traced: 19990000, 25000000 and -1270000 convert to -19990, -25000 and 1270, which sum
// to the total of -43720. In OneCentShort the lines come to -15000 against -15010, so they are
// refused. In FractionsTooFarOff the rounded shares come to -10000, which is 30 milliunits short
// of -10030.
INSTANTIATE_TEST_SUITE_P(
    Splits, YnabLineAmountsTest,
    ::testing::Values(
        LinesCase{"WholeLines", {19990000, 25000000, -1270000}, -43720, {-19990, -25000, 1270}},
        LinesCase{"RefundLines", {-10000000, -6730000}, 16730, {10000, 6730}},
        // Two thirds of a three-unit item's tax: rounded to cents, the cent left over goes
        // to the larger fraction.
        LinesCase{"FractionalShares", {6666666.67, 3333333.33}, -10000, {-6670, -3330}},
        LinesCase{"OneCentShort", {10000000, 5000000}, -15010, {}},
        LinesCase{"FractionsTooFarOff", {6666666.67, 3333333.33}, -10030, {}}),
    [](const auto& info) { return info.param.name; });

// In the note, each newline becomes " · ", and read_composed_memo turns those back into newlines
// after the first separator. In the description, a newline becomes a plain space, and a tab
// anywhere becomes a space. The line " - Timer" keeps its leading space, hence the double space
// after the separator.
TEST(YnabMemoTest, HoldsTheDescriptionThenTheNoteOnOneLineAndReadsBack) {
  const std::string memo = compose_memo("Amazon.com: Kitchen Timer",
                                        "Amazon order id: 113-1\nBuyer: Robin\nItem(s):\n - Timer");
  EXPECT_EQ(
      memo,
      "Amazon.com: Kitchen Timer · Amazon order id: 113-1 · Buyer: Robin · Item(s): ·  - Timer");
  const MemoParts parts = read_composed_memo(memo);
  EXPECT_EQ(parts.description, "Amazon.com: Kitchen Timer");
  EXPECT_EQ(parts.note, "Amazon order id: 113-1\nBuyer: Robin\nItem(s):\n - Timer");

  // With an empty note, no separator is added, and reading back gives an empty note.
  EXPECT_EQ(compose_memo("Amazon.com: Timer", ""), "Amazon.com: Timer");
  EXPECT_EQ(read_composed_memo("Amazon.com: Timer").note, "");
  EXPECT_EQ(compose_memo("Two\nlines", "a\tb"), "Two lines · a b");
}

// The note is 400 two-byte "é" characters twice. It is cut so the memo counts exactly
// MEMO_MAX_CHARACTERS characters, the last of which is the ellipsis.
TEST(YnabMemoTest, LongMemoIsCutToTheLimitWithAnEllipsis) {
  const std::string description = "Amazon.com: Lamp";
  // Characters, not bytes: "é" takes two bytes.
  std::string accented;
  for (int i = 0; i < 400; ++i) accented += "é";
  const std::string memo = compose_memo(description, accented + "\n" + accented);
  EXPECT_EQ(character_count(memo), MEMO_MAX_CHARACTERS);
  EXPECT_TRUE(memo.starts_with(description + " · éé"));
  EXPECT_TRUE(memo.ends_with("é…"));

  // The length of `fits` is the limit less the description and the three characters of " · ", so
  // the note fills the memo exactly and is kept whole. One extra 'n' overflows by one character,
  // so two 'n's give way to a single "…" and the memo is again at the limit.
  const std::string fits(MEMO_MAX_CHARACTERS - description.size() - 3, 'n');
  EXPECT_EQ(compose_memo(description, fits), description + " · " + fits);
  EXPECT_EQ(compose_memo(description, fits + "n"),
            description + " · " + std::string(fits.size() - 1, 'n') + "…");
}

// Matching ignores case: "MY SHOP: " matches "my shop: ". An empty memo matches no prefix.
TEST(YnabMemoTest, OnlyMemosStartingWithATaggedPrefixAreThisProgramsOwn) {
  const std::vector<std::string> prefixes = {"amazon.com", "my shop: "};
  EXPECT_TRUE(starts_with_tagged_prefix("Amazon.com: Lamp · note", prefixes));
  EXPECT_TRUE(starts_with_tagged_prefix("MY SHOP: Lamp", prefixes));
  EXPECT_FALSE(starts_with_tagged_prefix("Birthday gift · for mom", prefixes));
  EXPECT_FALSE(starts_with_tagged_prefix("", prefixes));
}

// Answers that cannot be read name what is wrong and where.
struct FormatCase {
  std::string name;
  json data;
  std::string message;
};

class YnabFormatTest : public ::testing::TestWithParam<FormatCase> {};

// Reaching FAIL means read_transactions accepted a malformed answer. Otherwise, the
// YnabFormatError message must contain the case's text.
TEST_P(YnabFormatTest, NamesTheTransactionAndTheMember) {
  TransactionReading reading;
  reading.account_ids = {"acct"};
  try {
    read_transactions(GetParam().data, reading);
    FAIL() << "read";
  } catch (const YnabFormatError& failure) {
    EXPECT_THAT(failure.what(), HasSubstr(GetParam().message));
  }
}

// The helper starts from a readable transaction of account "acct" and replaces one member, so each
// case is wrong in that member only.
json transaction_with(const char* member, json value) {
  json t = {{"id", "t-9"},          {"date", "2024-03-01"}, {"amount", -1000},
            {"account_id", "acct"}, {"approved", true},     {"subtransactions", json::array()}};
  t[member] = std::move(value);
  return {{"transactions", {t}}};
}

// Messages count transactions and their lines from 1 and name the transaction's id. HugeAmount
// uses 2^60 milliunits, far beyond the 2^53/1000 limit tested above.
INSTANTIATE_TEST_SUITE_P(
    Answers, YnabFormatTest,
    ::testing::Values(
        FormatCase{"NoList", json::object(), "member \"transactions\" is missing"},
        FormatCase{"FractionalAmount", transaction_with("amount", 1.5),
                   "transaction 1 (id t-9) member \"amount\" should be a whole number"},
        FormatCase{"HugeAmount", transaction_with("amount", std::int64_t{1} << 60),
                   "beyond the amounts this program can hold"},
        FormatCase{"BadDate", transaction_with("date", "03/01/2024"), "is not a date"},
        FormatCase{"LineWithoutAmount",
                   transaction_with("subtransactions", json::array({{{"id", "s-1"}}})),
                   "line 1 of transaction 1 (id t-9) member \"amount\" is missing"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace brellow::ynab
