// Actual Budget's records and the engine's: account choice, categories, exact amounts,
// notes that read back as what was proposed, and the requests that make edits and splits.

#include "brellow/ledgers/actual/actual_records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace brellow {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The two flags follow the offbudget and closed fields of the budget JSON below, so a2 is off
// budget and a3 is closed. Neither is in the default choice.
const std::vector<ActualAccount> ACCOUNTS = {{"a1", "Checking", false, false},
                                             {"a2", "Brokerage", true, false},
                                             {"a3", "Old Card", false, true},
                                             {"a4", "Visa", false, false}};

TEST(ActualAccounts, DefaultIsEveryOpenOnBudgetAccountAndNamesChooseInTheirOrder) {
  // With no names given, every open on-budget account is chosen, in the list's own order.
  EXPECT_THAT(chosen_account_ids(ACCOUNTS, std::nullopt), ElementsAre("a1", "a4"));
  // Named accounts come back in the order they were named, and a repeated name appears only once.
  // A closed account is accepted when it is asked for by name.
  EXPECT_THAT(chosen_account_ids(ACCOUNTS, std::string("Visa,Old Card,Visa")),
              ElementsAre("a4", "a3"));
  // Names as people type them: blanks after the commas, any case.
  EXPECT_THAT(chosen_account_ids(ACCOUNTS, std::string("visa, Checking ")),
              ElementsAre("a4", "a1"));
  // An unknown name must throw rather than be skipped. The message quotes that name and lists the
  // known ones, off-budget accounts included, since Brokerage is among them.
  try {
    chosen_account_ids(ACCOUNTS, std::string("Checking,Savings"));
    FAIL() << "an unknown account was accepted";
  } catch (const ActualLedgerError& failure) {
    EXPECT_THAT(failure.what(), HasSubstr("\"Savings\""));
    EXPECT_THAT(failure.what(), HasSubstr("\"Brokerage\""));  // the names it has
  }
}

TEST(ActualCategories, ANameThatOccursTwiceKeepsItsFirstId) {
  const CategoryMap map =
      actual_category_map({{"c1", "Shopping"}, {"c2", "Gym"}, {"c3", "Shopping"}});
  // Categories are keyed by name, and the later of two same-named ids is dropped, so three
  // categories give two entries.
  EXPECT_EQ(map.size(), 2U);
  EXPECT_EQ(map.at("Shopping"), "c1");
}

