/*
 * Pins down how raw Mint transaction objects become Transaction records and how those records are
 * reshaped afterwards. Member names pass through convertCamel_to_underscores before they are
 * matched to fields. Dates are read by parse_mint_date relative to a given today, and amounts
 * become signed MicroUsd values. Bad input raises TransactionReadError naming the record and
 * member. Later tests cover split, update_category_id, unsplit rebuilding parents from child
 * records, and old_and_new_are_identical comparing an existing record with proposed ones. Helpers
 * build records directly, so those tests do not depend on the JSON reader.
 */
#include "brellow/engine/ledger/transaction.h"
#include "brellow/ledgers/mint/mint_transactions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace brellow {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::ElementsAre;
using testing::HasSubstr;

// Year-less dates such as "Jun 3" are read against this day, so they fall in 2024.
constexpr Date kToday = 2024y / std::chrono::June / 15;

// A transaction object as the service sends it, with members the system does not use.
json mint_object() {
  return {{"id", 1234567},
          {"date", "Jun 3"},
          {"odate", "Jun 2"},
          {"amount", "$12.34"},
          {"isDebit", true},
          {"isPending", false},
          {"isChild", false},
          {"merchant", "Amazon"},
          {"omerchant", "AMZN Mktp US*2K3"},
          {"mmerchant", "Amazon.com"},
          {"category", "Shopping"},
          {"categoryId", 2},
          {"note", ""},
          {"fi", "Bank"},
          {"isCheck", false},
          {"labels", json::array()}};
}

// Reads a single object and returns a copy of its only record.
Transaction read_one(const json& object) {
  return *parse_from_json(std::vector<json>{object}, kToday).at(0);
}

// is_debit follows the sign, so a zero amount counts as a credit. Every record gets id 1 and
// today's date unless a test changes them.
TransactionPtr make_transaction(std::string merchant, MicroUsd amount,
                                std::string category = "Shopping", std::string note = "") {
  auto t = std::make_shared<Transaction>();
  t->id = 1;
  t->date = t->original_date = kToday;
  t->merchant = std::move(merchant);
  t->amount = amount;
  t->is_debit = amount > 0;
  t->category = std::move(category);
  t->note = std::move(note);
  return t;
}

// Each child takes its merchant plus "-id" as a text id, so children differ from one another. The
// parent id may be a number or text, and unsplit keeps the two kinds apart.
TransactionPtr make_child(json pid, std::string merchant, MicroUsd amount) {
  auto t = make_transaction(merchant, amount);
  t->id = json(merchant + "-id");
  t->is_child = true;
  t->parent_id = std::move(pid);
  return t;
}

// PrintTo shows only the member name, so failure output names the case.
struct NameCase {
  std::string member;
  std::string field;

  friend void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.member << '"'; }
};

class NameConversionTest : public testing::TestWithParam<NameCase> {};

TEST_P(NameConversionTest, ConvertsMemberNameToFieldName) {
  EXPECT_EQ(convertCamel_to_underscores(GetParam().member), GetParam().field);
}

// A leading capital or an all-capital name becomes lower case with no underscore in front. A run
// of capitals stays one word, so "getHTTPResponse" gives "get_http_response". Digits do not split
// a word, names already in snake case and the empty name pass unchanged, and "Some Key" yields a
// double underscore.
INSTANTIATE_TEST_SUITE_P(Names, NameConversionTest,
                         testing::Values(NameCase{"isDebit", "is_debit"},
                                         NameCase{"isPending", "is_pending"},
                                         NameCase{"categoryId", "category_id"},
                                         NameCase{"odate", "odate"}, NameCase{"pid", "pid"},
                                         NameCase{"mmerchant", "mmerchant"}, NameCase{"ABC", "abc"},
                                         NameCase{"aBcDe", "a_bc_de"},
                                         NameCase{"Some Key", "some__key"},
                                         NameCase{"getHTTPResponse", "get_http_response"},
                                         NameCase{"version2Name", "version2_name"},
                                         NameCase{"is_child", "is_child"}, NameCase{"", ""}));

struct DateCase {
  std::string text;
  Date today;
  Date expected;

