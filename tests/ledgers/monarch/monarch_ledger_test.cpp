// The Monarch ledger against the fake Monarch service, reached with the session's cookies
// or token: what it reads, what it writes, and how each failure reads.

#include "brellow/ledgers/monarch/monarch_ledger.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "brellow/ledgers/monarch/monarch_money.h"
#include "monarch_fixtures.h"

namespace brellow {
namespace {

using namespace std::chrono_literals;
using monarch::MonarchError;
using monarch::testing::AuthEra;
using monarch::testing::FakeMonarchService;
using monarch::testing::FakeMonarchSettings;
using monarch::testing::FakeTransaction;
using monarch::testing::ForcedAnswer;
using nlohmann::json;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr Date kStart{2024y, std::chrono::January, 1d};
constexpr Date kToday{2024y, std::chrono::March, 31d};
// Operation names as the fake records them; they key requests() and a ForcedAnswer's operation.
constexpr const char* kUpdate = "Web_TransactionDrawerUpdateTransaction";
constexpr const char* kSplit = "Common_SplitTransactionMutation";

// Adds up each increment the ledger reports, so tests can compare how far apply advanced with how
// many updates it sent or skipped.
class CountingProgress final : public ProgressSink {
 public:
  void next(int increment) override { count += increment; }
  void finish() override {}
  int count = 0;
};

struct Subject {
  explicit Subject(FakeMonarchSettings settings, MonarchLedgerOptions options = {})
      : service(std::move(settings)) {
    options.now = [] { return std::time_t{1711972800}; };  // 2024-04-01 12:00 UTC
    // settings was moved into the service, so the credentials are built from a copy of the
    // settings as the service now holds them.
    FakeMonarchSettings given;
    service.change([&](FakeMonarchSettings& s) { given = s; });
    ledger = std::make_unique<MonarchLedger>(
        options, monarch::testing::connect_to(service, monarch::testing::credentials_of(given)));
  }

  // Reads everything since kStart afresh, making new requests on each call, and returns the row
  // with that id or nullptr.
  TransactionPtr read(const std::string& id) {
    for (const auto& t : ledger->transactions_since(kStart, kToday)) {
      if (identifier_text(t->id) == id) return t;
    }
    return nullptr;
  }

