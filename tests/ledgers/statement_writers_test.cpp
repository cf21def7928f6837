// What the writers put in each format, exactly where it matters: splits that add up,
// account names that the tools accept, text that cannot change what a journal means, and
// files that are whole or absent.

#include "brellow/ledgers/statement/statement_writers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "brellow/ledgers/statement/beancount_account.h"
#include "brellow/ledgers/statement/journal_text.h"
#include "brellow/ledgers/statement/output_file.h"
#include "brellow/ledgers/statement/qif_reader.h"
#include "brellow/ledgers/statement/statement_values.h"
#include "support/temp_dir.h"

namespace brellow {
namespace {

using test_support::read_file;
using test_support::TempDir;
using ::testing::HasSubstr;

// Pins the exact output of the statement writers and their helpers: valid Beancount account names,
// journal text that cannot change a journal's meaning, cent splits that keep their total, and the
// QIF, journal, Beancount and CSV forms of one small enriched statement. SmallStatement builds the
// shared three-line statement, whose enriched view points back into its own lines. The QIF output
// is read back with the QIF reader to check a round trip. The last tests cover files written whole
// or not at all, refusal to replace a file unless asked, and choosing a format from an option or
// an extension.
TEST(BeancountAccountName, MakesEveryComponentValid) {
  // Each case is the name given, the root to use when the name has none, and the result. A root
  // already in the name wins over the given one ("Income::Refunds " stays Income). Empty
  // components and outer spaces go, '&' is dropped, the words of a component are capitalized and
  // joined by '-', and a name with nothing left under its root gets "Other".
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"Liabilities:Credit Card", "Liabilities", "Liabilities:Credit-Card"},
      {"Credit Card", "Liabilities", "Liabilities:Credit-Card"},
      {"Savings", "Assets", "Assets:Savings"},
      {"expenses:home & garden", "Expenses", "Expenses:Home-Garden"},
      {"Expenses:e-books", "Expenses", "Expenses:E-Books"},
      {"Expenses:Electronics & Software", "Expenses", "Expenses:Electronics-Software"},
      {"Expenses:401k match", "Expenses", "Expenses:401k-Match"},
      {"Expenses:Caf\xC3\xA9s", "Expenses", "Expenses:Caf\xC3\xA9s"},
      {"Income::Refunds ", "Expenses", "Income:Refunds"},
      {"Expenses:&", "Expenses", "Expenses:Other"},
      {"Expenses", "Expenses", "Expenses:Other"}};
  for (const auto& [name, root, expected] : cases) {
    EXPECT_EQ(beancount_account_name(name, root), expected) << name;
  }
}

TEST(JournalText, KeepsCommentsDescriptionsAndAccountsFromChangingTheJournal) {
  // A leading '(' becomes '[', ';' becomes ',' and a newline becomes " | ".
  EXPECT_EQ(journal_description("(1) SHOP; ROOM 5\nNEXT"), "[1) SHOP, ROOM 5 | NEXT");
  // A colon right after the word "date" or "date2" gets a space before it; "update:" is left as it
  // is.
  EXPECT_EQ(journal_comment("Kindle, date:2024-13-45 update: x date2:y"),
            "Kindle, date :2024-13-45 update: x date2 :y");
  // The second colon of "::" is split off by a space.
  EXPECT_EQ(journal_comment("C++:: guide"), "C++: : guide");
  // Runs of spaces collapse to one, spaces around colons go, ';' becomes ',' and the empty
  // trailing components are dropped.
  EXPECT_EQ(journal_account(" Home   Supplies : Big;Box ::"), "Home Supplies:Big,Box");
  // A name with no root goes under Expenses; a name that starts with "income:" is kept as written,
  // lower case included.
  EXPECT_EQ(journal_category_account("Home Supplies"), "Expenses:Home Supplies");
  EXPECT_EQ(journal_category_account("income:Refunds"), "income:Refunds");
  EXPECT_EQ(journal_category_account(""), "Expenses:Unknown");
  // The string is wrapped in quotes, and each quote or backslash inside is escaped with a
  // backslash.
  EXPECT_EQ(beancount_string("say \"hi\" \\ bye"), "\"say \\\"hi\\\" \\\\ bye\"");
}

