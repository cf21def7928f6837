// The YNAB ledger against the fake YNAB service: what it reads, what it sends and how it
// fails.

#include "brellow/ledgers/ynab/ynab_ledger.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "brellow/engine/amazon/export_conversion.h"
#include "brellow/engine/tagging/tagging_run.h"
#include "brellow/engine/tagging/update_options.h"
#include "brellow/platform/endpoints.h"
#include "brellow/session/ledger_options.h"
#include "fake_ynab_service.h"
#include "support/german_export_source.h"
#include "ynab_fixtures.h"

namespace brellow {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ynab::YnabError;
using ynab::testing::FakeBudget;
using ynab::testing::FakeYnabService;
using ynab::testing::FakeYnabSettings;
using ynab::testing::ForcedAnswer;
using ynab::testing::RecordedRequest;
using ynab::testing::ynab_transaction;
using Kind = YnabError::Kind;

// A token distinct enough that tests can check it never shows up in error messages, paths or query
// values.
constexpr const char* kToken = "ynab-test-token-5a7c19";
// kStart is the since-date of every read, so t-old of 2023-12-31 is left out; kToday is the end of
// the range.
constexpr Date kStart{2024y, std::chrono::January, 1d};
constexpr Date kToday{2024y, std::chrono::April, 1d};
// 2024-04-01 12:00:00 UTC; the tests run in UTC.
constexpr std::time_t kNow = 1711972800;

// Adds up every increment, so a test can compare the total with the number of updates apply worked
// through, such as 4 for four updates.
class CountingProgress final : public ProgressSink {
 public:
  void next(int increment) override { count += increment; }
  void finish() override {}
  int count = 0;
};

// Returns a copy of the fixture transaction with the given members merged in; a key already
// present is replaced, and a new key is added.
json with(json t, const json& members) {
  t.update(members);
  return t;
}

// The household budget: a card and a checking account on budget, a closed savings account
// and an off-budget one; categories in two groups beside YNAB's internal group, some
// hidden or deleted; and transactions of every kind the ledger reads.
FakeBudget household() {
  FakeBudget budget;
  budget.id = "budget-household";
  budget.name = "Household";
  // The accounts named in the UnknownAccount message below are Visa, Checking, Savings and Car
  // loan; Gone is not among them.
  budget.accounts = {{"acct-visa", "Visa"},
                     {"acct-checking", "Checking"},
                     {"acct-savings", "Savings", true, true},
                     {"acct-car", "Car loan", false},
                     {"acct-gone", "Gone", true, false, true}};
  // Of these, categories() gives only Groceries, Electronics, Home Supplies, Shopping and Games:
  // not the internal group, not Old stuff, Gone or Secret, and only the first of the two
  // "Electronics".
  budget.category_groups = {
      {"g-internal",
       "Internal Master Category",
       {{"cat-inflow", "Inflow: Ready to Assign"}},
       false,
       true},
      {"g-everyday",
       "Everyday",
       {{"cat-groceries", "Groceries"},
        {"cat-electronics", "Electronics"},
        {"cat-home", "Home Supplies"},
        {"cat-shopping", "Shopping"},
        {"cat-old", "Old stuff", true},
        {"cat-gone", "Gone", false, true}}},
      {"g-fun", "Fun", {{"cat-electronics-2", "Electronics"}, {"cat-games", "Games"}}},
      {"g-hidden", "Hidden", {{"cat-secret", "Secret"}}, true}};
  // Composed the way this program writes memos, so t-tagged reads back as a description and a
  // note.
  const std::string tagged_memo =
      ynab::compose_memo("Amazon.com: Yoga Mat", "Amazon order id: 111-1\nBuyer: Pat");
  // Reads leave out t-split's deleted line s-3, t-savings and t-car (unless those accounts are
  // named), t-deleted, and t-old, which is dated before kStart.
  budget.transactions = {
      with(ynab_transaction("t-plain", "2024-02-05", -14030, "Amazon"),
           {{"import_payee_name_original", "AMZN Mktp US*RT4KL92B1"},
            {"import_payee_name", "Amazon"},
            {"category_id", "cat-shopping"},
            {"approved", false}}),
      with(ynab_transaction("t-refund", "2024-03-21", 16730, "Amazon"),
           {{"import_payee_name", "AMAZON.COM REFUND"}, {"category_id", "cat-shopping"}}),
      with(ynab_transaction("t-split", "2024-02-12", -43720, "Amazon"),
           {{"subtransactions",
             {{{"id", "s-1"},
               {"amount", -30000},
               {"category_id", "cat-electronics"},
               {"memo", ynab::compose_memo("Amazon.com: Speaker", "Amazon order id: 114-2")}},
              {{"id", "s-2"},
               {"amount", -13720},
               {"memo", "batteries"},
               {"payee_name", "Corner shop"}},
              {{"id", "s-3"}, {"amount", -5000}, {"deleted", true}}}}}),
      with(ynab_transaction("t-tagged", "2024-03-23", -26950, "Amazon"),
           {{"memo", tagged_memo}, {"category_id", "cat-home"}}),
      with(ynab_transaction("t-checking", "2024-03-02", -14580, "Amazon"),
           {{"account_id", "acct-checking"}}),
      with(ynab_transaction("t-savings", "2024-03-03", -1000, "Amazon"),
           {{"account_id", "acct-savings"}}),
      with(ynab_transaction("t-car", "2024-03-04", -1000, "Amazon"), {{"account_id", "acct-car"}}),
      with(ynab_transaction("t-deleted", "2024-03-05", -1000, "Amazon"), {{"deleted", true}}),
      ynab_transaction("t-old", "2023-12-31", -1000, "Amazon"),
      ynab_transaction("t-new", "2024-03-19", -43720, "Amazon"),
  };
  return budget;
}

class YnabLedgerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Formats the times in rate-limit messages in UTC, so kNow at 12:00 gives "Try again after
    // 13:00" whatever zone the machine is in.
    setenv("TZ", "UTC", 1);
    tzset();
  }

  void SetUp() override {
    // The token comes from the ask hook unless a test sets this variable itself.
    unsetenv(YNAB_TOKEN_VARIABLE);
    settings_.token = kToken;
    FakeBudget other;
    other.id = "budget-old";
    other.name = "Old plans";
    other.accounts = {{"acct-old", "Visa"}};
    settings_.budgets = {household(), other};
    // Without a chosen budget the ledger asks for last-used, which the fake maps to the household
    // budget.
    settings_.last_used_budget = "budget-household";
  }

  FakeYnabService& service() {
    // Created on first use, so SetUp and a test body can still change settings_ before any request
    // is made; after that, changes go through service().change.
    if (!service_) service_ = std::make_unique<FakeYnabService>(settings_);
    return *service_;
  }

  YnabLedgerOptions options() {
    YnabLedgerOptions o;
    o.api.base_url = service().api_url();
    // A fixed clock, so the reset times in rate-limit messages can be compared exactly.
    o.api.now = [] { return kNow; };
    o.api.read_timeout = 2s;
    o.api.write_timeout = 2s;
    o.tagged_prefixes = {"amazon.com"};
    return o;
  }

  std::unique_ptr<YnabLedger> ledger(YnabLedgerOptions o) {
    SessionHooks hooks;
    // Records each prompt, marked " (secret)" when the answer is secret, and returns answer_;
    // setting answer_ to nullopt plays a user who gives no token.
    hooks.ask = [this](const std::string& prompt, bool secret) -> std::optional<std::string> {
      asked_.push_back(prompt + (secret ? " (secret)" : ""));
      return answer_;
    };
    return std::make_unique<YnabLedger>(std::move(o), hooks);
  }
  std::unique_ptr<YnabLedger> ledger() { return ledger(options()); }

  // The transactions read, by id.
  std::map<std::string, TransactionPtr> read_by_id(YnabLedger& l) {
    std::map<std::string, TransactionPtr> by_id;
    // Keyed by id string, so iteration runs in id order; the tests' id lists are sorted for that
    // reason.
    for (const auto& t : l.transactions_since(kStart, kToday)) by_id[t->id.get<std::string>()] = t;
    return by_id;
  }

  std::vector<std::string> paths() {
    std::vector<std::string> found;
    // One "METHOD path" string for each request the service got, in the order it got them.
    for (const auto& request : service().requests())
      found.push_back(request.method + " " + request.path);
    return found;
  }

  FakeYnabSettings settings_;
  std::unique_ptr<FakeYnabService> service_;
  // The hook's answer; the default is the token the service accepts.
  std::optional<std::string> answer_ = std::string(kToken);
  std::vector<std::string> asked_;
};