  FakeMonarchService service;
  std::unique_ptr<MonarchLedger> ledger;
};

// Returns nullptr for an unknown id; a caller that dereferences it without an ASSERT crashes
// rather than fails.
TransactionPtr by_id(const std::vector<TransactionPtr>& records, const std::string& id) {
  const auto found = std::find_if(records.begin(), records.end(),
                                  [&](const auto& t) { return identifier_text(t->id) == id; });
  return found == records.end() ? nullptr : *found;
}

// A single line for the whole amount is an edit of note and category, not a split; the category id
// set here is what the ledger sends, and it reads back as Electronics.
Update edit_of(const TransactionPtr& t, const std::string& note, const std::string& category_id) {
  TransactionPtr line = t->split(t->amount, "Electronics", "Amazon.com: Cable", note);
  line->category_id = category_id;
  return {t, {line}};
}

// Lines are numbered from 1 in their merchant and note, as in "Amazon.com: Item 1" and "item 1
// note", which later checks read back; amounts are positive micro-USD, like the records'.
Update split_of(const TransactionPtr& t, std::vector<MicroUsd> amounts) {
  Update update{t, {}};
  int n = 0;
  for (const MicroUsd amount : amounts) {
    ++n;
    TransactionPtr line = t->split(amount, "Electronics", fmt::format("Amazon.com: Item {}", n),
                                   fmt::format("item {} note", n));
    line->category_id = "cat-electronics";
    update.new_transactions.push_back(line);
  }
  return update;
}

TEST(MonarchMoney, ConvertsThroughTheDecimalTextExactly) {
  // Six decimal places are exact in micro-units: 0.000001 gives 1, while 0.0000001 and 12.3456789
  // need a seventh and give nullopt; exponents are accepted, 1.5E+1 giving 15 dollars.
  const struct {
    const char* text;
    std::optional<std::int64_t> micro;
  } cases[] = {{"-12.34", -12'340'000},     {"0.07", 70'000},
               {"100", 100'000'000},        {"1e-2", 10'000},
               {"1.5E+1", 15'000'000},      {"-0.000001", -1},
               {"0.0000001", std::nullopt}, {"12.3456789", std::nullopt},
               {"abc", std::nullopt},       {"", std::nullopt},
               {"1.2.3", std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(monarch::micro_units_from_decimal_text(c.text), c.micro) << c.text;
  }
  // Binary arithmetic would give 0.30000000000000004 * 1e6 = 300000.00000000006.
  EXPECT_EQ(monarch::micro_usd_from_dollars(json(0.1 + 0.2)), std::nullopt);
  // A number of dollars gives its micro-units with the sign flipped, -1234.56 becoming
  // 1'234'560'000; a string, even one holding a valid amount, gives nullopt.
  EXPECT_EQ(monarch::micro_usd_from_dollars(json(-1234.56)), 1'234'560'000);
  EXPECT_EQ(monarch::micro_usd_from_dollars(json("-1.00")), std::nullopt);
  EXPECT_EQ(monarch::dollars_from_cents(-1234).dump(), "-12.34");
  EXPECT_EQ(monarch::dollars_from_cents(-7).dump(), "-0.07");
  // Going back, the sign flips again: 12'340'000 becomes -1234 cents, while 12'345'000, half a
  // cent, has no exact cent value and gives nullopt rather than being rounded.
  EXPECT_EQ(monarch::cents_from_micro_usd(12'340'000), -1234);
  EXPECT_EQ(monarch::cents_from_micro_usd(12'345'000), std::nullopt);
}

class MonarchEras : public ::testing::TestWithParam<AuthEra> {};

TEST_P(MonarchEras, ReadsCategoriesAndEveryTransactionSinceTheStartPageByPage) {
  MonarchLedgerOptions options;
  // With three rows a page, the rows since kStart take three GetTransactionsList requests;
  // changing page_size or the household changes that count.
  options.page_size = 3;
  Subject subject(monarch::testing::household(GetParam()), options);

  const CategoryMap categories = subject.ledger->categories();
  EXPECT_EQ(*categories.find("Electronics"), json("cat-electronics"));

  const auto records = subject.ledger->transactions_since(kStart, kToday);
  // Seven rows since the start (the split shows as its two lines), hidden one included.
  EXPECT_EQ(records.size(), 7U);
  EXPECT_EQ(subject.service.requests("GetTransactionsList").size(), 3U);

  const TransactionPtr plain = by_id(records, "160000000000000001");
  ASSERT_TRUE(plain);
  // A -12.34 purchase reads as a positive amount with is_debit set; the merchant names below are
  // the fake's defaults, since the household sets neither.
  EXPECT_EQ(plain->amount, 12'340'000);
  EXPECT_TRUE(plain->is_debit);
  EXPECT_EQ(plain->merchant, "Amazon");
  EXPECT_EQ(plain->original_merchant, "AMAZON.COM*2K4LM8XY2 AMZN.COM/BILL WA");
  EXPECT_EQ(plain->category, "Shopping");
  EXPECT_EQ(plain->category_id, json("cat-shopping"));
  EXPECT_EQ(by_id(records, "160000000000000002")->amount, 70'000);
  EXPECT_TRUE(by_id(records, "160000000000000003"));  // hidden
  EXPECT_TRUE(by_id(records, "160000000000000004")->is_pending);
  // The pending purchase is read and counted, not dropped.
  EXPECT_EQ(subject.ledger->pending(), 1);

  const TransactionPtr line = by_id(records, "160000000000000061");
  ASSERT_TRUE(line);
  EXPECT_TRUE(line->is_child);
  EXPECT_EQ(line->parent_id, json("160000000000000006"));
  EXPECT_EQ(line->note, "Headphones");
  // A split's lines count as tagged, and already_split counts the one parent, not its two lines.
  EXPECT_TRUE(line->counts_as_tagged);
  EXPECT_EQ(by_id(records, "160000000000000062")->parent_id, json("160000000000000006"));
  EXPECT_EQ(subject.ledger->already_split(), 1);
  // One look for the parent serves both of its lines.
  EXPECT_EQ(subject.service.requests("GetTransactionDrawer").size(), 1U);
}

INSTANTIATE_TEST_SUITE_P(BothAuthenticationEras, MonarchEras,
                         ::testing::Values(AuthEra::kCookies, AuthEra::kToken),
                         [](const auto& info) {
                           // Becomes the instance's suffix; one test body runs against cookie and
                           // token credentials alike.
                           return info.param == AuthEra::kCookies ? "Cookies" : "Token";
                         });

TEST(MonarchLedger, ReadsOnlyTheNamedAccountsAndNamesTheChoicesWhenOneIsMissing) {
  MonarchLedgerOptions options;
  // The filter "checking" selects the account the fake names Checking, whose only purchase is the
  // groceries one.
  options.accounts = {"checking"};
  Subject subject(monarch::testing::household(), options);
  const auto records = subject.ledger->transactions_since(kStart, kToday);
  ASSERT_EQ(records.size(), 1U);
  EXPECT_EQ(identifier_text(records[0]->id), "160000000000000005");

  // An unknown name ends the run with a choice error that quotes the name and lists the fake's
  // accounts in their order.
  options.accounts = {"Savings"};
  Subject missing(monarch::testing::household(), options);
  try {
    missing.ledger->transactions_since(kStart, kToday);
    ADD_FAILURE() << "an unknown account should end the run";
  } catch (const MonarchError& failure) {
    EXPECT_EQ(failure.kind(), MonarchError::Kind::kChoice);
    EXPECT_THAT(failure.what(),
                AllOf(HasSubstr("\"Savings\""), HasSubstr("\"Visa\", \"Checking\"")));
  }
}

TEST(MonarchLedger, WritesNotesCategoriesAndSplitsThatAreReadBackAsSent) {
  Subject subject(monarch::testing::household());
  const auto records = subject.ledger->transactions_since(kStart, kToday);
  // A split of -$12.34 into three lines finer than a cent: the cents add up exactly.
  const std::vector<Update> updates = {
      edit_of(by_id(records, "160000000000000002"), "Amazon order 111-222\nCable",
              "cat-electronics"),
      split_of(by_id(records, "160000000000000001"), {4'113'333, 4'113'333, 4'113'334})};
  CountingProgress progress;
  // Both updates count as applied, and progress advances once for each.
  EXPECT_EQ(subject.ledger->apply(updates, progress), 2);
  EXPECT_EQ(progress.count, 2);

  const auto sent = subject.service.requests(kSplit).at(0).variables["input"]["splitData"];
  std::vector<std::string> amounts;
  for (const json& leg : sent) amounts.push_back(leg["amount"].dump());
  // 4.113333 and 4.113334 each come to 4.11; the cent left over, 12.34 - 3 × 4.11 = 0.01, goes to
  // the last line, giving -4.12, so the legs add up to -12.34.
  EXPECT_EQ(amounts, (std::vector<std::string>{"-4.11", "-4.11", "-4.12"}));
  EXPECT_EQ(sent[0]["merchantName"], "Amazon.com: Item 1");
  EXPECT_EQ(sent[0]["categoryId"], "cat-electronics");
  // Each write is one mutation and one read-back.
  EXPECT_EQ(subject.service.requests(kUpdate).size(), 1U);
  EXPECT_EQ(subject.service.requests("TransactionSplitQuery").size(), 1U + 2U);

  const auto again = subject.ledger->transactions_since(kStart, kToday);
  const TransactionPtr edited = by_id(again, "160000000000000002");
  // The note's line break survives the round trip, and the category id sent reads back as the
  // Electronics name.
  EXPECT_EQ(edited->note, "Amazon order 111-222\nCable");
  EXPECT_EQ(edited->category, "Electronics");
  const auto lines = std::count_if(again.begin(), again.end(), [](const auto& t) {
    return t->parent_id == json("160000000000000001");
  });
  // The reread lists all three new lines under their parent.
  EXPECT_EQ(lines, 3);
}

TEST(MonarchLedger, LeavesPendingTransactionsAloneAndSendsNoSplitThatDoesNotAddUp) {
  Subject subject(monarch::testing::household());
  const auto records = subject.ledger->transactions_since(kStart, kToday);
  // Update 1 is pending and is skipped without a request, update 2 is sent, and update 3 splits
  // -12.34 into lines summing to -10.00, so it is refused before sending.
  const std::vector<Update> updates = {
      edit_of(by_id(records, "160000000000000004"), "pending note", "cat-electronics"),
      edit_of(by_id(records, "160000000000000002"), "a note", "cat-electronics"),
      split_of(by_id(records, "160000000000000001"), {5'000'000, 5'000'000})};
  CountingProgress progress;
  try {
    subject.ledger->apply(updates, progress);
    ADD_FAILURE() << "the split should not be sent";
  } catch (const LedgerApplyError& failure) {
    // The count is of updates sent, so the skipped pending one is not in it, while the message
    // numbers updates by their place in the list.
    EXPECT_EQ(failure.applied(), 1);
    EXPECT_THAT(failure.what(),
                AllOf(HasSubstr("Sent 1 of 3 updates; update 3"),
                      HasSubstr("add up to -$10.00, not to the transaction's -$12.34")));
  }
  EXPECT_TRUE(subject.service.requests(kSplit).empty());
  EXPECT_EQ(subject.service.requests(kUpdate).size(), 1U);  // not the pending one
  // Progress advanced for the skipped pending update and the sent edit, but not for the refused
  // split.
  EXPECT_EQ(progress.count, 2);
}

struct FailureCase {
  const char* name;
  ForcedAnswer forced;
  const char* message;
};

class MonarchWriteFailures : public ::testing::TestWithParam<FailureCase> {};

// Three edits; the second one's mutation fails: one applied, and the message says why.
TEST_P(MonarchWriteFailures, StopWithTheExactCountAndAMessageThatSaysWhatToDo) {
  FakeMonarchSettings settings = monarch::testing::household();
  // One forced answer per case; the builders below aim it at the second update mutation.
  settings.forced = {GetParam().forced};
  // No credential value may appear in the error text, whatever layer failed.
  const std::vector<std::string> secrets = {settings.session_id, settings.csrf_token,
                                            settings.token};
  Subject subject(settings);
  const auto records = subject.ledger->transactions_since(kStart, kToday);
  const std::vector<Update> updates = {
      edit_of(by_id(records, "160000000000000001"), "one", "cat-electronics"),
      edit_of(by_id(records, "160000000000000002"), "two", "cat-electronics"),
      edit_of(by_id(records, "160000000000000005"), "three", "cat-electronics")};
  CountingProgress progress;
  try {
    subject.ledger->apply(updates, progress);
    ADD_FAILURE() << "the second update should fail";
  } catch (const LedgerApplyError& failure) {
    EXPECT_EQ(failure.applied(), 1);
    EXPECT_THAT(failure.what(),
                AllOf(HasSubstr("Sent 1 of 3 updates; update 2"), HasSubstr(GetParam().message)));
    for (const auto& secret : secrets) EXPECT_THAT(failure.what(), Not(HasSubstr(secret)));
  }
  // Only the first update, the one sent, advanced progress.
  EXPECT_EQ(progress.count, 1);
  EXPECT_EQ(subject.service.requests(kUpdate).size(), 2U);  // nothing after the failure
}

// skip = 1 lets the first matching request through and forces the answer on the next; retry_after
// is in seconds, so "600" with the clock fixed at 12:00 reads as 12:10 in the message.
ForcedAnswer second_update(int status, std::string retry_after = {}) {
  ForcedAnswer forced;
  forced.operation = kUpdate;
  forced.skip = 1;
  forced.status = status;
  forced.retry_after = std::move(retry_after);
  return forced;
}

FailureCase with(const char* name, ForcedAnswer forced, const char* message) {
  return {name, std::move(forced), message};
}

// HTTP 200 with a GraphQL error in the body, so the failure must be found in the answer, not the
// status.
ForcedAnswer graphql_error() {
  ForcedAnswer forced = second_update(200);
  forced.graphql_error = "Something went wrong while processing: ['updateTransaction']";
  return forced;
}

// A field error inside the mutation's payload; the expected message joins field and text as
// "notes: ...".
ForcedAnswer payload_error() {
  ForcedAnswer forced = second_update(200);
  forced.payload_field = "notes";
  forced.payload_message = "Ensure this field has no more than 1000 characters.";
  return forced;
}

// The fake answers with success; the expected message shows the read-back after the write is what
// notices the notes are not those sent.
ForcedAnswer swallowed() {
  ForcedAnswer forced = second_update(200);
  forced.swallow = true;
  return forced;
}

// One case per layer at which a write can fail: HTTP status, GraphQL error, payload error and a
// change not kept.
INSTANTIATE_TEST_SUITE_P(
    EachLayer, MonarchWriteFailures,
    ::testing::Values(
        with("SessionEnded", second_update(401), "Sign in to Monarch again"),
        with("CsrfRefused", second_update(403), "Monarch ended the session"),
        with("RateLimited", second_update(429, "600"),
             "is limiting this account's requests (Web_TransactionDrawerUpdateTransaction, HTTP "
             "429: Forced failure). Try again after 12:10"),
        with("ServerError", second_update(502),
             "Try again later. Monarch may have saved this update before failing"),
        with("SchemaDrift", second_update(400),
             "rejected the request Web_TransactionDrawerUpdateTransaction"),
        with("GraphqlError", graphql_error(),
             "with an error: Something went wrong while processing"),
        with("PayloadError", payload_error(),
             "notes: Ensure this field has no more than 1000 characters."),
        with("NotKept", swallowed(), "read back, its notes are not those sent")),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MonarchLedger, ReadingFailuresNameTheOperation) {
  const struct {
    const char* name;
    std::function<void(FakeMonarchSettings&)> arrange;
    MonarchError::Kind kind;
    const char* message;
  } cases[] = {
      {"no CSRF header", [](FakeMonarchSettings& s) { s.csrf_token = "rotated"; },
       MonarchError::Kind::kSessionEnded, "(GetTransactionsList, HTTP 403"},
      {"unknown field",
       [](FakeMonarchSettings& s) { s.unknown_operations = {"GetTransactionsList"}; },
       MonarchError::Kind::kSchema, "rejected the request GetTransactionsList"},
      {"unreachable", [](FakeMonarchSettings&) {}, MonarchError::Kind::kUnreachable,
       "could not be reached for the transactions (GetTransactionsList)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMonarchSettings settings = monarch::testing::household();
    // Credentials come from the settings before arrange runs, so rotating csrf_token leaves the
    // ledger sending the old value, which the fake answers with 403.
    auto credentials = monarch::testing::credentials_of(settings);
    auto service = std::make_unique<FakeMonarchService>(settings);
    c.arrange(settings);
    // Pushes the arranged settings into the running fake.
    service->change([&](FakeMonarchSettings& s) { s = settings; });
    auto connect = monarch::testing::connect_to(*service, credentials);
    // connect holds its own copies of the fake's URLs, so destroying the service afterwards leaves
    // nothing answering there and reading fails as unreachable.
    if (c.kind == MonarchError::Kind::kUnreachable) service.reset();
    MonarchLedger ledger({}, connect);
    try {
      ledger.transactions_since(kStart, kToday);
      ADD_FAILURE() << "reading should fail";
    } catch (const MonarchError& failure) {
      EXPECT_EQ(failure.kind(), c.kind);
      EXPECT_THAT(failure.what(), HasSubstr(c.message));
    }
  }
}

TEST(MonarchLedger, RetaggingReplacesAnExistingSplitAndOneLineRestoresTheTransaction) {
  Subject subject(monarch::testing::household());
  // unsplit gathers each split's lines under their parent, so the parent shows with its two
  // children.
  auto records = unsplit(subject.ledger->transactions_since(kStart, kToday));
  const TransactionPtr parent = by_id(records, "160000000000000006");
  ASSERT_TRUE(parent);
  ASSERT_EQ(parent->children.size(), 2U);
  CountingProgress progress;
  // Splitting a transaction that is already split replaces its lines: still two, now carrying the
  // new notes.
  EXPECT_EQ(subject.ledger->apply({split_of(parent, {60'000'000, 40'000'000})}, progress), 1);
  records = unsplit(subject.ledger->transactions_since(kStart, kToday));
  const TransactionPtr resplit = by_id(records, "160000000000000006");
  ASSERT_EQ(resplit->children.size(), 2U);
  EXPECT_EQ(resplit->children[0]->note, "item 1 note");

  // A one-line update of a split transaction undoes the split: the id is read back as a plain row
  // with the new note.
  EXPECT_EQ(subject.ledger->apply({edit_of(resplit, "one line", "cat-electronics")}, progress), 1);
  const TransactionPtr single = subject.read("160000000000000006");
  ASSERT_TRUE(single);
  EXPECT_FALSE(single->is_child);
  EXPECT_EQ(single->note, "one line");
}

}  // namespace
}  // namespace brellow