// Amounts are in micro-units and the total is in cents. 16730000 + 26990000 = 43720000, which is
// 4372 cents, so plain rounding already adds up.
TEST(CentsAddingUpTo, RoundsAsShownAndPutsLeftoverCentsWhereRoundingTookMost) {
  // Rounded as the review shows them when they add up already.
  EXPECT_EQ(cents_adding_up_to({16730000, 26990000}, 4372), (std::vector<long long>{1673, 2699}));
  // Three thirds of a dollar: the cent left over goes to one line only.
  EXPECT_EQ(cents_adding_up_to({333333.3, 333333.3, 333333.4}, 100),
            (std::vector<long long>{33, 33, 34}));
  // A zero amount stays at zero cents and takes no leftover.
  EXPECT_EQ(cents_adding_up_to({0, 5000000}, 500), (std::vector<long long>{0, 500}));
  // One line worth 100 cents cannot be made to add up to 500, so the call throws instead of
  // inventing cents.
  EXPECT_THROW(cents_adding_up_to({1000000}, 500), StatementUpdateError);
}

// Ten units split in three in each storefront currency: whole minor units that add up to
// the line, written with the currency's decimals.
TEST(CentsAddingUpTo, AddsUpInEveryCurrencysMinorUnit) {
  struct Case {
    const char* currency;
    // KWD has three decimals, so its ten units are 10000; JPY has none, so they are 10.
    long long total;  // ten units in minor units
    std::vector<long long> lines;
    std::string first_text;
  };
  const std::vector<Case> cases = {
      {"GBP", 1000, {334, 333, 333}, "3.34"},   {"EUR", 1000, {334, 333, 333}, "3.34"},
      {"JPY", 10, {4, 3, 3}, "4"},              {"SEK", 1000, {334, 333, 333}, "3.34"},
      {"INR", 1000, {334, 333, 333}, "3.34"},   {"KWD", 10000, {3334, 3333, 3333}, "3.334"},
      {"CAD", 1000, {334, 333, 333}, "3.34"},   {"AUD", 1000, {334, 333, 333}, "3.34"},
      {"BRL", 1000, {334, 333, 333}, "3.34"},
  };
  // 10'000'000 micro-units is ten units, so each third is about 3.333 units and each rounds to the
  // same value.
  const MicroUsd third = 10'000'000.0 / 3;
  for (const Case& c : cases) {
    // Sets the run currency, which changes what cents_adding_up_to, cents_text and whole_cents
    // give below; each iteration makes a fresh one.
    const ScopedRunCurrency currency(iso_currency_or_throw(c.currency));
    // All three round to 333 (JPY: 3), one short of the total; with equal shares the extra unit
    // goes to the first line.
    const auto lines = cents_adding_up_to({third, third, third}, c.total);
    EXPECT_EQ(lines, c.lines) << c.currency;
    EXPECT_EQ(cents_text(lines.front()), c.first_text) << c.currency;
    EXPECT_EQ(whole_cents(10'000'000), c.total) << c.currency;
  }
}

// A card statement of three lines: a split with a free item, an edit, and one left alone.
struct SmallStatement {
  Statement statement;
  // Holds pointers into statement.lines, so a copy would still point at the source object; each
  // test constructs its own in place.
  EnrichedStatement enriched;

  SmallStatement() {
    statement.path = "small.qif";
    // Amounts are positive micro-units, for example 43720000 for a 43.72 charge.
    const auto line = [](int day, MicroUsd amount, std::string description) {
      StatementLine l;
      l.date = Date{std::chrono::year(2024), std::chrono::February, std::chrono::day(day)};
      l.amount = amount;
      l.description = std::move(description);
      return l;
    };
    // The first line's proposed cents are 2699 + 0 + 1673 = 4372, equal to its line cents, so its
    // split balances.
    statement.lines = {line(5, 43720000, "AMAZON.COM*R02HX3MB2"),
                       line(6, 14030000, "AMZN Mktp US*RT4KL92B1"),
                       line(7, 4750000, "BLUE HERON COFFEE")};
    // Only the line with nothing proposed has a memo; the writers use it as that line's note.
    statement.lines[2].memo = "latte";
    enriched.statement = &statement;
    const std::string note = "Amazon order id: 114\nBuyer: Robin";
    // Each entry gives the statement line, its statement id, its cents, the proposed items
    // (description, category, note, cents) and an order id; the third line has no proposals and an
    // empty order id.
    enriched.lines = {{&statement.lines[0],
                       "L1",
                       4372,
                       {{"Amazon.com: Towels", "Home Supplies", note, 2699},
                        {"Amazon.com: Free sample", "Personal Care", note, 0},
                        {"Amazon.com: Soap/dispenser", "Personal Care", note, 1673}},
                       "114-1"},
                      {&statement.lines[1],
                       "L2",
                       1403,
                       {{"Amazon.com: Timer", "Home Supplies", note, 1403}},
                       "113-2"},
                      {&statement.lines[2], "L3", 475, {}, ""}};
  }
};

