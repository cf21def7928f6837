/*
 * Checks the form fields sent to the finance service when a transaction is edited or split, and
 * the helpers around them. dollar_text turns amounts into text, edit_form and split_form build
 * ordered name-value lists, form_text_without_token gives text for logging, and
 * mint_start_date_text formats a start date. ElementsAre compares the fields in order, so any
 * change to field order breaks these tests. The last test checks that MintClient stops with
 * FatalRunError when the prompted password comes back empty.
 */
#include "brellow/ledgers/mint/update_forms.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <iostream>

#include "brellow/engine/base/fatal_run_error.h"
#include "brellow/ledgers/mint/mint_client.h"
#include "brellow/platform/exit_actions.h"

namespace brellow {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

struct DollarCase {
  double dollars;
  std::string text;
};

class DollarTextTest : public ::testing::TestWithParam<DollarCase> {};

// The second check requires the text to parse back to exactly the same double. So 0.1 + 0.2 must
// print all its digits rather than "0.3", and whole values keep ".0", as 10.0 gives "10.0".
TEST_P(DollarTextTest, ShortestRoundTripWithADecimalPoint) {
  EXPECT_EQ(dollar_text(GetParam().dollars), GetParam().text);
  EXPECT_EQ(std::stod(GetParam().text), GetParam().dollars);
}

INSTANTIATE_TEST_SUITE_P(Values, DollarTextTest,
                         ::testing::Values(DollarCase{12.5, "12.5"}, DollarCase{10.0, "10.0"},
                                           DollarCase{-3.99, "-3.99"},
                                           DollarCase{0.1 + 0.2, "0.30000000000000004"},
                                           DollarCase{0.0, "0.0"},
                                           DollarCase{1234567.89, "1234567.89"},
                                           DollarCase{0.01, "0.01"}));

// Every line gets id 5551, so edit_form's txnId comes out as "5551:0". Amounts are in
// micro-dollars: 25'000'000 is 25 dollars.
TransactionPtr line(const char* merchant, MicroUsd amount, bool is_debit, const char* category,
                    long long category_id, const char* note = "") {
  auto t = std::make_shared<Transaction>();
  t->id = 5551;
  t->merchant = merchant;
  t->amount = amount;
  t->is_debit = is_debit;
  t->category = category;
  t->category_id = category_id;
  t->note = note;
  return t;
}

TEST(UpdateFormsTest, EditCarriesCategoriesUnlessIgnored) {
  const auto edited = line("Amazon.com: Kettle", 25'000'000, true, "Kitchen", 1701, "Order 1");
  EXPECT_THAT(edit_form(*edited, "TOK", false),
              ElementsAre(Pair("task", "txnedit"), Pair("txnId", "5551:0"), Pair("note", "Order 1"),
                          Pair("merchant", "Amazon.com: Kettle"), Pair("token", "TOK"),
                          Pair("category", "Kitchen"), Pair("catId", "1701")));
  // With the flag true, the two category fields are left off the end, and the other five fields
  // keep their order.
  EXPECT_THAT(edit_form(*edited, "TOK", true),
              ElementsAre(Pair("task", "txnedit"), Pair("txnId", "5551:0"), Pair("note", "Order 1"),
                          Pair("merchant", "Amazon.com: Kettle"), Pair("token", "TOK")));
}

// Four header fields come first: txnId (the original's id with ":0" added), task, an empty data,
// and token. Then each item N, counting from 0, adds amountN, percentAmountN, merchantN, txnIdN
// "0", categoryN and categoryIdN. Here 20'000'000 becomes "20.0", and the -1'000'000 promotion
// keeps its sign as "-1.0".
TEST(UpdateFormsTest, SplitListsSixFieldsPerItemAfterFourHeaderFields) {
  const auto original = line("AMZN Mktp", 30'000'000, true, "Shopping", 2);
  original->id = "88:x";
  const std::vector<TransactionPtr> items = {line("Book", 20'000'000, true, "Books", 202),
                                             line("Promotion(s)", -1'000'000, true, "Shopping", 2)};
  EXPECT_THAT(
      split_form(*original, items, "TOK", false),
      ElementsAre(Pair("txnId", "88:x:0"), Pair("task", "split"), Pair("data", ""),
                  Pair("token", "TOK"), Pair("amount0", "20.0"), Pair("percentAmount0", "20.0"),
                  Pair("merchant0", "Book"), Pair("txnId0", "0"), Pair("category0", "Books"),
                  Pair("categoryId0", "202"), Pair("amount1", "-1.0"),
                  Pair("percentAmount1", "-1.0"), Pair("merchant1", "Promotion(s)"),
                  Pair("txnId1", "0"), Pair("category1", "Shopping"), Pair("categoryId1", "2")));
}

// For a credit original, with is_debit false, item amounts of -5'000'000 and -2'500'000 come out
// as "5.0" and "2.5". With the flag true, each item takes the original's category and id, so B's
// "Toys" and 303 become "Returned Purchase" and "3".
TEST(UpdateFormsTest, RefundSplitsArePositiveAndIgnoredCategoriesComeFromTheOriginal) {
  const auto original = line("Refund", 7'500'000, false, "Returned Purchase", 3);
  const std::vector<TransactionPtr> items = {line("A", -5'000'000, false, "Books", 202),
                                             line("B", -2'500'000, false, "Toys", 303)};
  const vaskel::NameValues fields = split_form(*original, items, "TOK", true);
  const auto field = [&](const std::string& name) {
    // Finds the first pair whose first element equals name. The name must be present in fields.
    return std::ranges::find(fields, name, &vaskel::NameValues::value_type::first)->second;
  };
  EXPECT_EQ(field("amount0"), "5.0");
  EXPECT_EQ(field("percentAmount0"), "5.0");
  EXPECT_EQ(field("amount1"), "2.5");
  EXPECT_EQ(field("category1"), "Returned Purchase");
  EXPECT_EQ(field("categoryId1"), "3");
}

TEST(UpdateFormsTest, DebugTextHasNoToken) {
  // The token pair is dropped and the remaining pairs keep their order, as one compact JSON
  // object.
  EXPECT_EQ(form_text_without_token({{"task", "split"}, {"token", "TOK"}, {"note", "n"}}),
            R"({"task":"split","note":"n"})");
}

TEST(MintStartDateTest, TwoDigitsEach) {
  using namespace std::chrono;
  // Month, day and year each take two zero-padded digits: March 5, 2019 gives "03/05/19", and the
  // year 2000 gives "00".
  EXPECT_EQ(mint_start_date_text(2019y / March / 5d), "03/05/19");
  EXPECT_EQ(mint_start_date_text(2000y / December / 31d), "12/31/00");
}

// The email prompt answers but the secret prompt returns no value. get_vaskel must then throw
// FatalRunError with exactly this message.
TEST(MintClientTest, EmptyCredentialsAfterThePromptsEndTheRunBeforeAnyBrowserStarts) {
  MintClientOptions options;
  options.ask_line = [](const std::string&) {
    return std::optional<std::string>("person@example.com");
  };
  options.ask_secret = [](const std::string&) { return std::optional<std::string>(); };
  MintClient client(options);
  EXPECT_THAT(
      [&] { client.get_vaskel(); },
      ::testing::ThrowsMessage<FatalRunError>(::testing::StrEq("Missing Mint email or password.")));
}

}  // namespace
}  // namespace brellow