  friend void PrintTo(const DateCase& c, std::ostream* os) {
    *os << '"' << c.text << "\" on " << to_iso_string(c.today);
  }
};

class MintDateTest : public testing::TestWithParam<DateCase> {};

TEST_P(MintDateTest, ReadsDate) {
  const auto& c = GetParam();
  // Each case brings its own today. "Dec 31" read on 30 Dec 2024 would be one day ahead, so it
  // goes back to 2023. "Feb 29" read on 1 Jan 2025 goes to 2024.
  EXPECT_EQ(parse_mint_date(c.text, c.today), c.expected)
      << c.text << " on " << to_iso_string(c.today);
}

// Dates without a year are never in the future, also around New Year.
INSTANTIATE_TEST_SUITE_P(YearOfRecentDate, MintDateTest,
                         testing::Values(DateCase{"Dec 30", 2024y / 12 / 30, 2024y / 12 / 30},
                                         DateCase{"Dec 31", 2024y / 12 / 30, 2023y / 12 / 31},
                                         DateCase{"Jan 2", 2021y / 1 / 2, 2021y / 1 / 2},
                                         DateCase{"Dec 31", 2021y / 1 / 2, 2020y / 12 / 31},
                                         DateCase{"Dec 27", 2024y / 12 / 29, 2024y / 12 / 27},
                                         DateCase{"Feb 29", 2024y / 12 / 30, 2024y / 2 / 29},
                                         DateCase{"Feb 29", 2025y / 1 / 1, 2024y / 2 / 29}));

// Month names ignore case and the blanks between parts may repeat. With kToday of 15 June, "Sep
// 30" goes back to 2023. Numeric texts are M/D/YY with one- or two-digit month and day: years 00
// to 68 land in 2000 to 2068, and 69 lands in 1969.
INSTANTIATE_TEST_SUITE_P(Forms, MintDateTest,
                         testing::Values(DateCase{"Mar 7", kToday, 2024y / 3 / 7},
                                         DateCase{"Mar 07", kToday, 2024y / 3 / 7},
                                         DateCase{"mAR  7", kToday, 2024y / 3 / 7},
                                         DateCase{"Sep 30", kToday, 2023y / 9 / 30},
                                         DateCase{"12/30/24", kToday, 2024y / 12 / 30},
                                         DateCase{"1/2/05", kToday, 2005y / 1 / 2},
                                         DateCase{"01/02/05", kToday, 2005y / 1 / 2},
                                         DateCase{"1/2/68", kToday, 2068y / 1 / 2},
                                         DateCase{"1/2/69", kToday, 1969y / 1 / 2},
                                         DateCase{"2/29/00", kToday, 2000y / 2 / 29}));

class UnreadableMintDateTest : public testing::TestWithParam<std::string> {};

// Rejected forms include a day of 31 in April, day 0, a three-digit day, a missing or extra blank,
// the full month name, 29 Feb in 2023, month 0 or 13, four- or one-digit years, dashes and a
// three-digit month.
TEST_P(UnreadableMintDateTest, FailsNamingTheText) {
  try {
    parse_mint_date(GetParam(), 2024y / 12 / 30);
    // Reaching this line means the text was accepted; the failure shows which.
    FAIL() << "read \"" << GetParam() << "\"";
  } catch (const TransactionReadError& error) {
    EXPECT_THAT(error.what(), HasSubstr("\"" + GetParam() + "\""));
  }
}

TEST(MintDateTest, TwentyNinthOfFebruaryOutsideALeapYearIsUnreadable) {
  // Read on 1 March 2025, the text is placed in 2025, which has no such day, so reading fails.
  // Read on 1 Jan 2025 it goes back to 2024, because 2025 would put it in the future.
  EXPECT_THROW(parse_mint_date("Feb 29", 2025y / 3 / 1), TransactionReadError);
}

// Read on 2024-12-30.
INSTANTIATE_TEST_SUITE_P(Texts, UnreadableMintDateTest,
                         testing::Values("Apr 31", "Dec 0", "Dec 123", "Dec30", " Dec 30",
                                         "Dec 30 ", "December 30", "Dec", "", "2/29/23", "13/1/24",
                                         "0/1/24", "12/30/2024", "12/30/4", "12-30-24",
                                         "123/1/24"));