// One request to the last-used budget, sent with a bearer token after the user was asked once for
// it.
TEST_F(YnabLedgerTest, CategoriesAreTheOnesThatCanBeChosen) {
  auto l = ledger();
  const CategoryMap categories = l->categories();
  EXPECT_EQ(categories.entries(),
            (std::vector<CategoryMap::Entry>{{"Groceries", "cat-groceries"},
                                             {"Electronics", "cat-electronics"},
                                             {"Home Supplies", "cat-home"},
                                             {"Shopping", "cat-shopping"},
                                             {"Games", "cat-games"}}));
  EXPECT_THAT(paths(), ElementsAre("GET /v1/plans/last-used/categories"));
  EXPECT_EQ(service().requests()[0].authorization, std::string("Bearer ") + kToken);
  EXPECT_THAT(asked_, ElementsAre("YNAB personal access token:  (secret)"));
}

// Checks which transactions a default read returns and how each YNAB field maps onto a
// Transaction.
TEST_F(YnabLedgerTest, TransactionsOfTheOpenOnBudgetAccountsAreReadExactly) {
  auto l = ledger();
  const auto read = read_by_id(*l);

  std::vector<std::string> ids;
  for (const auto& [id, t] : read) ids.push_back(id);
  EXPECT_THAT(ids,
              ElementsAre("s-1", "s-2", "t-checking", "t-new", "t-plain", "t-refund", "t-tagged"));

  const Transaction& plain = *read.at("t-plain");
  EXPECT_EQ(plain.date, (Date{2024y, std::chrono::February, 5d}));
  // YNAB's outflow -14030 becomes 14,030,000 micro-dollars, positive for a debit: the sign flips
  // and the value grows by 1000.
  EXPECT_EQ(plain.amount, 14030000);
  EXPECT_TRUE(plain.is_debit);
  EXPECT_EQ(plain.merchant, "Amazon");
  EXPECT_EQ(plain.original_merchant, "AMZN Mktp US*RT4KL92B1");
  EXPECT_EQ(plain.category, "Shopping");
  EXPECT_EQ(plain.category_id, "cat-shopping");
  EXPECT_EQ(plain.note, "");
  EXPECT_FALSE(plain.is_child || plain.is_pending);

  const Transaction& refund = *read.at("t-refund");
  // An inflow of 16730 becomes -16,730,000, so a refund is negative and not a debit.
  EXPECT_EQ(refund.amount, -16730000);
  EXPECT_FALSE(refund.is_debit);
  EXPECT_EQ(refund.original_merchant, "AMAZON.COM REFUND");  // the import's payee when no original
  EXPECT_EQ(read.at("t-new")->original_merchant, "Amazon");  // entered by hand: the payee

  // This program's memo reads back into description and note.
  const Transaction& tagged = *read.at("t-tagged");
  // The memo's first part becomes the merchant and the rest the note, while ledger_merchant keeps
  // YNAB's payee.
  EXPECT_EQ(tagged.merchant, "Amazon.com: Yoga Mat");
  EXPECT_EQ(tagged.note, "Amazon order id: 111-1\nBuyer: Pat");
  EXPECT_EQ(tagged.ledger_merchant, "Amazon");

  // A split's live lines carry their parent; folded, they give its amount back.
  const Transaction& speaker = *read.at("s-1");
  EXPECT_TRUE(speaker.is_child);
  EXPECT_EQ(speaker.parent_id, json("t-split"));
  EXPECT_EQ(speaker.merchant, "Amazon.com: Speaker");
  EXPECT_EQ(speaker.category, "Electronics");
  const Transaction& batteries = *read.at("s-2");
  EXPECT_EQ(batteries.merchant, "Corner shop");
  EXPECT_EQ(batteries.note, "batteries");
  // A line without a category has a JSON null id.
  EXPECT_EQ(batteries.category_id, json(nullptr));
  // 30,000,000 plus 13,720,000 gives 43,720,000, the parent's full amount; the deleted s-3 of
  // -5000 never entered the read and is not added.
  const std::vector<TransactionPtr> folded = unsplit(std::vector{read.at("s-1"), read.at("s-2")});
  ASSERT_EQ(folded.size(), 1u);
  EXPECT_EQ(folded[0]->id, "t-split");
  EXPECT_EQ(folded[0]->amount, 43720000);

  // Reading needs only these two requests and none for categories.
  EXPECT_THAT(paths(), ElementsAre("GET /v1/plans/last-used/accounts",
                                   "GET /v1/plans/last-used/transactions"));
  // The transaction request carries kStart as since_date and no end date.
  EXPECT_EQ(service().requests()[1].query,
            (std::map<std::string, std::string>{{"since_date", "2024-01-01"}}));
}