// Actual keeps signed whole cents with outflows negative, while the engine keeps micro-dollars
// with debits positive. One cent is 10,000 micro-dollars and the sign flips, so -4372 cents
// becomes 43,720,000.
TEST(ActualAmounts, CentsAndMicroDollarsConvertExactlyBothWays) {
  struct Case {
    long long actual;
    MicroUsd micro;
  };
  // The last case is just under 2^53, the bound below which a double holds every integer exactly,
  // so even this product must convert with no rounding.
  for (const Case c : {Case{-4372, 43'720'000}, Case{1673, -16'730'000}, Case{0, 0},
                       Case{-1, 10'000}, Case{-900'719'925'474, 9'007'199'254'740'000}}) {
    EXPECT_EQ(micro_usd_from_actual(c.actual), c.micro) << c.actual;
    EXPECT_EQ(actual_from_micro_usd(c.micro), c.actual) << c.actual;
  }
  // Values that are not a whole number of cents are refused, not rounded. Examples are 10,001
  // micro-dollars (1.0001 cents), half a micro-dollar, and a negative 5.
  for (const MicroUsd fraction : {10'001.0, 12'345'678.5, -5.0}) {
    EXPECT_THROW(actual_from_micro_usd(fraction), ActualLedgerError) << fraction;
  }
  // 2^60 cents times 10,000 lies far beyond the range of exact doubles, so the conversion must
  // throw instead of dropping digits.
  EXPECT_THROW(micro_usd_from_actual(1LL << 60), ActualLedgerError);
}

const ActualNotes NOTES({"amazon.com", "amazon.de", "", "Gift shop: "});

TEST(ActualNotesTest, WrittenNotesReadBackAsTheDescriptionAndTheNote) {
  struct Case {
    std::string description;
    std::string note;
  };
  for (const Case& c :
       {Case{"Amazon.com: Yoga mat", "Amazon order id: 1\nBuyer: R (r@x)\nItem(s):\n - Yoga mat"},
        Case{"Amazon.com: Soap", ""}, Case{"Gift shop: Card", "one line"},
        Case{"AMAZON.DE: Kabel", "\n\nblank lines\n"}}) {
    // The description and note are joined into notes with no newline at all. The edit request
    // below shows the joined form, with " · " between the parts.
    const std::string notes = NOTES.with_description(c.description, c.note);
    EXPECT_EQ(notes.find('\n'), std::string::npos) << notes;
    const auto read = NOTES.read(notes);
    EXPECT_EQ(read.description, c.description);
    // An empty note may read back as no note at all, so both are compared as the empty string.
    EXPECT_EQ(read.note.value_or(""), c.note);
  }
  // The person's own notes are not brellow's, whatever they hold.
  for (const std::string own : {"for mom", "", "Birthday · gift", "amazon: return later"}) {
    EXPECT_TRUE(NOTES.read(own).description.empty()) << own;
  }
}

// A minimal budget whose ids the reader resolves to names: one account, two categories and two
// payees.
ActualBudgetData budget() {
  return ActualBudgetData::from_json(R"({
    "accounts": [{"id": "a1", "name": "Checking", "offbudget": false, "closed": false}],
    "categories": [{"id": "c-shop", "name": "Shopping"}, {"id": "c-home", "name": "Home"}],
    "payees": [{"id": "p-amzn", "name": "Amazon"}, {"id": "p-shop", "name": "Corner Shop"}]
  })"_json);
}

TEST(ActualTransactions, ReadAsTheEngineRecordsWithSplitLinesCarryingTheirParent) {
  const std::string detail =
      NOTES.with_description("Amazon.com: Lamp", "Amazon order id: 9\nBuyer: R");
  // t1 is a plain outflow with an imported payee, and t2 is an inflow whose notes brellow wrote.
  // t3 is a parent with two lines: one line's notes are brellow's and the other's are the person's
  // own.
  const nlohmann::json actual = {{{"id", "t1"},
                                  {"date", "2024-02-12"},
                                  {"amount", -4372},
                                  {"payee", "p-amzn"},
                                  {"imported_payee", "AMZN Mktp US*1"},
                                  {"category", "c-shop"},
                                  {"notes", nullptr},
                                  {"is_parent", false},
                                  {"subtransactions", nlohmann::json::array()}},
                                 {{"id", "t2"},
                                  {"date", "2024-02-13"},
                                  {"amount", 1500},
                                  {"payee", "p-shop"},
                                  {"imported_payee", nullptr},
                                  {"category", nullptr},
                                  {"notes", detail},
                                  {"is_parent", false}},
                                 {{"id", "t3"},
                                  {"date", "2024-02-14"},
                                  {"amount", -3000},
                                  {"payee", "p-amzn"},
                                  {"notes", "Amazon order id: 7 \u00b7 Buyer: R"},
                                  {"is_parent", true},
                                  {"subtransactions",
                                   {{{"id", "t3a"},
                                     {"amount", -1000},
                                     {"payee", "p-amzn"},
                                     {"category", "c-home"},
                                     {"notes", "Amazon.com: Kettle"}},
                                    {{"id", "t3b"},
                                     {"amount", -2000},
                                     {"payee", "p-amzn"},
                                     {"category", nullptr},
                                     {"notes", "kept by me"}}}}}};
  const auto records = transactions_from_actual(actual, budget(), NOTES);
  // Three transactions give four records, because the parent t3 is replaced by its two lines.
  ASSERT_EQ(records.size(), 4U);

  const Transaction& plain = *records[0];
  EXPECT_EQ(plain.id, "t1");
  // -4372 cents leaving the account becomes 43,720,000 micro-dollars, positive because it is a
  // debit.
  EXPECT_EQ(plain.amount, 43'720'000);
  EXPECT_TRUE(plain.is_debit);
  // The merchant is the payee's name, and the imported payee text is kept as the original
  // merchant.
  EXPECT_EQ(plain.merchant, "Amazon");
  EXPECT_EQ(plain.original_merchant, "AMZN Mktp US*1");
  EXPECT_EQ(plain.category, "Shopping");
  EXPECT_EQ(plain.category_id, "c-shop");
  EXPECT_EQ(plain.note, "");
  // Null notes give an empty note, and such a record does not count as tagged.
  EXPECT_FALSE(plain.counts_as_tagged);

  const Transaction& tagged = *records[1];
  // 1500 cents coming into the account gives -15,000,000 and is not a debit.
  EXPECT_EQ(tagged.amount, -15'000'000);
  EXPECT_FALSE(tagged.is_debit);
  // t2's notes are brellow's, so their description replaces the payee as merchant. The rest
  // becomes the note, with its newline restored.
  EXPECT_EQ(tagged.merchant, "Amazon.com: Lamp");
  EXPECT_EQ(tagged.original_merchant, "Corner Shop");  // no imported payee: the payee
  EXPECT_EQ(tagged.note, "Amazon order id: 9\nBuyer: R");
  // A null category stays a null id rather than becoming an empty string.
  EXPECT_TRUE(tagged.category_id.is_null());

  // The lines carry no date of their own, so they take the parent's date. Both count as tagged,
  // even the line whose notes are the person's own.
  for (const auto& line : {records[2], records[3]}) {
    EXPECT_TRUE(line->is_child);
    EXPECT_EQ(line->parent_id, nlohmann::json("t3"));
    EXPECT_EQ(line->date, records[2]->date);
    EXPECT_TRUE(line->counts_as_tagged);
  }
  EXPECT_EQ(records[2]->merchant, "Amazon.com: Kettle");
  // The parent's one-line notes, with their " · " separators, come back with newlines as each
  // line's note.
  EXPECT_EQ(records[2]->note, "Amazon order id: 7\nBuyer: R");  // the split's details
  // A line whose notes brellow did not write keeps the payee as merchant and its notes unchanged.
  EXPECT_EQ(records[3]->merchant, "Amazon");
  EXPECT_EQ(records[3]->note, "kept by me");
}

// Builds a stored transaction to edit, always with id t9 and an Amazon merchant. Its category id
// defaults to c-old, so a test can see whether a request kept it.
TransactionPtr original(MicroUsd amount, LedgerId category_id = "c-old") {
  auto t = std::make_shared<Transaction>();
  t->id = "t9";
  t->amount = amount;
  t->merchant = "Amazon";
  t->category = "Old";
  t->category_id = std::move(category_id);
  return t;
}

// Each proposed line is a split of the original with a placeholder category name. The category id
// is then set directly, because requests send ids, not names.
TransactionPtr line(const Transaction& from, MicroUsd amount, std::string description,
                    std::string note, LedgerId category_id) {
  auto l = from.split(amount, "Any", std::move(description), std::move(note));
  l->category_id = std::move(category_id);
  return l;
}

TEST(ActualUpdateRequests, AnEditSetsNotesAndCategory) {
  const auto t = original(14'030'000);
  const Update edit{
      t, {line(*t, 14'030'000, "Amazon.com: Soap", "Amazon order id: 1\nBuyer: R", "c-home")}};
  // A single line for the whole amount makes a plain edit. 14,030,000 micro-dollars go out as
  // -1403 cents, and the description and note lines are joined into one notes string.
  const auto request = actual_update_request(edit, NOTES, false);
  EXPECT_EQ(request,
            nlohmann::json({{"id", "t9"},
                            {"amount", -1403},
                            {"notes", "Amazon.com: Soap \u00b7 Amazon order id: 1 \u00b7 Buyer: R"},
                            {"category", "c-home"}}));
  // With the last argument true, the request keeps the transaction's current category id instead
  // of the line's.
  EXPECT_EQ(actual_update_request(edit, NOTES, true)["category"], "c-old");
}

TEST(ActualUpdateRequests, ASplitPutsTheDetailsOnTheParentAndEachDescriptionOnItsLine) {
  const auto t = original(30'000'000);
  const std::string note = "Amazon order id: 2\nBuyer: R";
  const Update split{t,
                     {line(*t, 31'000'000, "Amazon.com: Lamp", note, "c-home"),
                      line(*t, -1'000'000, "Promotion(s)", note, nullptr)}};
  // The lines share one note, so it goes on the parent once and each line carries only its
  // description. 31,000,000 becomes -3100 and the -1,000,000 promotion becomes 100, which together
  // match the parent's -3000.
  EXPECT_EQ(
      actual_update_request(split, NOTES, false),
      nlohmann::json({{"id", "t9"},
                      {"amount", -3000},
                      {"notes", "Amazon order id: 2 \u00b7 Buyer: R"},
                      {"lines",
                       {{{"amount", -3100}, {"category", "c-home"}, {"notes", "Amazon.com: Lamp"}},
                        {{"amount", 100}, {"category", nullptr}, {"notes", "Promotion(s)"}}}}}));

  // Refund lines of different refunds keep their own details.
  const Update refunds{t,
                       {line(*t, 10'000'000, "Amazon.com refund: A", "refund 1", "c-home"),
                        line(*t, 20'000'000, "Amazon.com refund: B", "refund 2", "c-home")}};
  // When the lines' notes differ, the parent's notes are left empty and each line gets its own
  // description and note joined.
  const auto request = actual_update_request(refunds, NOTES, false);
  EXPECT_EQ(request["notes"], "");
  EXPECT_EQ(request["lines"][1]["notes"], "Amazon.com refund: B \u00b7 refund 2");
}

TEST(ActualUpdateRequests, LinesThatDoNotAddUpOrAreNotWholeCentsAreRefusedBeforeSending) {
  const auto t = original(30'000'000);
  const Update short_by_a_cent{
      t, {line(*t, 20'000'000, "A", "", "c"), line(*t, 9'990'000, "B", "", "c")}};
  // 20,000,000 plus 9,990,000 is 29,990,000, a cent short of the transaction's 30,000,000. The
  // request is refused, and the message names both sums in dollars.
  EXPECT_THAT([&] { actual_update_request(short_by_a_cent, NOTES, false); },
              ::testing::ThrowsMessage<ActualLedgerError>(
                  HasSubstr("add up to $29.99, not to its $30.00")));
  // These halves add up exactly to 30,000,000, yet neither line is a whole cent, so the request is
  // still refused.
  const Update fraction{
      t, {line(*t, 20'000'000.5, "A", "", "c"), line(*t, 9'999'999.5, "B", "", "c")}};
  EXPECT_THROW(actual_update_request(fraction, NOTES, false), ActualLedgerError);
  // A category id given as a number rather than a string id is refused as well.
  const Update foreign_category{t, {line(*t, 30'000'000, "A", "", 507)}};
  EXPECT_THROW(actual_update_request(foreign_category, NOTES, false), ActualLedgerError);
}

}  // namespace
}  // namespace brellow