TEST(ParseFromJsonTest, ReadsEveryUsedMember) {
  json object = mint_object();
  // A text id and a number pid show that ids keep their JSON type.
  object["id"] = "8765";
  object["pid"] = 1234;
  object["isChild"] = true;
  object["isPending"] = true;
  object["note"] = "a note";

  const Transaction t = read_one(object);

  EXPECT_EQ(t.id, json("8765"));  // the type is kept
  ASSERT_TRUE(t.parent_id.has_value());
  EXPECT_EQ(*t.parent_id, json(1234));
  // "Jun 3" and "Jun 2" carry no year and take 2024 from kToday.
  EXPECT_EQ(t.date, 2024y / 6 / 3);
  EXPECT_EQ(t.original_date, 2024y / 6 / 2);
  // "$12.34" becomes 12,340,000 millionths of a dollar.
  EXPECT_EQ(t.amount, 12'340'000);
  EXPECT_TRUE(t.is_debit);
  EXPECT_TRUE(t.is_pending);
  EXPECT_TRUE(t.is_child);
  EXPECT_EQ(t.merchant, "Amazon");
  EXPECT_EQ(t.original_merchant, "AMZN Mktp US*2K3");
  EXPECT_EQ(t.ledger_merchant, "Amazon.com");
  EXPECT_EQ(t.category, "Shopping");
  EXPECT_EQ(t.category_id, 2);
  EXPECT_EQ(t.note, "a note");
  // Reading never marks a match or fills orders or children.
  EXPECT_FALSE(t.matched);
  EXPECT_TRUE(t.orders.empty());
  EXPECT_TRUE(t.children.empty());
}

TEST(ParseFromJsonTest, AssignsMembersByConvertedName) {
  json object = mint_object();
  // Snake-case keys still fill the fields, since camelCase and snake_case both convert to the same
  // field name. With no pid, parent_id stays empty.
  object.erase("isPending");
  object.erase("categoryId");
  object["is_pending"] = true;
  object["category_id"] = 44;
  object.erase("pid");

  const Transaction t = read_one(object);

  EXPECT_TRUE(t.is_pending);
  EXPECT_EQ(t.category_id, 44);
  EXPECT_FALSE(t.parent_id.has_value());
}

TEST(ParseFromJsonTest, KeepsOrderAndAdvancesProgressPerRecord) {
  struct CountingSink : ProgressSink {
    int count = 0;
    void next(int increment) override { count += increment; }
    void finish() override {}
  } sink;
  std::vector<json> objects(3, mint_object());
  objects[0]["id"] = 1;
  objects[1]["id"] = 2;
  objects[2]["id"] = 3;

  const auto records = parse_from_json(objects, kToday, &sink);

  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0]->id, 1);
  EXPECT_EQ(records[2]->id, 3);
  // The sink advances by one step per record, three in all, and the records keep their input
  // order.
  EXPECT_EQ(sink.count, 3);
}

TEST(ParseFromJsonTest, AcceptsAJsonArray) {
  const json objects = json::array({mint_object(), mint_object()});
  // The vector inside a json array works as input too.
  EXPECT_EQ(parse_from_json(objects.get_ref<const json::array_t&>(), kToday).size(), 2u);
}

struct AmountCase {
  json amount;
  bool is_debit;
  MicroUsd expected;

  friend void PrintTo(const AmountCase& c, std::ostream* os) {
    *os << c.amount.dump() << (c.is_debit ? " debit" : " credit");
  }
};

class AmountTest : public testing::TestWithParam<AmountCase> {};

TEST_P(AmountTest, IsNegatedForCredits) {
  json object = mint_object();
  object["amount"] = GetParam().amount;
  object["isDebit"] = GetParam().is_debit;
  // Text with a dollar sign and thousands commas and plain JSON numbers are both read, then
  // negated when isDebit is false. "not money" reads as 0 rather than failing.
  EXPECT_EQ(read_one(object).amount, GetParam().expected) << GetParam().amount.dump();
}