struct ChoiceCase {
  std::string name;
  std::optional<std::string> budget;
  std::vector<std::string> accounts;
  // The other tests in this suite expect the failure to have kind kChoice and this exact message.
  std::vector<std::string> read_ids;  // empty: the choice fails
  std::string message = {};
};

class YnabChoiceTest : public YnabLedgerTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(YnabChoiceTest, BudgetAndAccountsAreChosenByNameOrId) {
  const ChoiceCase& c = GetParam();
  // A second "Old plans" budget under its own id, so that choosing by that name is ambiguous.
  settings_.budgets.push_back(settings_.budgets[1]);
  settings_.budgets.back().id = "budget-old-2";
  YnabLedgerOptions o = options();
  o.budget = c.budget;
  o.accounts = c.accounts;
  auto l = ledger(o);
  // Choice errors surface on the first read, as YnabError of kind kChoice with the exact expected
  // message.
  if (c.read_ids.empty()) {
    try {
      l->transactions_since(kStart, kToday);
      FAIL() << "chosen";
    } catch (const YnabError& failure) {
      EXPECT_EQ(failure.kind(), Kind::kChoice);
      EXPECT_EQ(failure.what(), c.message);
    }
    return;
  }
  std::vector<std::string> ids;
  for (const auto& [id, t] : read_by_id(*l)) ids.push_back(id);
  EXPECT_EQ(ids, c.read_ids);
  // Choosing a budget by name or id first lists the budgets; the later requests then use the
  // resolved id instead of last-used.
  if (c.budget) {
    EXPECT_EQ(service().requests().front().path, "/v1/plans");
  }
  EXPECT_EQ(service().requests().back().path, "/v1/plans/budget-household/transactions");
}