// Dates are MM/DD/YYYY and charges are negative. A line with several items becomes S/E/$ split
// rows under its own payee, and the zero-cent item is kept as $0.00. The single-item line takes
// the item as payee and an L category. The note's newline becomes " | ".
TEST(QifWriter, WritesSplitsThatAddUpAndKeepsFreeItems) {
  const SmallStatement small;
  EXPECT_EQ(write_qif(small.enriched),
            "!Type:CCard\n"
            "D02/05/2024\nT-43.72\nPAMAZON.COM*R02HX3MB2\nMAmazon order id: 114 | Buyer: Robin\n"
            "SHome Supplies\nEAmazon.com: Towels\n$-26.99\n"
            "SPersonal Care\nEAmazon.com: Free sample\n$0.00\n"
            "SPersonal Care\nEAmazon.com: Soap/dispenser\n$-16.73\n^\n"
            "D02/06/2024\nT-14.03\nPAmazon.com: Timer\nMAmazon order id: 114 | Buyer: Robin\n"
            "LHome Supplies\n^\n"
            "D02/07/2024\nT-4.75\nPBLUE HERON COFFEE\nMlatte\n^\n");
}

TEST(QifWriter, WhatItWritesReadsBackAsTheSameTransactionsAndSplits) {
  const SmallStatement small;
  // The written text is parsed again with the project's QIF reader, under a name of its own and an
  // empty last argument.
  const Statement back = read_qif_statement(write_qif(small.enriched), "back.qif", {});
  ASSERT_EQ(back.lines.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const EnrichedLine& written = small.enriched.lines[i];
    const StatementLine& read = back.lines[i];
    EXPECT_EQ(read.date, written.line->date);
    EXPECT_EQ(whole_cents(read.amount), written.cents);
    EXPECT_EQ(read.description, description_of(written));
    // one_line folds the note's newline the same way the writer does.
    EXPECT_EQ(read.memo, one_line(note_of(written)));
    const auto postings = postings_of(written);
    // Only lines with more than one proposed item are written as splits; the others carry a single
    // category.
    if (written.proposed.size() > 1) {
      ASSERT_EQ(read.splits.size(), postings.size());
      for (std::size_t k = 0; k < postings.size(); ++k) {
        EXPECT_EQ(read.splits[k].category, postings[k].category);
        EXPECT_EQ(read.splits[k].memo, postings[k].item);
        EXPECT_EQ(whole_cents(read.splits[k].amount), postings[k].cents);
      }
    } else {
      EXPECT_TRUE(read.splits.empty());
      // postings_of yields a posting even for the line with nothing proposed, so front() is valid
      // for it.
      EXPECT_EQ(read.category, postings.front().category);
    }
  }
}