INSTANTIATE_TEST_SUITE_P(
    TextAndNumbers, AmountTest,
    testing::Values(AmountCase{"$5.00", false, -5'000'000}, AmountCase{"$5.00", true, 5'000'000},
                    AmountCase{"$1,234.56", true, 1'234'560'000}, AmountCase{5, false, -5'000'000},
                    AmountCase{12.34, true, 12'340'000}, AmountCase{"not money", true, 0}));

struct BadObjectCase {
  std::string name;
  std::function<void(json&)> change;
  std::string message;
};

class BadObjectTest : public testing::TestWithParam<BadObjectCase> {};

TEST_P(BadObjectTest, FailsNamingRecordAndMember) {
  std::vector<json> objects(2, mint_object());
  // Only the second object is changed, which shows that record numbers count from one ("Mint
  // transaction 2"). The first case also shows the id, as "(id 1234567)", in front of the member.
  GetParam().change(objects[1]);
  try {
    parse_from_json(objects, kToday);
    FAIL() << "no error";
  } catch (const TransactionReadError& error) {
    EXPECT_THAT(error.what(), HasSubstr("Mint transaction 2"));
    EXPECT_THAT(error.what(), HasSubstr(GetParam().message));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Objects, BadObjectTest,
    testing::Values(
        BadObjectCase{"MissingDate", [](json& o) { o.erase("date"); },
                      "(id 1234567): member \"date\" is missing"},
        BadObjectCase{"MissingOdate", [](json& o) { o.erase("odate"); }, "\"odate\" is missing"},
        BadObjectCase{"MissingAmount", [](json& o) { o.erase("amount"); }, "\"amount\" is missing"},
        BadObjectCase{"MissingIsDebit", [](json& o) { o.erase("isDebit"); },
                      "\"isDebit\" is missing"},
        BadObjectCase{"MissingId", [](json& o) { o.erase("id"); }, "\"id\" is missing"},
        BadObjectCase{"MissingCategory", [](json& o) { o.erase("category"); },
                      "\"category\" is missing"},
        BadObjectCase{"UnreadableDate", [](json& o) { o["odate"] = "Feb 30"; },
                      "\"odate\" holds \"Feb 30\""},
        BadObjectCase{"DateNotText", [](json& o) { o["date"] = 20240603; },
                      "\"date\" should be a string"},
        BadObjectCase{"FlagAsText", [](json& o) { o["isDebit"] = "true"; },
                      "\"isDebit\" should be true or false"},
        BadObjectCase{"NullText", [](json& o) { o["note"] = nullptr; },
                      "\"note\" should be a string but is null"},
        BadObjectCase{"CategoryIdNotWhole", [](json& o) { o["categoryId"] = "7a"; },
                      "\"categoryId\" should be"},
        BadObjectCase{"NotAnObject", [](json& o) { o = json::array(); },
                      "is a JSON array, not an object"}),
    [](const auto& info) { return info.param.name; });

TEST(TransactionTest, SplitCopiesIdentityAndClearsMatchAndChildren) {
  auto parent = make_transaction("Amazon", 30'000'000, "Groceries", "old note");
  parent->id = 99;
  parent->parent_id = json(98);
  parent->category_id = 17;
  parent->is_pending = true;
  parent->original_merchant = "AMZN";
  parent->children = {make_child(99, "a", 10'000'000)};
  // Matching one refund sets matched and adds one order entry, neither of which the split may
  // copy.
  parent->match({std::make_shared<Refund>()});

  // The new line takes the given amount, category, merchant and note. It keeps the parent's ids,
  // category id, pending flag and original fields, and starts unmatched with no orders or
  // children.
  const auto line = parent->split(-4'000'000, "Books", "A Book", "new note", false);

  EXPECT_EQ(line->id, 99);
  EXPECT_EQ(line->parent_id, json(98));
  EXPECT_EQ(line->category_id, 17);
  EXPECT_TRUE(line->is_pending);
  EXPECT_EQ(line->original_merchant, "AMZN");
  EXPECT_EQ(line->original_date, parent->original_date);
  EXPECT_FALSE(line->matched);
  EXPECT_TRUE(line->orders.empty());
  EXPECT_TRUE(line->children.empty());
  EXPECT_EQ(line->merchant, "A Book");
  EXPECT_EQ(line->category, "Books");
  EXPECT_EQ(line->amount, -4'000'000);
  EXPECT_FALSE(line->is_debit);
  EXPECT_EQ(line->note, "new note");
  // The original is untouched.
  EXPECT_TRUE(parent->matched);
  EXPECT_EQ(parent->orders.size(), 1u);
  EXPECT_EQ(parent->children.size(), 1u);
  EXPECT_EQ(parent->merchant, "Amazon");
}

TEST(TransactionTest, UpdateCategoryIdLooksUpTheName) {
  const CategoryMap categories{{"Shopping", 2}, {"Books", 4}};
  auto t = make_transaction("Amazon", 1'000'000, "Books");
  // The id is looked up by the current category name; an unknown name throws a runtime_error that
  // quotes it.
  t->update_category_id(categories);
  EXPECT_EQ(t->category_id, 4);

  t->category = "Unknown";
  EXPECT_THAT([&] { t->update_category_id(categories); },
              testing::ThrowsMessage<std::runtime_error>(HasSubstr("\"Unknown\"")));
}

TEST(UnsplitTest, PutsRecordsAheadOfRebuiltParentsInFirstSeenOrder) {
  const auto c1 = make_child(100, "c1", 3'333'333);
  const auto a = make_transaction("a", 1'000'000);
  const auto c2 = make_child("200", "c2", 5'000'000);
  const auto c3 = make_child(100, "c3", 3'333'333);
  const auto b = make_transaction("b", 2'000'000);
  c1->category = "Books";
  c1->category_id = 4;
  c1->note = "first child";

  // Records that are not children keep their input order at the front. One rebuilt parent per
  // parent id follows, in the order each id first appears, here 100 before "200".
  const auto result = unsplit(std::vector{c1, a, c2, c3, b});

  ASSERT_EQ(result.size(), 4u);
  EXPECT_EQ(result[0], a);
  EXPECT_EQ(result[1], b);
  const auto& parent = *result[2];
  EXPECT_EQ(parent.id, 100);
  EXPECT_FALSE(parent.parent_id.has_value());
  EXPECT_FALSE(parent.is_child);
  // The two children add up to 3,333,333 + 3,333,333 = 6,666,666 millionths, $6.666666, which
  // rounds to $6.67.
  EXPECT_EQ(parent.amount, 6'670'000);  // 6.666666 rounded to the cent
  EXPECT_TRUE(parent.is_debit);
  EXPECT_THAT(parent.children, ElementsAre(c1, c3));
  // Merchant, category, category id and note all come from the first child of the parent.
  EXPECT_EQ(parent.merchant, "c1");
  EXPECT_EQ(parent.category, "Books");
  EXPECT_EQ(parent.category_id, 4);
  EXPECT_EQ(parent.note, "first child");
  EXPECT_EQ(result[3]->id, json("200"));
  EXPECT_THAT(result[3]->children, ElementsAre(c2));
  // The children themselves are not changed.
  EXPECT_TRUE(c1->is_child);
  EXPECT_EQ(c1->parent_id, json(100));
}

TEST(UnsplitTest, ParentOfChildrenSummingToZeroOrLessIsACredit) {
  const auto zero =
      unsplit(std::vector{make_child(1, "x", 5'000'000), make_child(1, "y", -5'000'000)});
  ASSERT_EQ(zero.size(), 1u);
  // is_debit needs a positive sum, so children summing to zero give a credit parent, as does a
  // single negative child.
  EXPECT_EQ(zero[0]->amount, 0);
  EXPECT_FALSE(zero[0]->is_debit);

  const auto credit = unsplit(std::vector{make_child(1, "x", -5'000'000)});
  EXPECT_FALSE(credit[0]->is_debit);
}

TEST(UnsplitTest, NumberAndTextParentIdsAreDifferentParents) {
  // The number 7 and the text "7" are different JSON values, so they give two parents.
  EXPECT_EQ(unsplit(std::vector{make_child(7, "x", 1), make_child("7", "y", 1)}).size(), 2u);
}

TEST(UnsplitTest, ChildWithoutParentIdFails) {
  auto orphan = make_child(1, "x", 1);
  orphan->parent_id.reset();
  // A record marked as a child but without a parent id cannot be placed under any parent.
  EXPECT_THAT([&] { unsplit(std::vector{orphan}); },
              testing::ThrowsMessage<TransactionReadError>(HasSubstr("without a parent id")));
}

struct IdenticalCase {
  std::string name;
  std::vector<TransactionPtr> old_children;  // empty: old itself is compared
  std::vector<TransactionPtr> proposals;
  bool ignore_category;
  bool identical;
};

class OldAndNewTest : public testing::TestWithParam<IdenticalCase> {};

TEST_P(OldAndNewTest, ComparesKeySets) {
  const auto& c = GetParam();
  auto old = make_transaction("Amazon.com: Mouse", 10'000'000, "Electronics", "note");
  old->children = c.old_children;
  // old is "Amazon.com: Mouse", $10.00, "Electronics", "note"; each case sets its children and the
  // proposals.
  EXPECT_EQ(old_and_new_are_identical(*old, c.proposals, c.ignore_category), c.identical);
}

// Amounts compare to the cent: 10,000,400 millionths is still $10.00, while 10,010,000 is $10.01.
// Equal children collapse, so two equal children match one proposal, and order does not matter. A
// record with children is compared through them, not its own fields. A line break in a proposal
// matches either a blank or " | " in the old text, but the words must still agree.
INSTANTIATE_TEST_SUITE_P(
    Cases, OldAndNewTest,
    testing::Values(
        IdenticalCase{"Same",
                      {},
                      {make_transaction("Amazon.com: Mouse", 10'000'000, "Electronics", "note")},
                      false,
                      true},
        IdenticalCase{"OtherCategory",
                      {},
                      {make_transaction("Amazon.com: Mouse", 10'000'000, "Shopping", "note")},
                      false,
                      false},
        IdenticalCase{"OtherCategoryIgnored",
                      {},
                      {make_transaction("Amazon.com: Mouse", 10'000'000, "Shopping", "note")},
                      true,
                      true},
        IdenticalCase{"SameCents",
                      {},
                      {make_transaction("Amazon.com: Mouse", 10'000'400, "Electronics", "note")},
                      false,
                      true},
        IdenticalCase{"OtherCents",
                      {},
                      {make_transaction("Amazon.com: Mouse", 10'010'000, "Electronics", "note")},
                      false,
                      false},
        IdenticalCase{"OtherNote",
                      {},
                      {make_transaction("Amazon.com: Mouse", 10'000'000, "Electronics", "new")},
                      false,
                      false},
        IdenticalCase{"TwoEqualChildrenOneProposal",
                      {make_transaction("A", 5'000'000), make_transaction("A", 5'000'000)},
                      {make_transaction("A", 5'000'000)},
                      false,
                      true},
        IdenticalCase{"ChildrenInOtherOrder",
                      {make_transaction("A", 5'000'000), make_transaction("B", 5'000'000)},
                      {make_transaction("B", 5'000'000), make_transaction("A", 5'000'000)},
                      false,
                      true},
        IdenticalCase{"ChildrenNotParent",
                      {make_transaction("A", 5'000'000), make_transaction("B", 5'000'000)},
                      {make_transaction("Amazon.com: Mouse", 10'000'000, "Electronics", "note")},
                      false,
                      false},
        // Ledgers that keep texts on one line give back line breaks flattened.
        IdenticalCase{"LineBreaksFlattenedToBlanks",
                      {make_transaction("A: Mug, Blue", 5'000'000, "Home", "id 1 Buyer: R")},
                      {make_transaction("A: Mug,\nBlue", 5'000'000, "Home", "id 1\r\nBuyer: R")},
                      false,
                      true},
        IdenticalCase{"LineBreaksFlattenedToPipes",
                      {make_transaction("A: Mug, | Blue", 5'000'000, "Home", "id 1 | Buyer: R")},
                      {make_transaction("A: Mug,\nBlue", 5'000'000, "Home", "id 1\nBuyer: R")},
                      false,
                      true},
        IdenticalCase{"FlattenedButOtherWords",
                      {make_transaction("A: Mug, Red", 5'000'000, "Home", "id 1 Buyer: R")},
                      {make_transaction("A: Mug,\nBlue", 5'000'000, "Home", "id 1\nBuyer: R")},
                      false,
                      false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace brellow
