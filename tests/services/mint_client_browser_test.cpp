/*
 * Browser tests of the ledger client against a fake service: reading categories, sending edits and
 * splits with their note edits, stopping on a bad split answer, a failed login, and keeping
 * secrets out of output. Each test builds settings, calls start so the global endpoints point at
 * the fake, then builds a client from options() and checks the forms the fake recorded. The
 * fixture moves HOME and the working directory into temporary folders and adds a capturing sink to
 * the client's logger, so every line and file the client writes can be searched. TearDown undoes
 * each of these steps.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>

#include "brellow/engine/ledger/ledger.h"
#include "brellow/engine/base/logging.h"
#include "brellow/ledgers/mint/mint_client.h"
#include "browser_environment.h"
#include "fake_mint_service.h"
#include "support/files_holding.h"
#include "support/quick_login_timings.h"

namespace brellow {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::Pair;
using vaskel::testing::FakeMintService;
using vaskel::testing::FakeMintSettings;
using vaskel::testing::TemporaryFolder;

constexpr const char* kPassword = "pw-Zq81!x";
constexpr const char* kCode = "640213";
constexpr const char* kToken = "TKN-c0ffee-77";

// Builds a transaction with the given fields. The id is JSON, so a plain number such as 501 is
// accepted; amounts are micro-dollars, so 42'500'000 is 42.50.
TransactionPtr transaction(nlohmann::json id, const char* merchant, MicroUsd amount,
                           const char* category, long long category_id, const char* note) {
  auto t = std::make_shared<Transaction>();
  t->id = std::move(id);
  t->merchant = merchant;
  t->amount = amount;
  t->category = category;
  t->category_id = category_id;
  t->note = note;
  return t;
}

// Adds up every increment reported and notes whether finish was called, so a test can check how
// many updates counted as sent.
class CountingProgress final : public ProgressSink {
 public:
  void next(int increment) override { count += increment; }
  void finish() override { finished = true; }
  int count = 0;
  bool finished = false;
};

// A client pointed at the fake service, with a home folder, a working directory and a
// log of its own, so that everything it writes can be searched.
class MintClientTest : public vaskel::testing::BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    // A skipped or failed base setup leaves nothing attached; TearDown sees the null sink and
    // undoes nothing.
    if (IsSkipped() || HasFatalFailure()) return;
    saved_home_ = std::getenv("HOME");
    // Every file the client writes under its home directory lands in a folder the secret test
    // searches.
    setenv("HOME", home_.path().c_str(), 1);
    saved_directory_ = fs::current_path();
    fs::current_path(working_.path());
    // The sink feeds log_, and the debug level makes the request lines reach it as well.
    log_sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_);
    client_log_->sinks().push_back(log_sink_);
    client_log_->set_level(spdlog::level::debug);
  }
  void TearDown() override {
    // Set only when SetUp ran to the end, so this skips the restoring when SetUp returned early.
    if (!log_sink_) return;
    auto& sinks = client_log_->sinks();
    sinks.erase(std::ranges::find(sinks, log_sink_));
    client_log_->set_level(spdlog::level::info);
    fs::current_path(saved_directory_);
    setenv("HOME", saved_home_.c_str(), 1);
    // Endpoints are process-wide, so the next test would otherwise still reach this test's fake.
    vaskel::set_endpoints(vaskel::default_endpoints());
  }

  // Forces the fake's password, code and token to the constants, so the secret test knows exactly
  // which strings to look for.
  void start(FakeMintSettings settings) {
    settings.password = kPassword;
    settings.mfa_code = kCode;
    settings.token = kToken;
    service_ = std::make_unique<FakeMintService>(std::move(settings));
    vaskel::set_endpoints(service_->endpoints());
  }
  MintClientOptions options() {
    MintClientOptions options;
    options.email = "person@example.com";
    options.password = kPassword;
    options.session_path = profile_.path();
    options.headless = true;
    // Every code the client asks for is answered with the one the fake expects.
    options.mfa_input_callback = [](const std::string&) { return std::string(kCode); };
    options.login_timings = test_support::quick_login_timings();
    return options;
  }

  TemporaryFolder home_, working_, profile_;
  std::string saved_home_;
  fs::path saved_directory_;
  // The client's own logger, whose lines reach the log file.
  const std::shared_ptr<spdlog::logger> client_log_ = get_logger(MINT_CLIENT_LOG);
  std::ostringstream log_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> log_sink_;
  std::unique_ptr<FakeMintService> service_;
};

TEST_F(MintClientTest, SendsEditsSplitsAndNoteEditsFieldByFieldInOrder) {
  FakeMintSettings settings;
  settings.categories = nlohmann::json::array({{{"id", 10}, {"name", "Books"}},
                                               {{"id", 20}, {"name", "Toys"}},
                                               {{"id", 11}, {"name", "Books"}}});
  start(settings);
  MintClient client(options());

  // Two categories share the name Books (ids 10 and 11); the map keeps the later one, 11.
  EXPECT_EQ(client.get_categories(), (CategoryMap{{"Books", 11}, {"Toys", 20}}));
  EXPECT_EQ(fs::current_path(), working_.path()) << "the login gives the working directory back";

  const auto original = transaction(501, "AMAZON", 42'500'000, "Shopping", 2, "");
  const auto edit = transaction(777, "Amazon.com: Kettle", 19'990'000, "Kitchen", 1701, "Order 1");
  const std::vector<TransactionPtr> items = {
      transaction(501, "Book", 30'000'000, "Books", 11, "Note A"),
      transaction(501, "Toy", 13'500'000, "Toys", 20, "Note B"),
      transaction(501, "Promotion(s)", -1'000'000, "Shopping", 2, "Note C")};
  CountingProgress progress;
  // Two updates: a plain edit of 777 and a split of 501 into three items. The result and the
  // progress both count 2.
  EXPECT_EQ(client.send_updates({{edit, {edit}}, {original, items}}, progress), 2);
  EXPECT_EQ(progress.count, 2);
  EXPECT_TRUE(progress.finished);
  CountingProgress ignoring;
  // Called with true as its third argument; the form it produces (forms[5]) has no category or
  // catId fields.
  EXPECT_EQ(client.send_updates({{edit, {edit}}}, ignoring, true), 1);

  const auto forms = service_->update_forms();
  // One edit form, one split form, three note edits for the new items and the last edit: 6.
  ASSERT_EQ(forms.size(), 6u);
  EXPECT_THAT(forms[0].fields,
              ElementsAre(Pair("task", "txnedit"), Pair("txnId", "777:0"), Pair("note", "Order 1"),
                          Pair("merchant", "Amazon.com: Kettle"), Pair("token", kToken),
                          Pair("category", "Kitchen"), Pair("catId", "1701")));
  // The split form holds no notes. Each amount is in dollars, so 30'000'000 becomes 30.0 and
  // -1'000'000 becomes -1.0. Every item's txnId0..2 is 0.
  EXPECT_THAT(
      forms[1].fields,
      ElementsAre(Pair("txnId", "501:0"), Pair("task", "split"), Pair("data", ""),
                  Pair("token", kToken), Pair("amount0", "30.0"), Pair("percentAmount0", "30.0"),
                  Pair("merchant0", "Book"), Pair("txnId0", "0"), Pair("category0", "Books"),
                  Pair("categoryId0", "11"), Pair("amount1", "13.5"),
                  Pair("percentAmount1", "13.5"), Pair("merchant1", "Toy"), Pair("txnId1", "0"),
                  Pair("category1", "Toys"), Pair("categoryId1", "20"), Pair("amount2", "-1.0"),
                  Pair("percentAmount2", "-1.0"), Pair("merchant2", "Promotion(s)"),
                  Pair("txnId2", "0"), Pair("category2", "Shopping"), Pair("categoryId2", "2")));
  // The fake hands out item ids from 900001 on (900000 went to the session cookie).
  for (int i = 0; i < 3; ++i) {
    EXPECT_THAT(
        forms[2 + i].fields,
        ElementsAre(Pair("task", "txnedit"), Pair("txnId", std::to_string(900001 + i) + ":0"),
                    Pair("note", items[i]->note), Pair("token", kToken)));
  }
  EXPECT_THAT(forms[5].fields,
              ElementsAre(Pair("task", "txnedit"), Pair("txnId", "777:0"), Pair("note", "Order 1"),
                          Pair("merchant", "Amazon.com: Kettle"), Pair("token", kToken)));
  EXPECT_THAT(service_->refusals(), ::testing::IsEmpty());
}

TEST_F(MintClientTest, AWrongNumberOfSplitIdsStopsTheSendingAndLeavesNothingRunning) {
  FakeMintSettings settings;
  // The fake answers the split with one item id fewer than there are items.
  settings.split_id_surplus = -1;
  start(settings);
  auto client = std::make_unique<MintClient>(options());
  // Taken before the error so the process can still be checked once the client is gone.
  const pid_t driver = client->get_vaskel().driver()->driver_pid();

  const auto edit = transaction(777, "Kettle", 19'990'000, "Kitchen", 1701, "n");
  const auto original = transaction(501, "AMAZON", 4'000'000, "Shopping", 2, "");
  const std::vector<TransactionPtr> items = {transaction(501, "A", 1'000'000, "Books", 11, "a"),
                                             transaction(501, "B", 3'000'000, "Toys", 20, "b")};
  CountingProgress progress;
  EXPECT_THAT(
      [&] {
        // The third update never goes out, because the error on the second ends the call.
        client->send_updates({{edit, {edit}}, {original, items}, {edit, {edit}}}, progress);
      },
      ::testing::ThrowsMessage<LedgerApplyError>(::testing::AllOf(
          ::testing::HasSubstr("Sent 1 of 3 updates; update 2 (transaction 501, "),
          ::testing::HasSubstr("failed: the service answered the split with 1 item ids for 2 "
                               "items"))));
  // The first edit and the split request itself were posted; the split's note edits and the third
  // update were not.
  EXPECT_EQ(service_->update_forms().size(), 2u)
      << "the edit before stays sent; nothing after the split";
  EXPECT_EQ(progress.count, 1);

  // Destroying the client must end its driver and browser; the check looks for anything left under
  // the driver, this process or the profile folder.
  client.reset();
  EXPECT_TRUE(vaskel::testing::none_left_running({driver, getpid(), profile_.path().string()}));
}

TEST_F(MintClientTest, AFailedLoginRestoresTheWorkingDirectoryAndEndsTheBrowser) {
  FakeMintSettings settings;
  // The fake's page has no sign-in link, so the element lookup fails. The 1 s implicit wait keeps
  // that failure short.
  settings.sign_in_link = false;
  start(settings);
  MintClientOptions failing = options();
  failing.login_timings.implicit_wait = 1s;
  MintClient client(failing);
  EXPECT_THROW(client.get_categories(), vaskel::NoSuchElementError);
  EXPECT_EQ(fs::current_path(), working_.path());
  EXPECT_TRUE(
      vaskel::testing::none_left_running(vaskel::testing::started_by_this_test(profile_.path())));
}

TEST_F(MintClientTest, NoSecretReachesALogLineAMessageOrAFile) {
  FakeMintSettings settings;
  // One round of the code page, so the code is really typed and can be searched for.
  settings.mfa_rounds = 1;
  settings.split_id_surplus = 1;  // the sending ends in an error, whose message is searched too
  start(settings);
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  std::string error_message;
  {
    // Scoped so the client's destructor runs before the captured output is read.
    MintClient client(options());
    client.get_categories();
    client.get_transactions(std::chrono::year_month_day(std::chrono::year(2020) / 1 / 1));
    const auto original = transaction(501, "AMAZON", 4'000'000, "Shopping", 2, "");
    const auto edit = transaction(777, "Kettle", 19'990'000, "Kitchen", 1701, "n");
    CountingProgress progress;
    try {
      client.send_updates({{edit, {edit}},
                           {original,
                            {transaction(501, "A", 1'000'000, "Books", 11, "a"),
                             transaction(501, "B", 3'000'000, "Toys", 20, "b")}}},
                          progress);
    } catch (const std::exception& error) {
      error_message = error.what();
    }
    client.close();
  }
  const std::string written =
      ::testing::internal::GetCapturedStderr() + ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(error_message.empty());
  // Without debug lines in the log, finding no secret in it would prove nothing.
  ASSERT_NE(log_.str().find("Sending a \"split\" transaction request"), std::string::npos)
      << "debug lines ran";
  // The code reached the fake exactly once, so it passed through the client.
  EXPECT_EQ(service_->codes_received(), std::vector<std::string>{kCode});
  EXPECT_NE(log_.str().find("Creating Mint Category Map."), std::string::npos)
      << "the client's information lines reach the log";

  // Each secret is looked for in the log, in console output and in the error text.
  for (const char* secret : {kPassword, kCode, kToken}) {
    EXPECT_EQ(log_.str().find(secret), std::string::npos) << secret;
    EXPECT_EQ(written.find(secret), std::string::npos) << secret;
    EXPECT_EQ(error_message.find(secret), std::string::npos) << secret;
  }
  // Any file under the three folders holding a secret is listed; the list must be empty.
  for (const fs::path& folder : {home_.path(), working_.path(), profile_.path()}) {
    EXPECT_THAT(test_support::files_holding(folder, {kPassword, kCode, kToken}),
                ::testing::IsEmpty());
  }
}

}  // namespace
}  // namespace brellow