TEST(JournalWriters, PostEachProposedLineAndBalanceOnTheStatementAccount) {
  const SmallStatement small;
  // The account given is the statement account that balances each transaction.
  const std::string journal = write_journal(small.enriched, {"Liabilities:Credit Card"});
  // Each item is a positive posting with its description as a comment; the note becomes an
  // indented comment, the order id a tag, and the statement account takes the negative total.
  EXPECT_THAT(journal,
              HasSubstr("2024-02-05 * AMAZON.COM*R02HX3MB2  ; order:114-1\n"
                        "    ; Amazon order id: 114 | Buyer: Robin\n"
                        "    Expenses:Home Supplies  $26.99  ; Amazon.com: Towels\n"
                        "    Expenses:Personal Care  $0.00  ; Amazon.com: Free sample\n"
                        "    Expenses:Personal Care  $16.73  ; Amazon.com: Soap/dispenser\n"
                        "    Liabilities:Credit Card  $-43.72\n"));
  // A line with nothing proposed posts to Expenses:Unknown and keeps its memo as the comment.
  EXPECT_THAT(journal, HasSubstr("2024-02-07 * BLUE HERON COFFEE\n    ; latte\n"
                                 "    Expenses:Unknown  $4.75\n"));
  const std::string beancount = write_beancount(small.enriched, {"Liabilities:Credit Card"});
  // Every account is opened on the first date, with spaces in its name turned into '-'.
  EXPECT_THAT(beancount, HasSubstr("2024-02-05 open Liabilities:Credit-Card\n"
                                   "2024-02-05 open Expenses:Home-Supplies\n"
                                   "2024-02-05 open Expenses:Personal-Care\n"
                                   "2024-02-05 open Expenses:Unknown\n"));
  // A single-item line uses the item as payee and the note as narration, with the order id and the
  // item as metadata and amounts in USD.
  EXPECT_THAT(
      beancount,
      HasSubstr("2024-02-06 * \"Amazon.com: Timer\" \"Amazon order id: 114 | Buyer: "
                "Robin\"\n  order-id: \"113-2\"\n  Expenses:Home-Supplies  14.03 USD\n"
                "    item: \"Amazon.com: Timer\"\n  Liabilities:Credit-Card  -14.03 USD\n"));
}

TEST(CsvWriter, WritesARowPerProposedLineAndTheOtherLinesAsTheyWere) {
  const SmallStatement small;
  // One row per proposed item, with that item's description and category and the statement id
  // repeated; a line with nothing proposed keeps its own description and memo and leaves the
  // category empty.
  EXPECT_EQ(write_statement_csv(small.enriched),
            "Date,Description,Category,Amount,Note,Statement Id\n"
            "2024-02-05,Amazon.com: Towels,Home Supplies,-26.99,Amazon order id: 114 | Buyer: "
            "Robin,L1\n"
            "2024-02-05,Amazon.com: Free sample,Personal Care,0.00,Amazon order id: 114 | Buyer: "
            "Robin,L1\n"
            "2024-02-05,Amazon.com: Soap/dispenser,Personal Care,-16.73,Amazon order id: 114 | "
            "Buyer: Robin,L1\n"
            "2024-02-06,Amazon.com: Timer,Home Supplies,-14.03,Amazon order id: 114 | Buyer: "
            "Robin,L2\n"
            "2024-02-07,BLUE HERON COFFEE,,-4.75,latte,L3\n");
}

TEST(OutputFile, IsWholeOrAbsentAndReplacedOnlyWhenAsked) {
  const TempDir dir;
  const auto path = dir.path() / "out.journal";
  // The last argument allows replacing a file that exists.
  write_file_atomically(path, "first\n", false);
  EXPECT_EQ(read_file(path), "first\n");
  try {
    write_file_atomically(path, "second\n", false);
    FAIL() << "replaced without being asked";
  } catch (const StatementWriteError& error) {
    EXPECT_THAT(error.what(), HasSubstr("exists already"));
    EXPECT_THAT(error.what(), HasSubstr("--overwrite"));
  }
  // The refused write left the first contents untouched.
  EXPECT_EQ(read_file(path), "first\n");
  write_file_atomically(path, "second\n", true);
  EXPECT_EQ(read_file(path), "second\n");
  // A missing parent folder is an error, not something created.
  EXPECT_THROW(write_file_atomically(dir.path() / "missing" / "out.qif", "x", false),
               StatementWriteError);
  // Nothing but the one output is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(OutputFile, FormatComesFromTheOptionElseTheExtension) {
  // The extension is matched regardless of case.
  EXPECT_EQ(statement_output_format("", "a.QIF"), StatementOutputFormat::kQif);
  EXPECT_EQ(statement_output_format("", "a.ledger"), StatementOutputFormat::kJournal);
  EXPECT_EQ(statement_output_format("", "a.hledger"), StatementOutputFormat::kJournal);
  EXPECT_EQ(statement_output_format("", "a.beancount"), StatementOutputFormat::kBeancount);
  // A non-empty option wins over the extension.
  EXPECT_EQ(statement_output_format("csv", "a.txt"), StatementOutputFormat::kCsv);
  // An extension that matches no format, with no option, gives no format.
  EXPECT_EQ(statement_output_format("", "a.txt"), std::nullopt);
}

}  // namespace
}  // namespace brellow