// "household" and "checking" match regardless of case; named accounts are read even when closed or
// off budget; an unknown name lists every budget, the duplicate too.
INSTANTIATE_TEST_SUITE_P(
    Choices, YnabChoiceTest,
    ::testing::Values(
        ChoiceCase{"BudgetByName",
                   "household",
                   {},
                   {"s-1", "s-2", "t-checking", "t-new", "t-plain", "t-refund", "t-tagged"}},
        ChoiceCase{"BudgetById", "budget-household", {"checking"}, {"t-checking"}},
        ChoiceCase{"ClosedAndOffBudgetAccountsWhenNamed",
                   "Household",
                   {"Savings", "car loan"},
                   {"t-car", "t-savings"}},
        ChoiceCase{"UnknownBudget",
                   "Holiday",
                   {},
                   {},
                   "YNAB has no budget named \"Holiday\", nor one with that id. The budgets this "
                   "token can reach: \"Household\", \"Old plans\", \"Old plans\"."},
        ChoiceCase{"TwoBudgetsOfTheName",
                   "Old plans",
                   {},
                   {},
                   "Several YNAB budgets are named \"Old plans\": give the id of the one to tag "
                   "with --ynab_budget (budget-old, budget-old-2)."},
        ChoiceCase{"UnknownAccount",
                   "Household",
                   {"Visa", "Amex"},
                   {},
                   "The YNAB budget has no account named \"Amex\" (--ynab_accounts). Its "
                   "accounts: \"Visa\", \"Checking\", \"Savings\", \"Car loan\"."}),
    [](const auto& info) { return info.param.name; });

// An update of a read transaction: one proposed line is an edit, several a split.
Update update_of(
    const TransactionPtr& original,
    std::vector<std::tuple<MicroUsd, std::string, std::string, std::string, json>> lines) {
  // Starts with no lines; each tuple adds one, so one tuple gives an edit and several give a
  // split.
  Update update{original, {}};
  for (const auto& [amount, description, note, category, category_id] : lines) {
    // The flag is amount > 0 because debits read as positive, as t-plain's 14,030,000 did.
    auto line = original->split(amount, category, description, note, amount > 0);
    // Set separately so a test can give a category YNAB lacks, as null.
    line->category_id = category_id;
    update.new_transactions.push_back(line);
  }
  return update;
}

TEST_F(YnabLedgerTest, EveryUpdateGoesInOneRequestAndReadsBackAsSent) {
  auto l = ledger();
  auto read = read_by_id(*l);
  // Folding s-1 and s-2 gives back t-split; the one-line update of it below changes an existing
  // split, which YNAB's ledger does not do, so it is not sent.
  const TransactionPtr split = unsplit(std::vector{read.at("s-1"), read.at("s-2")})[0];
  const std::string note = "Amazon order id: 113-7741920-0385526\nBuyer: Robin Quill";
  const std::vector<Update> updates = {
      update_of(read.at("t-plain"), {{14030000, "Amazon.com: Digital Kitchen Timer", note,
                                      "Home Supplies", "cat-home"}}),
      update_of(split, {{43720000, "Amazon.com: Speaker", note, "Electronics", "cat-electronics"}}),
      update_of(read.at("t-new"),
                {{19990000, "Amazon.com: USB-C cable", note, "Electronics", "cat-electronics"},
                 {25000000, "Amazon.com: Desk lamp", note, "Home Supplies", "cat-home"},
                 {-1270000, "Amazon.com: Promotion(s)", note, "Shopping", "cat-shopping"}}),
      update_of(read.at("t-refund"), {{-16730000, "Amazon.com refund: Soap Dispenser", note,
                                       "Returned", json(nullptr)}}),
  };
  CountingProgress progress;

  // Three of four updates are sent, while progress counts all four, the skipped split included.
  EXPECT_EQ(l->apply(updates, progress), 3);
  EXPECT_EQ(progress.count, 4);

  const auto patches = service().patches();
  ASSERT_EQ(patches.size(), 1u);
  // All updates travel in a single PATCH to the budget's transactions.
  EXPECT_EQ(patches[0].path, "/v1/plans/last-used/transactions");
  const std::string memo = ynab::compose_memo("Amazon.com: Digital Kitchen Timer", note);
  // Description and note are joined by " · ", and each newline in the note becomes " · " as well.
  EXPECT_EQ(memo,
            "Amazon.com: Digital Kitchen Timer · Amazon order id: 113-7741920-0385526 · Buyer: "
            "Robin Quill");
  // Split lines go back to YNAB's units with flipped sign: 19,990,000 micro-dollars becomes
  // -19990, and the -1,270,000 promotion becomes an inflow of 1270; the split parent's own
  // category_id is null.
  const json expected = {
      {"transactions",
       {{{"id", "t-plain"}, {"approved", false}, {"memo", memo}, {"category_id", "cat-home"}},
        {{"id", "t-new"},
         {"approved", true},
         {"category_id", nullptr},
         {"subtransactions",
          {{{"amount", -19990},
            {"memo", ynab::compose_memo("Amazon.com: USB-C cable", note)},
            {"category_id", "cat-electronics"}},
           {{"amount", -25000},
            {"memo", ynab::compose_memo("Amazon.com: Desk lamp", note)},
            {"category_id", "cat-home"}},
           {{"amount", 1270},
            {"memo", ynab::compose_memo("Amazon.com: Promotion(s)", note)},
            {"category_id", "cat-shopping"}}}}},
        // A category YNAB does not have keeps the transaction's.
        {{"id", "t-refund"},
         {"approved", true},
         {"memo", ynab::compose_memo("Amazon.com refund: Soap Dispenser", note)}}}}};
  EXPECT_EQ(patches[0].body, expected);
  // The fake accepted every field it was sent and dropped none of them.
  EXPECT_THAT(service().ignored_changes(), ::testing::IsEmpty());

  // Read again, the edits and the new split show what was proposed.
  read = read_by_id(*l);
  EXPECT_EQ(read.at("t-plain")->merchant, "Amazon.com: Digital Kitchen Timer");
  EXPECT_EQ(read.at("t-plain")->note, note);
  EXPECT_EQ(read.at("t-plain")->category, "Home Supplies");
  EXPECT_FALSE(read.contains("t-new"));
  std::vector<std::tuple<std::string, MicroUsd, std::string>> lines;
  for (const auto& [id, t] : read) {
    if (t->parent_id == json("t-new")) lines.emplace_back(t->merchant, t->amount, t->category);
  }
  EXPECT_THAT(lines, ::testing::UnorderedElementsAre(
                         std::tuple("Amazon.com: USB-C cable", 19990000.0, "Electronics"),
                         std::tuple("Amazon.com: Desk lamp", 25000000.0, "Home Supplies"),
                         std::tuple("Amazon.com: Promotion(s)", -1270000.0, "Shopping")));
  EXPECT_EQ(service().requests().size(),
            5u);  // accounts, transactions, patch, accounts, transactions
}

