/*
 * Tests the helpers that turn item titles into transaction text: word-wise truncation to a
 * character target with an optional leading base, per-item titles with an "Nx" quantity prefix,
 * removal of a leading quantity, a budget shared between several titles, and the merchant, note
 * and category of a summarized or itemized order.
 */
#include "brellow/engine/tagging/descriptions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace brellow {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

struct TruncateCase {
  std::string title;
  double target;
  std::string base;
  std::string expected;

  // Prints the title, target and base, so a failing case can be identified from the output.
  friend void PrintTo(const TruncateCase& c, std::ostream* os) {
    *os << '"' << c.title << "\" to " << c.target << " after \"" << c.base << '"';
  }
};

class TruncateTitleTest : public testing::TestWithParam<TruncateCase> {};

TEST_P(TruncateTitleTest, ShortensAtWords) {
  const auto& c = GetParam();
  EXPECT_EQ(truncate_title(c.title, c.target, c.base), c.expected)
      << "\"" << c.title << "\" to " << c.target << " with \"" << c.base << "\"";
}

// A word can be kept even when it runs past the target: "Mouse" survives a target of 3 but not one
// of 2.5. The bracket, parenthesis and period cases show which trailing characters are dropped and
// which are kept.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, TruncateTitleTest,
    testing::Values(TruncateCase{"Wireless Mouse, Black", 12, "", "Wireless"},
                    TruncateCase{"Wireless Mouse, Black", 15, "", "Wireless Mouse"},
                    TruncateCase{"Mouse", 3, "", "Mouse"}, TruncateCase{"Mouse", 2.5, "", ""},
                    TruncateCase{"Batteries (Pack of 2)", 88, "", "Batteries (Pack of 2)"},
                    TruncateCase{"Socks [Blue]", 88, "", "Socks [Blue"},
                    TruncateCase{"Cable, 6 ft.", 88, "", "Cable, 6 ft"},
                    TruncateCase{"Wireless Mouse", 88, "2x", "2x Wireless Mouse"}));

// Blanks inside the title are kept, blanks around it are trimmed, and runs of blanks in the base
// are collapsed. A word that cannot fit leaves just the base, and a dash standing alone is not
// kept after "Hello".
INSTANTIATE_TEST_SUITE_P(
    Further, TruncateTitleTest,
    testing::Values(TruncateCase{"Two  Blanks", 88, "", "Two  Blanks"},
                    TruncateCase{" \tPadded Title \n", 88, "", "Padded Title"},
                    TruncateCase{"Supercalifragilistic", 12, "2x", "2x"},
                    TruncateCase{"Hello, - world", 8, "", "Hello"},
                    TruncateCase{"Ratio 3:", 88, "", "Ratio 3:"},
                    TruncateCase{"Why?", 88, "", "Why?"}, TruncateCase{"", 88, "", ""},
                    TruncateCase{"", 88, "2x", "2x"},
                    TruncateCase{"Mouse", 88, "a  b", "a b Mouse"},
                    // Lengths are characters: five accented letters are five, not ten.
                    TruncateCase{"\u00e9\u00e9\u00e9\u00e9\u00e9 x", 3, "",
                                 "\u00e9\u00e9\u00e9\u00e9\u00e9"}));

struct TitleCase {
  int quantity;
  std::string title;
  double target;
  std::string expected;

  friend void PrintTo(const TitleCase& c, std::ostream* os) {
    *os << c.quantity << " of \"" << c.title << "\" to " << c.target;
  }
};

class GetTitleTest : public testing::TestWithParam<TitleCase> {};

// The same title and quantity must give the same result whether they come from an Item or from a
// Refund.
TEST_P(GetTitleTest, ItemAndRefundGiveTheSameTitle) {
  const auto& c = GetParam();
  Item item;
  item.title = c.title;
  item.quantity = c.quantity;
  Refund refund;
  refund.title = c.title;
  refund.quantity = c.quantity;
  EXPECT_EQ(get_title(item, c.target), c.expected) << c.title;
  EXPECT_EQ(get_title(refund, c.target), c.expected) << c.title;
}

