// brellow-cli --ledger ynab as a person runs it, against the fake YNAB service: on the
// sample history and on a generated year, a dry run proposes what a run over the same
// records in Mint proposes, the one request that saves them carries exactly those
// proposals, and a second run proposes nothing; each failure ends the run with its message
// and says how many updates were saved.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "brellow/engine/ledger/category.h"
#include "brellow/ledgers/mint/snapshot.h"
#include "brellow/ledgers/ynab/ynab_memo.h"
#include "brellow/ledgers/ynab/ynab_records.h"
#include "brellow/ledgers/mint/mint_transactions.h"
#include "fake_ynab_service.h"
#include "support/child_process.h"
#include "support/files_holding.h"
#include "support/history_generator.h"
#include "support/temp_dir.h"
#include "ynab_fixtures.h"

namespace brellow {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::Finished;
using ::testing::HasSubstr;
using ::testing::Not;
using ynab::testing::BudgetLike;
using ynab::testing::FakeYnabService;
using ynab::testing::FakeYnabSettings;
using ynab::testing::ForcedAnswer;

// The token given to the fake service and the program. expect_token_kept_secret looks for this
// exact string everywhere the program could leak it.
constexpr const char* kToken = "ynab-cli-token-3f81b2";
// The same epoch the Mint dry run passes as --pickled_epoch, so both ledgers start from one
// snapshot.
constexpr std::int64_t kSampleEpoch = 1711929600;
using Args = std::vector<std::string>;

const fs::path kSamples = BRELLOW_SAMPLES_DIR;

// Builds the three report flags for a folder, for example six arguments for reports(kSamples). The
// file names can be overridden.
Args reports(const fs::path& folder, const std::string& items = "Items.csv",
             const std::string& orders = "Orders.csv", const std::string& refunds = "Refunds.csv") {
  return {"--items_csv",   (folder / items).string(),  "--orders_csv", (folder / orders).string(),
          "--refunds_csv", (folder / refunds).string()};
}

// Takes args by value, so nested calls such as with(with(...), ...) never change the caller's
// vector.
Args with(Args args, const Args& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// service_ is only created by serve, and run dereferences it, so each test must call serve or
// serve_sample before run.
class BrellowCliYnabTest : public ::testing::Test {
 protected:
  // Clears the variable in this process before each test, so a run given no token does not start
  // with one set here.
  void SetUp() override { unsetenv("BRELLOW_YNAB_TOKEN"); }

  // Builds a budget from the records and keeps it in like_ for its category ids. The token and the
  // budget list are always overwritten, whatever settings the caller passed. A new service
  // replaces any earlier one and its recorded requests.
  void serve(const std::vector<TransactionPtr>& records, const CategoryMap& categories,
             FakeYnabSettings settings = {}) {
    like_ = ynab::testing::budget_like(records, categories);
    settings.token = kToken;
    settings.budgets = {like_.budget};
    service_ = std::make_unique<FakeYnabService>(settings);
  }

  // Loads the same Mint snapshot the Mint dry run reads, so the YNAB budget holds the same
  // records.
  void serve_sample(FakeYnabSettings settings = {}) {
    const MintSnapshot snapshot = get_trans_and_categories_from_pickle(kSampleEpoch, kSamples);
    serve(snapshot.transactions, snapshot.category_map, std::move(settings));
  }

  // The program run to its end with the token in the environment (or typed, when given as
  // input); nothing but the fake YNAB service can be reached.
  Finished run(const Args& args, const std::optional<std::string>& token = kToken,
               const std::string& typed = {}) {
    // Every endpoint except YNAB's points at a local port nothing here serves, so any request
    // outside the fake YNAB service cannot succeed.
    const json endpoints = {
        {"mint_root_url", "http://127.0.0.1:9"},          {"mint_home_url", "http://127.0.0.1:9/"},
        {"amazon_root_url", "http://127.0.0.1:9"},        {"amazon_website_name", "Amazon.com"},
        {"chrome_driver_base_url", "http://127.0.0.1:9"}, {"ynab_api_url", service_->api_url()}};
    std::vector<std::string> environment = {"BRELLOW_TEST_ENDPOINTS=" + endpoints.dump()};
    // With no token, no variable is set, and the program must ask for one on typed input.
    if (token) environment.push_back(std::string("BRELLOW_YNAB_TOKEN=") + *token);
    // Remembers how many requests came before, so requests_of_last_run counts only this run.
    requests_before_ = service_->requests().size();
    Finished finished =
        test_support::run_to_end(BRELLOW_CLI_AGAINST_FAKES, args, home_.path(), typed, environment);
    // Collects every run's output for the secrecy check at the end of a test.
    outputs_ += finished.out + finished.err;
    return finished;
  }

  // Requests of the last run.
  std::size_t requests_of_last_run() const {
    return service_->requests().size() - requests_before_;
  }

  // Uses EXPECT rather than ASSERT because it returns a value; json::parse still throws if the
  // output is not JSON.
  json dry_run_json(const Args& args) {
    const Finished finished = run(with(args, {"--dry_run", "--json"}));
    EXPECT_EQ(finished.status, 0) << finished.err;
    return json::parse(finished.out);
  }

  // The one request of the last sending carries each proposal of the dry run exactly.
  void expect_sent_as_proposed(const json& proposals) {
    // Exactly one PATCH must exist: all updates travel in a single request.
    const auto patches = service_->patches();
    ASSERT_EQ(patches.size(), 1u);
    const json& items = patches[0].body["transactions"];
    const json& updates = proposals["updates"];
    ASSERT_EQ(items.size(), updates.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      const json& item = items[i];
      const json& original = updates[i]["original"];
      const json& lines = updates[i]["proposed"];
      // Items are matched to updates by position, so the PATCH must keep the dry run's order.
      EXPECT_EQ(item["id"], original["id"]);
      // A single proposed line is sent as a memo and category on the transaction itself, with no
      // subtransactions.
      if (lines.size() == 1) {
        EXPECT_EQ(item["memo"], ynab::compose_memo(lines[0]["merchant"].get<std::string>(),
                                                   lines[0]["note"].get<std::string>()));
        EXPECT_EQ(item["category_id"], lines[0]["category_id"]);
        continue;
      }
      // A split has no category of its own; it carries one subtransaction per proposed line, in
      // the same order.
      EXPECT_EQ(item["category_id"], nullptr);
      ASSERT_EQ(item["subtransactions"].size(), lines.size());
      std::int64_t sum = 0;
      for (std::size_t k = 0; k < lines.size(); ++k) {
        const json& sent = item["subtransactions"][k];
        const MicroUsd amount = lines[k]["amount"].get<double>();
        // The sent milliunits have the opposite sign to the micro-dollar amount: 14030000 gives
        // -14030. When no exact conversion exists, the amount may be off by under 10 milliunits,
        // which is one cent.
        if (const auto exact = ynab::milliunits_from_micro_usd(amount)) {
          EXPECT_EQ(sent["amount"], *exact);
        } else {  // a unit's share of tax: to the cent
          EXPECT_LT(std::abs(sent["amount"].get<double>() + amount / 1000), 10.0);
        }
        sum += sent["amount"].get<std::int64_t>();
        EXPECT_EQ(sent["memo"], ynab::compose_memo(lines[k]["merchant"].get<std::string>(),
                                                   lines[k]["note"].get<std::string>()));
        EXPECT_EQ(sent["category_id"], lines[k]["category_id"]);
      }
      // The parts must add up to the converted total, so any rounding of tax shares has to be
      // absorbed within the split.
      EXPECT_EQ(sum, ynab::milliunits_from_micro_usd(original["amount"].get<double>()));
    }
  }

  // Checks the collected output, the files under home, and each request's path and query values.
  void expect_token_kept_secret() {
    EXPECT_THAT(outputs_, Not(HasSubstr(kToken)));
    EXPECT_THAT(test_support::files_holding(home_.path(), {kToken}), ::testing::IsEmpty());
    for (const auto& request : service_->requests()) {
      EXPECT_THAT(request.path, Not(HasSubstr(kToken)));
      for (const auto& [name, value] : request.query) EXPECT_THAT(value, Not(HasSubstr(kToken)));
    }
  }

  test_support::TempDir home_;
  // Keeps the served budget and its map from category name to id, which is used to check the
  // proposed category_id values.
  BudgetLike like_;
  std::unique_ptr<FakeYnabService> service_;
  std::size_t requests_before_ = 0;
  std::string outputs_;
};

// Compares a YNAB dry run with a Mint dry run over the same sample records, then sends the
// updates, then checks that a further dry run proposes nothing.
TEST_F(BrellowCliYnabTest, SampleHistoryProposesAsInMintAndSendsExactlyTheProposals) {
  serve_sample();
  const Args ynab = with(reports(kSamples), {"--ledger", "ynab"});
  const json mint =
      dry_run_json(with(reports(kSamples), {"--pickled_epoch", "1711929600",
                                            "--mint_pickle_location", kSamples.string()}));
  const json proposed = dry_run_json(ynab);
  // The budget's settings (its currency), categories, accounts, transactions.
  EXPECT_EQ(requests_of_last_run(), 4u);
  EXPECT_THAT(service_->patches(), ::testing::IsEmpty());

  ASSERT_EQ(proposed["updates"].size(), 10u);
  ASSERT_EQ(proposed["updates"].size(), mint["updates"].size());
  for (std::size_t i = 0; i < mint["updates"].size(); ++i) {
    const json& want = mint["updates"][i];
    const json& got = proposed["updates"][i];
    // YNAB ids are the Mint ids with "txn-" in front: Mint 7710292 becomes "txn-7710292".
    EXPECT_EQ(got["original"]["id"], "txn-" + want["original"]["id"].dump());
    EXPECT_EQ(got["order_id"], want["order_id"]);
    ASSERT_EQ(got["proposed"].size(), want["proposed"].size());
    for (std::size_t k = 0; k < want["proposed"].size(); ++k) {
      for (const char* member : {"merchant", "category", "amount", "is_debit", "note"}) {
        EXPECT_EQ(got["proposed"][k][member], want["proposed"][k][member]) << member;
      }
      // Mint proposes category names; YNAB must send the id the served budget gives each name.
      EXPECT_EQ(got["proposed"][k]["category_id"],
                like_.category_ids.at(want["proposed"][k]["category"]));
    }
  }
  // YNAB lists no pending transactions; every other counter is Mint's.
  json mint_stats = mint["stats"];
  // The one pending transaction is missing from YNAB, so it also drops out of the totals: Mint's
  // 15 trans and 13 amazon_in_desc become 14 and 12.
  mint_stats["pending"] = 0;
  mint_stats["amazon_in_desc"] = mint_stats["amazon_in_desc"].get<int>() - 1;
  mint_stats["trans"] = mint_stats["trans"].get<int>() - 1;
  EXPECT_EQ(proposed["stats"], mint_stats);

  const Finished sent = run(ynab);
  ASSERT_EQ(sent.status, 0) << sent.err;
  EXPECT_THAT(sent.out, HasSubstr("All done! 10 newly tagged YNAB transactions"));
  // Five requests: the four reads counted in the dry run plus the one PATCH.
  EXPECT_EQ(requests_of_last_run(), 5u);
  expect_sent_as_proposed(proposed);

  // After saving, the third run finds every transaction already tagged.
  EXPECT_THAT(dry_run_json(ynab)["updates"], ::testing::IsEmpty());
  expect_token_kept_secret();
}

TEST_F(BrellowCliYnabTest, GeneratedYearIsSentInOneRequestAndThenNothingIsLeft) {
  HistoryOptions options;
  // A fixed seed and date make the generated history, and so the count of 624, the same on every
  // run.
  options.seed = 11;
  options.years = 1;
  options.today = Date{std::chrono::year(2024), std::chrono::June, std::chrono::day(30)};
  const GeneratedHistory history = generate_history(options);
  const test_support::TempDir folder;
  folder.write("Items.csv", items_csv(history));
  folder.write("Orders.csv", orders_csv(history));
  folder.write("Refunds.csv", refunds_csv(history));
  const json objects = json::parse(transactions_json(history));
  // The generated transactions are parsed as of the history's own date and served with the default
  // categories.
  serve(parse_from_json(std::vector<json>(objects.begin(), objects.end()), history.today),
        DEFAULT_CATEGORIES_TO_IDS);
  const Args ynab =
      with(reports(folder.path()), {"--ledger", "ynab", "--ynab_budget", "household"});

  const json proposed = dry_run_json(ynab);
  // 594 whole orders and 30 card charges smaller than their gift-card orders.
  EXPECT_EQ(proposed["updates"].size(), 624u);
  const Finished sent = run(ynab);
  ASSERT_EQ(sent.status, 0) << sent.err;
  // The budget list, its settings, categories, accounts, transactions and one request for
  // every update.
  EXPECT_EQ(requests_of_last_run(), 6u);
  // Even 624 updates must arrive as one PATCH that matches the dry run item for item.
  expect_sent_as_proposed(proposed);
  EXPECT_THAT(dry_run_json(ynab)["updates"], ::testing::IsEmpty());
}

// The kitchen timer's YNAB transaction is split into -10000 and -4030, which add up to its $14.03.
// It must be skipped: 9 of the 10 updates remain, and already_split counts 1.
TEST_F(BrellowCliYnabTest, TransactionsAlreadySplitInYnabAreLeftAloneAndCounted) {
  serve_sample();
  // The person split the kitchen timer's payment in YNAB themselves.
  service_->change([](FakeYnabSettings& s) {
    for (json& t : s.budgets[0].transactions) {
      if (t["id"] != "txn-7710292") continue;
      t["category_id"] = nullptr;
      t["subtransactions"] = {{{"id", "line-a"}, {"amount", -10000}},
                              {{"id", "line-b"}, {"amount", -4030}}};
    }
  });
  const Args ynab = with(reports(kSamples), {"--ledger", "ynab"});
  const json proposed = dry_run_json(ynab);
  EXPECT_EQ(proposed["updates"].size(), 9u);
  EXPECT_EQ(proposed["stats"]["already_split"], 1);
  const Finished text = run(with(ynab, {"--dry_run"}));
  // The text report prints the new counter on the line right after the user-skipped retag count.
  EXPECT_THAT(text.out, HasSubstr("Transactions ignored; user skipped retag: 0\n"
                                  "Transactions ignored; already split in YNAB: 1\n"));
}

TEST_F(BrellowCliYnabTest, TheTokenIsTypedWhenNotInTheEnvironment) {
  serve_sample();
  const Args ynab = with(reports(kSamples), {"--ledger", "ynab", "--dry_run"});
  // With no token in the environment, the token followed by a newline is fed as typed input.
  const Finished typed = run(ynab, std::nullopt, std::string(kToken) + "\n");
  ASSERT_EQ(typed.status, 0) << typed.err;
  // The question goes to the terminal, or standard error without one; never to the output.
  EXPECT_THAT(typed.err, HasSubstr("YNAB personal access token: "));
  EXPECT_THAT(typed.out, Not(HasSubstr("YNAB personal access token")));
  EXPECT_THAT(typed.out, HasSubstr("10 proposed updates:"));

  // An empty line means no token: the run ends with status 1 before any request is made.
  const Finished none = run(ynab, std::nullopt, "\n");
  EXPECT_EQ(none.status, 1);
  EXPECT_THAT(none.err, HasSubstr("No YNAB personal access token: set BRELLOW_YNAB_TOKEN or "
                                  "enter the token when asked."));
  EXPECT_EQ(requests_of_last_run(), 0u);
  expect_token_kept_secret();
}

struct FailureCase {
  std::string name;
  std::function<void(FakeYnabSettings&)> arrange;
  Args args;  // beyond the sample reports and --ledger ynab
  std::string token = kToken;
  std::vector<std::string> message;  // pieces of the error output
  // requests counts the requests up to and including the one that fails.
  std::size_t requests;              // made by the run: none is ever repeated
};

class BrellowCliYnabFailureTest : public BrellowCliYnabTest,
                                  public ::testing::WithParamInterface<FailureCase> {};

TEST_P(BrellowCliYnabFailureTest, EndsWithItsMessageAndNothingCountedThatYnabDidNotSave) {
  const FailureCase& c = GetParam();
  FakeYnabSettings settings;
  // A case with no arrange step leaves the fake with its default settings.
  if (c.arrange) c.arrange(settings);
  serve_sample(settings);
  const Finished finished =
      run(with(with(reports(kSamples), {"--ledger", "ynab"}), c.args), c.token);
  // Each of these failures ends with status 1, and none may print the success line.
  EXPECT_EQ(finished.status, 1);
  for (const auto& piece : c.message) EXPECT_THAT(finished.err, HasSubstr(piece));
  EXPECT_THAT(finished.out, Not(HasSubstr("All done!")));
  EXPECT_EQ(requests_of_last_run(), c.requests);
  expect_token_kept_secret();
}

// Packs the fields in the order method, path, status, error id, name and detail.
ForcedAnswer answer(const char* method, const char* path, int status, const char* id,
                    const char* name, const char* detail) {
  return {method, path, status, id, name, detail};
}

// The request counts follow the read order settings, categories, accounts, transactions and then
// the PATCH. A rejected token stops at 1, categories at 2, transactions at 4, and any failure
// while saving at 5.
INSTANTIATE_TEST_SUITE_P(
    Failures, BrellowCliYnabFailureTest,
    ::testing::Values(
        FailureCase{"WrongToken",
                    {},
                    {"--dry_run"},
                    "not-the-token",
                    {"YNAB did not accept the personal access token (401 unauthorized"},
                    1},
        FailureCase{"SubscriptionLapsed",
                    [](FakeYnabSettings& s) {
                      // Categories are the second read, so the run stops after 2 requests.
                      s.forced = {answer("GET", "/categories", 403, "403.1", "subscription_lapsed",
                                         "Subscription lapsed")};
                    },
                    {"--dry_run"},
                    kToken,
                    {"The YNAB subscription has lapsed."},
                    2},
        FailureCase{"NoSuchBudget",
                    {},
                    {"--dry_run", "--ynab_budget", "Holiday"},
                    kToken,
                    {"YNAB has no budget named \"Holiday\", nor one with that id. The budgets "
                     "this token can reach: \"Household\"."},
                    1},
        FailureCase{"BudgetGone",
                    [](FakeYnabSettings& s) {
                      // Transactions are the fourth read, so the run has made 4 requests when it
                      // stops.
                      s.forced = {answer("GET", "/transactions", 404, "404.2", "resource_not_found",
                                         "Resource not found")};
                    },
                    {"--dry_run"},
                    kToken,
                    {"YNAB found no such budget or transaction"},
                    4},
        FailureCase{"Unavailable",
                    [](FakeYnabSettings& s) {
                      s.forced = {answer("GET", "/transactions", 503, "503", "service_unavailable",
                                         "Down for maintenance")};
                    },
                    {"--dry_run"},
                    kToken,
                    {"YNAB is unavailable (503"},
                    4},
        FailureCase{"RateLimitWhileSaving",
                    [](FakeYnabSettings& s) { s.rate_limit = 4; },
                    {},
                    kToken,
                    {"Sent 0 of 10 updates; update 1 (transaction txn-7710292, 2024-02-05, "
                     "$14.03) failed: YNAB's limit of 200 requests an hour",
                     "Try again after"},
                    5},
        FailureCase{"RejectedWhileSaving",
                    [](FakeYnabSettings& s) {
                      // The detail text must appear verbatim inside the error message checked
                      // below.
                      s.forced = {answer("PATCH", "/transactions", 400, "400", "bad_request",
                                         "transaction does not exist in this budget (index: 4)")};
                    },
                    {},
                    kToken,
                    {"Sent 0 of 10 updates",
                     "YNAB rejected the updates (400 bad_request: "
                     "transaction does not exist in this budget (index: 4))"},
                    5},
        FailureCase{"ServerErrorWhileSaving",
                    [](FakeYnabSettings& s) {
                      s.forced = {answer("PATCH", "/transactions", 500, "500",
                                         "internal_server_error", "Internal error")};
                    },
                    {},
                    kToken,
                    {"Sent 0 of 10 updates", "YNAB failed to answer for the updates",
                     "YNAB may have saved some of the updates before failing"},
                    5}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace brellow