// With change_categories off, neither edits nor split lines carry category_id in the request body.
TEST_F(YnabLedgerTest, NoTagCategoriesKeepsTheCategories) {
  YnabLedgerOptions o = options();
  o.change_categories = false;
  auto l = ledger(o);
  auto read = read_by_id(*l);
  CountingProgress progress;
  l->apply({update_of(read.at("t-plain"),
                      {{14030000, "Amazon.com: Timer", "", "Home Supplies", "cat-home"}}),
            update_of(read.at("t-new"),
                      {{40000000, "Amazon.com: A", "", "Home Supplies", "cat-home"},
                       {3720000, "Amazon.com: B", "", "Electronics", "cat-electronics"}})},
           progress);
  const json items = service().patches().at(0).body["transactions"];
  EXPECT_FALSE(items[0].contains("category_id"));
  EXPECT_FALSE(items[1]["subtransactions"][0].contains("category_id"));  // t-new has none
}

// 40,000,000 plus 3,710,000 is 43,710,000, a cent short of t-new's 43,720,000, so that split is
// refused before sending.
TEST_F(YnabLedgerTest, ASplitThatDoesNotAddUpIsNotSentAndStopsTheRest) {
  auto l = ledger();
  auto read = read_by_id(*l);
  CountingProgress progress;
  const std::vector<Update> updates = {
      update_of(read.at("t-plain"),
                {{14030000, "Amazon.com: Timer", "", "Home Supplies", "cat-home"}}),
      update_of(read.at("t-new"),
                {{40000000, "Amazon.com: A", "", "Home Supplies", "cat-home"},
                 {3710000, "Amazon.com: B", "", "Electronics", "cat-electronics"}}),
      update_of(read.at("t-refund"),
                {{-16730000, "Amazon.com refund: C", "", "Shopping", "cat-shopping"}}),
  };
  try {
    l->apply(updates, progress);
    FAIL() << "applied";
  } catch (const LedgerApplyError& failure) {
    EXPECT_EQ(failure.applied(), 1);
    // The message gives the updates sent, the failing update's position, id, date and amount, and
    // the split's sum against the transaction's.
    EXPECT_EQ(std::string(failure.what()),
              "Sent 1 of 3 updates; update 2 (transaction t-new, 2024-03-19, $43.72) failed: "
              "the proposed split of the YNAB transaction of 2024-03-19 (Amazon, -$43.72) was "
              "not sent: its lines add up to -$43.71, not to the transaction's -$43.72. The "
              "transaction is left as it is.");
  }
  const auto patches = service().patches();
  ASSERT_EQ(patches.size(), 1u);
  // Only the update ahead of the bad split went out; t-refund after it was not sent.
  EXPECT_EQ(patches[0].body["transactions"].size(), 1u);
  EXPECT_EQ(patches[0].body["transactions"][0]["id"], "t-plain");
}

TEST_F(YnabLedgerTest, NothingToApplySendsNothing) {
  auto l = ledger();
  auto read = read_by_id(*l);
  const TransactionPtr split = unsplit(std::vector{read.at("s-1"), read.at("s-2")})[0];
  CountingProgress progress;
  // No updates: nothing is applied and no request is made.
  EXPECT_EQ(l->apply({}, progress), 0);
  // An edit of an existing split is skipped and nothing is sent, yet it still moves the progress
  // by one.
  EXPECT_EQ(l->apply({update_of(split, {{43720000, "Amazon.com: Speaker", "", "Electronics",
                                         "cat-electronics"}})},
                     progress),
            0);
  EXPECT_EQ(progress.count, 1);
  EXPECT_THAT(service().patches(), ::testing::IsEmpty());
}

struct FailureCase {
  std::string name;
  // "GET" makes the case fail while reading categories; anything else makes it fail while saving.
  std::string method;  // the request that fails
  ForcedAnswer answer;
  Kind kind;
  std::vector<std::string> message;  // pieces of it
  // When set, the service expects another token than the one the hook answers with, so it answers
  // 401.
  bool wrong_token = false;
  // When set, the service waits 700 ms against a 300 ms timeout, so the request times out.
  bool slow = false;
};

