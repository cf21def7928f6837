/*
 * Drives a Mint session through a browser against FakeMintService, which records what it receives:
 * MFA choices, codes, page offsets, service request bodies and logouts. Each test first calls
 * start with its settings, which points the endpoints at that service; then Mint::create signs in,
 * and TearDown restores the default endpoints. The tests cover a full sign-in with paged fetching
 * and close, how service faults map to MintException messages, MFA give-up and waiting for the
 * sync, and that failed logins leave no browser processes behind.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "browser_environment.h"
#include "fake_mint_service.h"
#include "brellow/ledgers/mint/mint_session.h"
#include "brellow/platform/warnings.h"
#include "support/quick_login_timings.h"

namespace vaskel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using ::testing::ElementsAre;
using testing::FakeMintService;
using testing::FakeMintSettings;
using ::testing::HasSubstr;
using testing::TemporaryFolder;

// The tests' quick sign-in, and a short wait for the data sync's message.
LoginTimings quick_timings() {
  // Starts from the shared quick timings and overrides only the wait for the sync message.
  LoginTimings timings = brellow::test_support::quick_login_timings();
  timings.sync_message_timeout = 5s;
  return timings;
}

// A minimal transaction row; the tests mix the MM/DD/YY and "Mon D" odate forms.
json transaction(int id, const std::string& odate) {
  return {{"id", id}, {"odate", odate}, {"merchant", "Shop"}};
}

class MintSessionTest : public testing::BrowserTest {
 protected:
  // Replaces any earlier service and redirects the endpoints to it; it must run before
  // Mint::create so the sign-in goes to this service.
  void start(FakeMintSettings settings) {
    service_ = std::make_unique<FakeMintService>(std::move(settings));
    set_endpoints(service_->endpoints());
  }
  LoginOptions login_options() {
    LoginOptions options;
    options.email = "person@example.com";
    options.password = "pass-word-1";
    options.mfa_method = "email";
    // Records each MFA prompt and answers with a fixed code, which codes_received then shows once
    // per round.
    options.mfa_input_callback = [this](const std::string& prompt) {
      prompts_.push_back(prompt);
      return std::string("493817");
    };
    // The browser profile sits in a per-test temporary folder, which the process checks later
    // match against.
    options.session_path = profile_.path() / "profile";
    options.headless = true;
    return options;
  }
  // Restores the default endpoints so later tests do not keep addressing this test's service after
  // it is destroyed.
  void TearDown() override { set_endpoints(default_endpoints()); }

  TemporaryFolder profile_;
  std::unique_ptr<FakeMintService> service_;
  std::vector<std::string> prompts_;
};

TEST_F(MintSessionTest, LogsInThroughSkipAndTwoMfaRoundsThenFetchesCategoriesAndPagesAndCloses) {
  FakeMintSettings settings;
  settings.skip_page = true;
  settings.mfa_rounds = 2;
  settings.page_size = 3;
  settings.transactions = {transaction(1, "03/01/23"), transaction(2, "Jan 2"),
                           transaction(3, "Feb 28"),   transaction(4, "02/15/23"),
                           transaction(5, "02/12/23"), transaction(6, "02/10/23"),
                           transaction(7, "02/09/23"), transaction(8, "02/11/23"),
                           transaction(9, "02/01/23"), transaction(10, "01/30/23")};
  // Id 1 appears twice; the later "Shopping & more" entry is the one kept, and CategoriesById is
  // ordered, so begin() is id 1.
  settings.categories = json::array({{{"id", 1}, {"name", "Shopping"}},
                                     {{"id", 2}, {"name", "Food"}},
                                     {{"id", 1}, {"name", "Shopping & more"}}});
  start(settings);

  const auto mint = Mint::create(login_options(), quick_timings());
  EXPECT_EQ(mint->token(), "TOKEN-7f3a9c");
  EXPECT_THAT(prompts_, ElementsAre(kMfaPrompt, kMfaPrompt));
  EXPECT_THAT(service_->mfa_methods_chosen(), ElementsAre("email", "email"));
  EXPECT_THAT(service_->codes_received(), ElementsAre("493817", "493817"));

  const CategoriesById categories = mint->get_categories();
  ASSERT_EQ(categories.size(), 2u);
  EXPECT_EQ(categories.begin()->first, 1);
  EXPECT_EQ(categories.at(1)["name"], "Shopping & more");
  EXPECT_EQ(categories.at(2)["name"], "Food");

  // true asks the service to hide duplicates. With page size 3 and start 02/10/23, the page at
  // offset 0 holds ids 1–3 and the one at offset 3 holds 4–6, ending on 02/10/23. The page at
  // offset 6 holds 7–9, of which only 8 (02/11/23) is on or after the start.
  const std::vector<json> transactions = mint->get_transactions_json(true, "02/10/23");
  std::vector<int> ids;
  for (const json& t : transactions) ids.push_back(t["id"].get<int>());
  // The page ending exactly on the start date is taken whole; the page ending before it
  // keeps only its transactions on or after that date, and nothing after it is fetched.
  EXPECT_THAT(ids, ElementsAre(1, 2, 3, 4, 5, 6, 8));
  // Because the page at offset 6 already reached before the start date, no request at offset 9
  // follows.
  EXPECT_THAT(service_->page_offsets(), ElementsAre("0", "3", "6"));
  // The category request carries request id 42 and the property request 43, taken from the
  // session's counter. The text must match byte for byte, including key order and the ", " and ":
  // " spacing.
  EXPECT_THAT(
      service_->service_inputs(),
      ElementsAre(R"([{"args": {"excludedCategories": [], "sortByPrecedence": false, )"
                  R"("categoryTypeFilter": "FREE"}, "id": "42", "service": "MintCategoryService", )"
                  R"("task": "getCategoryTreeDto2"}])",
                  R"([{"args": {"propertyName": "hide_duplicates", "propertyValue": "T"}, )"
                  R"("service": "MintUserService", "task": "setUserProperty", "id": "43"}])"));

  // The driver pid is read before close, because the driver is gone afterwards; together with
  // getpid() and the profile path, it is what none_left_running checks.
  const pid_t group = mint->driver()->driver_pid();
  mint->close();
  EXPECT_EQ(service_->logouts(), 1);
  EXPECT_TRUE(testing::none_left_running({group, getpid(), profile_.path().string()}));
  // A second close on a closed session must not throw.
  mint->close();
  EXPECT_THAT(service_->refusals(), ::testing::IsEmpty());
}

TEST_F(MintSessionTest, ServiceFailuresBecomeMintExceptionsWithTheirMessages) {
  start(FakeMintSettings{});
  const auto mint = Mint::create(login_options(), quick_timings());
  const std::string pages = service_->origin() + "/getJsonData.xevent";
  // Resets every setting to its default before applying the one change, so each case fails for a
  // single reason. Returns what() of the MintException, or a fixed text when none is thrown, so
  // EXPECT_EQ shows the mismatch.
  const auto failure = [&](auto change, auto call) -> std::string {
    service_->change([](FakeMintSettings& s) { s = FakeMintSettings{}; });
    service_->change(change);
    try {
      call();
    } catch (const MintException& error) {
      return error.what();
    }
    return "no MintException";
  };
  const auto fetch_pages = [&] { mint->get_transactions_json(true, std::nullopt); };

  // Page faults report the URL with the status, or a content type outside
  // text/json|application/json. Property request faults surface through fetch_pages too, because a
  // page fetch also sends the hide_duplicates property.
  EXPECT_EQ(failure([](FakeMintSettings& s) { s.page_status = 500; }, fetch_pages),
            "Error requesting '" + pages + "', status = 500");
  EXPECT_EQ(failure([](FakeMintSettings& s) { s.page_content_type = "text/html"; }, fetch_pages),
            "Error requesting '" + pages +
                "', content type 'text/html' does not match 'text/json|application/json'");
  EXPECT_EQ(failure([](FakeMintSettings& s) { s.property_status = 500; }, fetch_pages),
            "Received HTTP error 500");
  EXPECT_EQ(failure([](FakeMintSettings& s) { s.property_answer_without_id = true; }, fetch_pages),
            "Could not parse response to set_user_property");
  EXPECT_EQ(failure([](FakeMintSettings& s) { s.categories_answer_without_id = true; },
                    [&] { mint->get_categories(); }),
            R"(Could not parse category data: "{"error":"no data"}")");

  service_->change([](FakeMintSettings& s) { s = FakeMintSettings{}; });
  EXPECT_TRUE(mint->get_transactions_json(false, "01/01/20").empty())
      << "an empty first page ends the paging";
  // false is sent as propertyValue "F" in the last service request.
  EXPECT_THAT(service_->service_inputs().back(), HasSubstr(R"("propertyValue": "F")"));
}

// With mfa_code_input off, the session gives up on MFA after one prompt and prints
// kMfaGiveUpWarning to stderr. finished_by_hand_after_ms and a completing sync still let create
// reach the token without a sync warning.
TEST_F(MintSessionTest, GivesUpOnMfaWithAWarningAndWaitsForThePersonAndTheSync) {
  FakeMintSettings settings;
  settings.mfa_rounds = 1;
  settings.mfa_code_input = false;
  settings.finished_by_hand_after_ms = 1500;
  settings.sync = FakeMintSettings::Sync::kCompletes;
  start(settings);
  LoginOptions options = login_options();
  options.wait_for_sync = true;

  ::testing::internal::CaptureStderr();
  const auto mint = Mint::create(options, quick_timings());
  const std::string errors = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(mint->token(), "TOKEN-7f3a9c");
  EXPECT_EQ(prompts_.size(), 1u);
  EXPECT_EQ(errors, std::string(kMfaGiveUpWarning) + "\n");
  EXPECT_THAT(warnings_given(), ::testing::Not(::testing::Contains(kSyncIncompleteWarning)));
}

// The sync never completes and sync_timeout is 2 s, so create still returns a session with its
// token but records kSyncIncompleteWarning.
TEST_F(MintSessionTest, WarnsWhenTheSyncDoesNotComplete) {
  FakeMintSettings settings;
  settings.sync = FakeMintSettings::Sync::kNeverCompletes;
  start(settings);
  LoginOptions options = login_options();
  options.wait_for_sync = true;
  options.sync_timeout = 2s;

  const auto mint = Mint::create(options, quick_timings());
  EXPECT_THAT(warnings_given(), ::testing::Contains(kSyncIncompleteWarning));
  EXPECT_EQ(mint->token(), "TOKEN-7f3a9c");
}

struct FailedLoginCase {
  std::string name;
  FakeMintSettings settings;
};

// Runs the MintSessionTest fixture over settings that each stop the sign-in.
class FailedLoginTest : public MintSessionTest,
                        public ::testing::WithParamInterface<FailedLoginCase> {};

// Shorter implicit and overview waits make the failure arrive quickly. create must throw
// WebDriverError, and no process started for this profile may remain.
TEST_P(FailedLoginTest, EndsTheBrowserItStarted) {
  start(GetParam().settings);
  LoginTimings timings = quick_timings();
  timings.implicit_wait = 1s;
  timings.overview_timeout = 3s;
  EXPECT_THROW(Mint::create(login_options(), timings), WebDriverError);
  EXPECT_TRUE(testing::none_left_running(testing::started_by_this_test(profile_.path())));
}

FakeMintSettings without_sign_in_link() {
  FakeMintSettings settings;
  settings.sign_in_link = false;
  return settings;
}

FakeMintSettings never_reaching_overview() {
  FakeMintSettings settings;
  settings.reaches_overview = false;
  return settings;
}

// Each case turns one default off: the sign-in link, or reaching the overview.
INSTANTIATE_TEST_SUITE_P(
    Services, FailedLoginTest,
    ::testing::Values(FailedLoginCase{"no_sign_in_link", without_sign_in_link()},
                      FailedLoginCase{"never_reaches_overview", never_reaching_overview()}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vaskel