// A quantity above 1 adds an "Nx" prefix, while 1 and 0 add none. Non-ASCII characters and control
// characters other than tab are dropped, so an all-Japanese title leaves only the prefix, or
// nothing at all.
INSTANTIATE_TEST_SUITE_P(Titles, GetTitleTest,
                         testing::Values(TitleCase{3, "Caf\u00e9 Beans\u2122 Dark", 100,
                                                   "3x Caf Beans Dark"},
                                         TitleCase{2, "\u65e5\u672c\u8a9e", 100, "2x"},
                                         TitleCase{1, "\u65e5\u672c\u8a9e", 100, ""},
                                         TitleCase{1, "Wireless Mouse", 100, "Wireless Mouse"},
                                         TitleCase{0, "Wireless Mouse", 100, "Wireless Mouse"},
                                         TitleCase{12, "Very long title words", 10, "12x Very"},
                                         TitleCase{1,
                                                   "Tab\x01"
                                                   "bed\x7f Title\tHere",
                                                   100, "Tabbed Title\tHere"}));

TEST(GetTitleTest, DefaultTargetIsOneHundred) {
  Item item;
  item.quantity = 1;
  // Thirty copies of "words " make a 180-character title, far past the default target.
  for (int i = 0; i < 30; ++i) item.title += "words ";
  // After 16 words 4 of the 100 are left and half of "words" still fits; 17 words, 101 characters.
  EXPECT_EQ(get_title(item).size(), 17u * 6 - 1);
}

struct QtyCase {
  std::string text;
  std::string expected;

  friend void PrintTo(const QtyCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
};

class RmLeadingQtyTest : public testing::TestWithParam<QtyCase> {};

TEST_P(RmLeadingQtyTest, RemovesOnlyDigitsXBlank) {
  EXPECT_EQ(rm_leading_qty(GetParam().text), GetParam().expected) << GetParam().text;
}

// Only digits, a lowercase x and one blank are removed: "2x  widget" keeps its second blank, while
// "2X", "x2", "2xwidget" and digits alone are left as they are.
INSTANTIATE_TEST_SUITE_P(
    Texts, RmLeadingQtyTest,
    testing::Values(QtyCase{"12x widget", "widget"}, QtyCase{"2x  widget", " widget"},
                    QtyCase{"2X widget", "2X widget"}, QtyCase{"x2 widget", "x2 widget"},
                    QtyCase{"2xwidget", "2xwidget"}, QtyCase{"x widget", "x widget"},
                    QtyCase{"widget 2x ", "widget 2x "}, QtyCase{"2x ", ""}, QtyCase{"", ""},
                    QtyCase{"123", "123"}));

// The budget left after the prefix is divided among the titles, so each title is cut at a word
// while the last, short one stays whole.
TEST(SummarizeTitleTest, SharesTheBudgetBetweenTitles) {
  const std::vector<std::string> titles = {"USB-C Charging Cable 6 ft Braided Nylon Fast Charge",
                                           "Glass Screen Protector for Phone, 3 Pack",
                                           "Phone Case Clear Slim"};
  EXPECT_EQ(summarize_title(titles, "Store: "),
            "Store: USB-C Charging Cable 6 ft, Glass Screen Protector for, Phone Case Clear Slim");
}

TEST(SummarizeTitleTest, NoTitlesGiveThePrefix) {
  EXPECT_EQ(summarize_title(std::vector<std::string>{}, "Store: "), "Store: ");
}

TEST(SummarizeTitleTest, PrefixLengthCountsCharacters) {
  // The budget is 100 - 7 - 2 = 91, and half of a 180-character word is below it. Counting
  // the prefix's eight bytes would give 90 and drop the word.
  const std::string title(180, 'w');
  EXPECT_EQ(summarize_title(std::vector<std::string>{title + " x"}, "St\u00f6re: "),
            "St\u00f6re: " + title);
  // With "Store: " the budget is 91, and half of a 184-character word is 92, which is not below
  // it, so only the prefix is left.
  EXPECT_EQ(summarize_title(std::vector<std::string>{std::string(184, 'w')}, "Store: "), "Store: ");
}

// The original is a single transaction with id 42, fixed dates, an amount, a category and one
// child, which the summary test uses to check that children are copied.
class NewTransTest : public testing::Test {
 protected:
  NewTransTest() {
    original->id = 42;
    original->date = original->original_date = 2024y / 3 / 5;
    original->merchant = "AMAZON MKTPLACE";
    original->amount = 25'000'000;
    original->category = "Groceries";
    original->category_id = 9;
    original->children = {std::make_shared<Transaction>()};
  }

  // Splits the original into a line with this amount, category, description and note, then sets
  // the line's category id directly.
  TransactionPtr line(const std::string& desc, MicroUsd amount, const std::string& category,
                      long long id) const {
    auto l = original->split(amount, category, desc, "Order #1\nhttps://invoice");
    l->category_id = id;
    return l;
  }