class YnabFailureTest : public YnabLedgerTest, public ::testing::WithParamInterface<FailureCase> {
 protected:
  void SetUp() override {
    YnabLedgerTest::SetUp();
    const FailureCase& c = GetParam();
    if (c.wrong_token) settings_.token = "another-token";
    if (c.slow) settings_.delay = 700ms;
    // A case with an empty method forces no answer and fails through the token or the delay alone.
    if (!c.answer.method.empty()) settings_.forced = {c.answer};
  }
  void check_reading_failure();
  void check_saving_failure();
  YnabLedgerOptions slow_options() {
    YnabLedgerOptions o = options();
    // 300 ms is shorter than the 700 ms delay of slow cases; other cases get 2 s, more than
    // enough.
    o.api.read_timeout = GetParam().slow ? 300ms : 2s;
    o.api.write_timeout = o.api.read_timeout;
    return o;
  }
};

// Picks the read or save path from the case's method.
TEST_P(YnabFailureTest, FailsWithAClearMessageAndNothingCounted) {
  const FailureCase& c = GetParam();
  if (c.method == "GET") {
    check_reading_failure();
  } else {
    check_saving_failure();
  }
}

// A failure of reading the categories.
void YnabFailureTest::check_reading_failure() {
  const FailureCase& c = GetParam();
  auto l = ledger(slow_options());
  try {
    l->categories();
    FAIL() << "read";
  } catch (const YnabError& failure) {
    EXPECT_EQ(failure.kind(), c.kind);
    for (const auto& piece : c.message) EXPECT_THAT(failure.what(), HasSubstr(piece));
    EXPECT_THAT(failure.what(), Not(HasSubstr(kToken)));
  }
  // A failed read is never retried: only the one request reaches the service.
  EXPECT_EQ(service().requests().size(), 1u);  // never repeated
}

// A failure of saving two updates, after reading while the service still answered.
void YnabFailureTest::check_saving_failure() {
  const FailureCase& c = GetParam();
  // Keeps the failing token and delay, then reads with the right token and no delay, so only the
  // save meets them.
  const FakeYnabSettings failing = settings_;
  settings_.delay = 0ms;
  settings_.token = kToken;
  auto l = ledger(slow_options());
  const auto read = read_by_id(*l);
  // Switches the running service to the failing token and delay after the read; settings_ would no
  // longer reach it.
  service().change([&failing](FakeYnabSettings& s) {
    s.delay = failing.delay;
    s.token = failing.token;
  });
  CountingProgress progress;
  const std::vector<Update> updates = {
      update_of(read.at("t-plain"),
                {{14030000, "Amazon.com: Timer", "", "Home Supplies", "cat-home"}}),
      update_of(read.at("t-refund"),
                {{-16730000, "Amazon.com refund: C", "", "Shopping", "cat-shopping"}})};
  try {
    l->apply(updates, progress);
    FAIL() << "applied";
  } catch (const LedgerApplyError& failure) {
    // The first update fails, so nothing counts as applied and the message names update 1.
    EXPECT_EQ(failure.applied(), 0);
    for (const auto& piece : c.message) EXPECT_THAT(failure.what(), HasSubstr(piece));
    EXPECT_THAT(failure.what(), ::testing::StartsWith("Sent 0 of 2 updates; update 1 "
                                                      "(transaction t-plain, 2024-02-05, $14.03) "
                                                      "failed: "));
    EXPECT_THAT(failure.what(), Not(HasSubstr(kToken)));
  }
  // The failed save is never retried: exactly one PATCH.
  EXPECT_EQ(service().patches().size(), 1u);  // never repeated
}