  // "Shopping" is in this map so that a summary of several items can be given its id.
  const CategoryMap categories{{"Shopping", 2}, {"Books", 4}, {"Shipping", 7}};
  TransactionPtr original = std::make_shared<Transaction>();
};

TEST_F(NewTransTest, SummaryOfOneItemTakesItsCategoryAndListsEveryLine) {
  const std::vector<TransactionPtr> lines = {line("A Book", 20'000'000, "Books", 4),
                                             line("Shipping", 6'000'000, "Shipping", 7),
                                             line("Promotion(s)", -1'000'000, "Shopping", 2)};

  const auto summary = summarize_new_trans(*original, lines, "Amazon.com: ", categories);

  // Shipping and promotion lines are not counted as items, so the single book names the summary
  // and gives it its category and id.
  ASSERT_EQ(summary.size(), 1u);
  const Transaction& s = *summary[0];
  EXPECT_EQ(s.merchant, "Amazon.com: A Book");
  // The note is the lines' note followed by "Item(s):" and one entry for every line, including
  // shipping and the promotion.
  EXPECT_EQ(s.note, "Order #1\nhttps://invoice\nItem(s):\n - A Book\n - Shipping\n - Promotion(s)");
  EXPECT_EQ(s.category, "Books");
  EXPECT_EQ(s.category_id, 4);
  EXPECT_EQ(s.id, 42);
  EXPECT_EQ(s.amount, 25'000'000);
  EXPECT_EQ(s.date, original->date);
  // A copy: the original and its children are not touched.
  EXPECT_EQ(original->merchant, "AMAZON MKTPLACE");
  ASSERT_EQ(s.children.size(), 1u);
  // The summary's child is a different object from the original's child, so the children are
  // copied rather than shared.
  EXPECT_NE(s.children[0], original->children[0]);
}

// The gift-wrap charge is larger than the book, but it is not an item, so the book still gives the
// summary its title and category.
TEST_F(NewTransTest, SummaryOfOneItemAfterALargerGiftWrapChargeTakesTheItemsCategory) {
  const std::vector<TransactionPtr> lines = {
      line("Misc Charge (Gift wrap, etc)", 15'000'000, "Shopping", 2),
      line("A Book", 10'000'000, "Books", 4)};
  const auto summary = summarize_new_trans(*original, lines, "P: ", categories);
  EXPECT_EQ(summary[0]->merchant, "P: A Book");
  EXPECT_EQ(summary[0]->category, "Books");
  EXPECT_EQ(summary[0]->category_id, 4);
}

TEST_F(NewTransTest, SummaryOfSeveralItemsIsShopping) {
  const std::vector<TransactionPtr> lines = {line("A Book", 20'000'000, "Books", 4),
                                             line("Another Book", 5'000'000, "Books", 4)};
  const auto summary = summarize_new_trans(*original, lines, "P: ", categories);
  EXPECT_EQ(summary[0]->merchant, "P: A Book, Another Book");
  EXPECT_EQ(summary[0]->category, "Shopping");
  EXPECT_EQ(summary[0]->category_id, 2);

  // Without "Shopping" in the ledger the summary keeps the original's category id; the
  // run then counts the name as missing from the ledger.
  const auto unplaced = summarize_new_trans(*original, lines, "P: ", CategoryMap{{"Books", 4}});
  // The category name is set to "Shopping" even when the map has no id for it.
  EXPECT_EQ(unplaced[0]->category, "Shopping");
  EXPECT_EQ(unplaced[0]->category_id, original->category_id);
}

TEST_F(NewTransTest, ItemizedLinesArePrefixedAndReversed) {
  const std::vector<TransactionPtr> lines = {
      line("Item A", 20'000'000, "Books", 4), line("Item B", 5'000'000, "Books", 4),
      line("Shipping", 1'000'000, "Shipping", 7), line("Promotion(s)", -1'000'000, "Shopping", 2)};

  // Each line's merchant gets the prefix, and the result is in reverse order.
  const auto itemized = itemize_new_trans(lines, "P: ");

  ASSERT_EQ(itemized.size(), 4u);
  EXPECT_EQ(itemized[0]->merchant, "P: Promotion(s)");
  EXPECT_EQ(itemized[1]->merchant, "P: Shipping");
  EXPECT_EQ(itemized[2]->merchant, "P: Item B");
  EXPECT_EQ(itemized[3]->merchant, "P: Item A");
  // The returned pointers are the input lines themselves, so itemizing changes the caller's lines
  // in place.
  EXPECT_EQ(itemized[3], lines[0]);  // the lines themselves, not copies
}

}  // namespace
}  // namespace brellow