// A 429 without a retry time gives kNow 12:00 plus an hour, 13:00; with "1500" seconds it is
// 12:25.
INSTANTIATE_TEST_SUITE_P(
    Failures, YnabFailureTest,
    ::testing::Values(
        FailureCase{"WrongTokenReading",
                    "GET",
                    {},
                    Kind::kUnauthorized,
                    {"YNAB did not accept the personal access token (401 unauthorized: "
                     "Unauthorized): it is wrong, expired or was revoked.",
                     "BRELLOW_YNAB_TOKEN"},
                    true},
        FailureCase{
            "WrongTokenSaving", "PATCH", {}, Kind::kUnauthorized, {"401 unauthorized"}, true},
        FailureCase{
            "SubscriptionLapsed",
            "GET",
            {"GET", "/categories", 403, "403.1", "subscription_lapsed", "Subscription lapsed"},
            Kind::kForbidden,
            {"YNAB refused access to the budget's categories (403 subscription_lapsed: "
             "Subscription lapsed). The YNAB subscription has lapsed."}},
        FailureCase{"ReadOnlyToken",
                    "PATCH",
                    {"PATCH", "/transactions", 403, "403.3", "unauthorized_scope", "Scope"},
                    Kind::kForbidden,
                    {"may not do this"}},
        FailureCase{
            "BudgetNotFound",
            "GET",
            {"GET", "/categories", 404, "404.2", "resource_not_found", "Resource not found"},
            Kind::kNotFound,
            {"YNAB found no such budget or transaction for the budget's categories (404 "
             "resource_not_found: Resource not found). Check --ynab_budget"}},
        FailureCase{
            "TransactionNotFound",
            "PATCH",
            {"PATCH", "/transactions", 404, "404.2", "resource_not_found", "Resource not found"},
            Kind::kNotFound,
            {"404 resource_not_found"}},
        FailureCase{"BadRequest",
                    "PATCH",
                    {"PATCH", "/transactions", 400, "400", "bad_request",
                     "transaction does not exist in this budget (index: 1)"},
                    Kind::kBadRequest,
                    {"YNAB rejected the updates (400 bad_request: transaction does not exist in "
                     "this budget (index: 1))."}},
        FailureCase{"RateLimitedReading",
                    "GET",
                    {"GET", "/categories", 429, "429", "too_many_requests", "Too many requests"},
                    Kind::kRateLimited,
                    {"YNAB's limit of 200 requests an hour for one access token is reached (429 "
                     "too_many_requests: Too many requests). Try again after 13:00."}},
        FailureCase{"RateLimitedSaving",
                    "PATCH",
                    {"PATCH", "/transactions", 429, "429", "too_many_requests", "Too many requests",
                     "1500"},
                    Kind::kRateLimited,
                    {"Try again after 12:25."}},
        FailureCase{"ServerError",
                    "PATCH",
                    {"PATCH", "/transactions", 500, "500", "internal_server_error", "Oops"},
                    Kind::kServerError,
                    {"YNAB failed to answer for the updates (500 internal_server_error: Oops). "
                     "Try again later.",
                     "YNAB may have saved some of the updates"}},
        FailureCase{"Unavailable",
                    "GET",
                    {"GET", "/categories", 503, "503", "service_unavailable", "Down"},
                    Kind::kServerError,
                    {"YNAB is unavailable (503 service_unavailable: Down)"}},
        FailureCase{"TimeOutReading",
                    "GET",
                    {},
                    Kind::kUnreachable,
                    {"YNAB could not be reached for the budget's categories:", "timed out"},
                    false,
                    true},
        FailureCase{"TimeOutSaving",
                    "PATCH",
                    {},
                    Kind::kUnreachable,
                    {"YNAB could not be reached for the updates:",
                     "YNAB may have saved some of the updates"},
                    false,
                    true},
        FailureCase{"UnreadableAnswer",
                    "GET",
                    {"GET", "/categories", 200, "", "", ""},
                    Kind::kUnexpected,
                    {"YNAB's answer for the budget's categories could not be read"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(YnabLedgerTest, PastTheRateLimitItStopsAndNeverRepeats) {
  // The service answers two requests and refuses the third with 429.
  settings_.rate_limit = 2;
  auto l = ledger();
  // The first request, for categories, succeeds; the read then sends accounts, the second, and
  // transactions, the third and refused one.
  l->categories();
  try {
    l->transactions_since(kStart, kToday);
    FAIL() << "read";
  } catch (const YnabError& failure) {
    EXPECT_EQ(failure.kind(), Kind::kRateLimited);
  }
  // The ledger's own count matches the service's: the refused request is not repeated.
  EXPECT_EQ(l->requests(), 3);
  EXPECT_EQ(service().requests().size(), 3u);
}

TEST_F(YnabLedgerTest, OnlyWhatYnabConfirmsCountsAsApplied) {
  // The service leaves one sent id out of its answer while still reporting success.
  settings_.unconfirmed_ids = 1;
  settings_.patch_status = 209;  // what the older reference said: any 2xx will do
  auto l = ledger();
  auto read = read_by_id(*l);
  CountingProgress progress;
  try {
    l->apply({update_of(read.at("t-plain"),
                        {{14030000, "Amazon.com: Timer", "", "Home Supplies", "cat-home"}}),
              update_of(read.at("t-refund"),
                        {{-16730000, "Amazon.com refund: C", "", "Shopping", "cat-shopping"}})},
             progress);
    FAIL() << "applied";
  } catch (const LedgerApplyError& failure) {
    // Only the update YNAB confirmed counts; the unconfirmed one is named as update 2 in the
    // message.
    EXPECT_EQ(failure.applied(), 1);
    EXPECT_EQ(std::string(failure.what()),
              "Sent 1 of 2 updates; update 2 (transaction t-refund, 2024-03-21, -$16.73) failed: "
              "YNAB did not confirm that it was saved (1 of the 2 updates sent were not "
              "confirmed): a new run shows what is left.");
  }
}

TEST_F(YnabLedgerTest, TheTokenComesFromTheEnvironmentOrIsAskedForOnce) {
  // No answer and no environment token: the requirement is reported, and categories() fails before
  // any request is sent.
  answer_ = std::nullopt;
  auto l = ledger();
  EXPECT_THAT(l->unmet_requirement(),
              HasSubstr("No YNAB personal access token: set BRELLOW_YNAB_TOKEN"));
  EXPECT_THROW(l->categories(), YnabError);
  EXPECT_THAT(service().requests(), ::testing::IsEmpty());

  // The answer's surrounding blanks and newline are trimmed; the header below carries the bare
  // token.
  answer_ = std::string("  ") + kToken + "\n";  // pasted with blanks
  asked_.clear();
  EXPECT_EQ(l->unmet_requirement(), "");
  l->categories();
  l->categories();
  // Two reads, one question: the token is kept until close.
  EXPECT_EQ(asked_.size(), 1u);
  EXPECT_EQ(service().requests().back().authorization, std::string("Bearer ") + kToken);

  // Closing forgets it; the environment's token needs no question.
  l->close();
  // A second close is harmless; after it the environment variable supplies the token, so no new
  // question is asked.
  l->close();
  setenv(YNAB_TOKEN_VARIABLE, kToken, 1);
  l->categories();
  EXPECT_EQ(asked_.size(), 1u);
  unsetenv(YNAB_TOKEN_VARIABLE);
  // The token travels only in the authorization header, never in a path or a query value.
  for (const auto& request : service().requests()) {
    EXPECT_THAT(request.path, Not(HasSubstr(kToken)));
    for (const auto& [name, value] : request.query) EXPECT_THAT(value, Not(HasSubstr(kToken)));
  }
}

TEST(YnabLedgerOptionsTest, TakenFromTheRunSettingsAndTheEndpoints) {
  vaskel::Endpoints endpoints = vaskel::default_endpoints();
  EXPECT_EQ(endpoints.ynab_api_url, "https://api.ynab.com/v1");
  // A trailing slash that the options must drop; the endpoints are reset right after so other
  // tests see the defaults.
  endpoints.ynab_api_url = "http://127.0.0.1:9/v1/";
  vaskel::set_endpoints(endpoints);
  RunSettings settings(kToday);
  // A blank budget means none, and empty entries in the account list are dropped.
  settings.ynab_budget = "  ";
  settings.ynab_accounts = "Visa, Checking,, ";
  settings.amazon_domains = "Amazon.com,amazon.de";
  settings.description_prefix_override = "Shop: ";
  settings.no_tag_categories = true;

  const YnabLedgerOptions options = ynab_ledger_options(settings);
  vaskel::set_endpoints(vaskel::default_endpoints());

  EXPECT_EQ(options.api.base_url, "http://127.0.0.1:9/v1");
  EXPECT_EQ(options.budget, std::nullopt);
  EXPECT_EQ(options.accounts, (std::vector<std::string>{"Visa", "Checking"}));
  // Domains and the description prefix override become lowercase prefixes, "Shop: " becoming
  // "shop: ".
  EXPECT_EQ(options.tagged_prefixes,
            (std::vector<std::string>{"amazon.com", "amazon.de", "shop: "}));
  EXPECT_FALSE(options.change_categories);

  // Traits of the ledger built from these options: the name, no changes to existing splits, and
  // notes of at most 500 characters.
  const auto ledger = make_ynab_ledger(ynab_ledger_options(settings), {});
  EXPECT_EQ(ledger->traits().name, "YNAB");
  EXPECT_FALSE(ledger->traits().changes_existing_splits);
  EXPECT_EQ(ledger->traits().max_note_length, 500u);
}

// A budget kept in euros sets the run's currency; an export in dollars is refused.
TEST_F(YnabLedgerTest, ABudgetInEurosTagsEurosAndRefusesDollars) {
  // The household budget, the last-used one, is kept in euros.
  settings_.budgets.front().currency = "EUR";
  setenv(YNAB_TOKEN_VARIABLE, kToken, 1);
  RunClock clock;
  clock.today = [] { return kToday; };
  std::vector<std::string> stops;
  const auto on_critical = [&stops](const std::string& message) { stops.push_back(message); };

  test_support::GermanExportSource euros("EUR");
  auto l = ledger();
  // The whole tagging run against the ledger finds one update, with amounts shown in euros, "43,72
  // €".
  const UpdatesResult tagged = create_updates(RunSettings(kToday), euros, *l, on_critical, {}, clock);
  ASSERT_TRUE(tagged.success) << (stops.empty() ? "" : stops.front());
  EXPECT_EQ(tagged.currency, "EUR");
  ASSERT_EQ(tagged.updates.size(), 1u);
  const Transaction& line = *tagged.updates.front().new_transactions.front();
  EXPECT_EQ(line.merchant, "Amazon.de: Dampfgaraufsatz");
  EXPECT_THAT(line.note, ::testing::HasSubstr("https://www.amazon.de/"));
  EXPECT_EQ(micro_usd_to_usd_string(line.amount), "43,72 \u20ac");
  NoProgress progress;
  // The euro update is sent and confirmed.
  EXPECT_EQ(l->apply(tagged.updates, progress), 1);

  test_support::GermanExportSource dollars("USD");
  const UpdatesResult refused =
      create_updates(RunSettings(kToday), dollars, *ledger(), on_critical, {}, clock);
  EXPECT_FALSE(refused.success);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_THAT(stops.front(), ::testing::HasSubstr("EUR"));
  EXPECT_THAT(stops.front(), ::testing::HasSubstr("USD"));
  // Puts the run currency back to dollars and removes the token, so later tests start as before.
  set_run_currency(usd_currency());
  unsetenv(YNAB_TOKEN_VARIABLE);
}

}  // namespace
}  // namespace brellow
