// The Monarch sign-in in a real headless Chromium against the fake Monarch service: the
// person types a one-time code into the page, the session is kept in the profile for the
// next run, requests go from the page or, where it cannot send them, with the session's
// cookies; and the browser ends however the sign-in ends.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "brellow/ledgers/monarch/monarch_browser_session.h"
#include "brellow/ledgers/monarch/monarch_error.h"
#include "brellow/ledgers/monarch/monarch_ledger.h"
#include "browser_environment.h"
#include "fake_monarch_service.h"
#include "monarch_fixtures.h"

namespace brellow {
namespace {

using namespace std::chrono_literals;
using monarch::MonarchError;
using monarch::testing::AuthEra;
using monarch::testing::FakeMonarchService;
using monarch::testing::FakeMonarchSettings;
using ::testing::HasSubstr;
using ::testing::Not;
using vaskel::testing::TemporaryFolder;

// The read range for the first run; the household's purchase dated 2023-12-20 falls before kStart,
// so it is not among the seven rows expected below.
constexpr Date kStart{2024y, std::chrono::January, 1d};
constexpr Date kToday{2024y, std::chrono::March, 31d};

// Types the code into the sign-in page once it shows, as a person would.
std::function<void(vaskel::WebDriver&)> person_typing(std::string code, int* typed) {
  // The code is moved into the callback and typed is held as a pointer, so the counter must
  // outlive every call; here it is a local of the test, which lasts through both runs.
  return [code = std::move(code), typed](vaskel::WebDriver& driver) {
    // With no implicit wait, find_elements returns at once, so a call made before the page shows
    // the field returns empty instead of waiting for it.
    driver.implicitly_wait(0ms);
    const auto fields = driver.find_elements(vaskel::By::id("code"));
    // No field yet, or none on a run that reuses the session: nothing is typed and the count stays
    // put, which is why the test can expect exactly one typing over both runs.
    if (fields.empty()) return;
    vaskel::WebElement field = fields.front();
    field.send_keys(code);
    driver.find_element(vaskel::By::id("sign-in")).click();
    // Counted only after the form is submitted; the test compares this with 1 after each of its
    // two runs.
    ++*typed;
  };
}

// Reads a process's arguments from Linux's /proc, where they are separated by NUL bytes; binary
// mode and the stream iterators keep those bytes, so a substring search covers every argument. A
// process that has already exited gives an empty string.
std::string command_line_of(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Every file under folder, except those in the browser's profile.
std::vector<std::filesystem::path> files_outside(const std::filesystem::path& folder,
                                                 const std::filesystem::path& profile) {
  std::vector<std::filesystem::path> files;
  // The error_code overloads keep the walk from throwing; on the first error it stops and returns
  // the files found so far.
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(
           folder, std::filesystem::directory_options::skip_permission_denied, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (error) break;
    // Entries are compared with the profile path itself, so that path must be spelt as the walk
    // spells it (folder joined with a name); a match is skipped with all its contents.
    if (it->path() == profile) {
      it.disable_recursion_pending();
    } else if (it->is_regular_file(error)) {
      files.push_back(it->path());
    }
  }
  return files;
}

// One combination of authentication era and whether the fake lets the page send requests; name
// becomes the instance's suffix, so it must be a valid test-name identifier.
struct Route {
  AuthEra era;
  bool page_allowed;
  const char* name;
};

class MonarchBrowserTest : public vaskel::testing::BrowserTest,
                           public ::testing::WithParamInterface<Route> {
 protected:
  // Options shared by both runs of a test: the session is kept under the fixture's folder, so the
  // second run finds what the first stored, and 30 seconds bounds the wait for the code.
  monarch::BrowserSignInOptions sign_in_options(const FakeMonarchService& service) {
    monarch::BrowserSignInOptions options;
    options.origins = {service.app_url(), service.api_url()};
    options.session_path = profile();
    options.driver_folder = folder_.path();
    options.headless = true;
    options.time_limit = 30s;
    options.poll = 200ms;
    return options;
  }
  // Also passed to started_by_this_test, so it must be the same path that sign_in_options gives as
  // session_path.
  std::filesystem::path profile() const { return folder_.path() / "profile"; }

  TemporaryFolder folder_;
};

TEST_P(MonarchBrowserTest, SignsInWithACodeTypedInThePageAndReusesTheSessionNextRun) {
  FakeMonarchSettings settings = monarch::testing::household(GetParam().era);
  // With page requests refused, the requests must go another way, and the check on from_page below
  // expects exactly that.
  settings.page_requests_allowed = GetParam().page_allowed;
  FakeMonarchService service(settings);
  // Taken before the run, so the checks on command lines and files can look for every credential
  // value the fake holds.
  const std::vector<std::string> secrets = service.secrets();

  int typed = 0;
  auto options = sign_in_options(service);
  options.while_waiting = person_typing(settings.one_time_code, &typed);
  // What the run's progress (the window's run dialog) says, and whether a browser was up.
  std::vector<std::pair<std::string, bool>> shown;
  // Records each message with whether a browser started by this test was running at that moment;
  // progress counts are not checked, so a sink that drops them is returned.
  options.progress = [&](const std::string& message, int) -> std::unique_ptr<ProgressSink> {
    shown.emplace_back(message, !vaskel::testing::running_processes(
                                     vaskel::testing::started_by_this_test(profile()))
                                     .empty());
    return std::make_unique<NoProgress>();
  };
  // Filled inside the connect callback, right after sign-in while the browser is still up, so its
  // command lines can be read below.
  std::vector<pid_t> browser;
  {
    MonarchLedger ledger({}, [&] {
      auto transport = monarch::sign_in_through_browser(options);
      browser =
          vaskel::testing::running_processes(vaskel::testing::started_by_this_test(profile()));
      return transport;
    });
    EXPECT_EQ(ledger.transactions_since(kStart, kToday).size(), 7U);
    for (const pid_t pid : browser) {
      for (const auto& secret : secrets) EXPECT_THAT(command_line_of(pid), Not(HasSubstr(secret)));
    }
    // Closing ends the browser; the check that none is left running relies on it, and the block
    // ends the ledger before those checks.
    ledger.close();
  }
  EXPECT_EQ(typed, 1);
  EXPECT_EQ(service.sign_ins(), 1);
  EXPECT_THAT(shown, ::testing::ElementsAre(std::pair<std::string, bool>(
                         "Waiting for you to sign in to Monarch in the browser window", false)))
      << "said before the window opens";
  EXPECT_TRUE(vaskel::testing::none_left_running(vaskel::testing::started_by_this_test(profile())));
  // The last transactions request shows the route taken: from the page only where the fake allows
  // it, and with a token header only in the token era.
  const auto requests = service.requests("GetTransactionsList");
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().from_page, GetParam().page_allowed);
  EXPECT_EQ(requests.back().token_header, GetParam().era == AuthEra::kToken);
  // Apart from the profile, which is meant to hold the session, no file the run left in the folder
  // may contain a credential value.
  for (const auto& file : files_outside(folder_.path(), profile())) {
    std::ifstream in(file, std::ios::binary);
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (const auto& secret : secrets) EXPECT_THAT(content, Not(HasSubstr(secret))) << file;
  }

  // The next run finds the session in the profile: nobody types anything.
  MonarchLedger again({}, [&] { return monarch::sign_in_through_browser(options); });
  // The same options, callback included, are reused, so a code field shown again would be typed
  // and counted; sign_ins staying at 1 shows the fake saw no new sign-in.
  EXPECT_TRUE(again.categories().contains("Shopping"));
  again.close();
  EXPECT_EQ(typed, 1);
  EXPECT_EQ(service.sign_ins(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    ErasAndRoutes, MonarchBrowserTest,
    ::testing::Values(Route{AuthEra::kCookies, true, "CookiesFromThePage"},
                      Route{AuthEra::kToken, true, "TokenFromThePage"},
                      Route{AuthEra::kCookies, false, "CookiesReadThroughWebDriver"},
                      Route{AuthEra::kToken, false, "TokenReadThroughWebDriver"}),
    [](const auto& info) { return std::string(info.param.name); });

class MonarchSignInFailureTest : public vaskel::testing::BrowserTest {
 protected:
  TemporaryFolder folder_;
};

TEST_F(MonarchSignInFailureTest, EndsTheBrowserWhenTheTimeRunsOutOrTheWindowIsClosed) {
  FakeMonarchService service(monarch::testing::household());
  // The first message spells out its 2-second limit, so changing that limit means changing the
  // expected text; the second case's 60 seconds leaves the closed window as the only thing that
  // can end it.
  const struct {
    const char* name;
    std::function<void(vaskel::WebDriver&)> person;
    std::chrono::milliseconds limit;
    const char* message;
  } cases[] = {
      {"nobody signs in", nullptr, 2s, "did not complete within 2 seconds"},
      {"the browser is closed", [](vaskel::WebDriver& driver) { driver.quit(); }, 60s,
       "The browser window was closed before the sign-in to Monarch completed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    monarch::BrowserSignInOptions options;
    options.origins = {service.app_url(), service.api_url()};
    // Each case gets its own session folder, so nothing carries from one case to the next and the
    // process check looks only at that case's browser.
    options.session_path = folder_.path() / c.name;
    options.driver_folder = folder_.path();
    options.headless = true;
    options.time_limit = c.limit;
    options.poll = 200ms;
    // A null callback does nothing while waiting; the other case quits the driver from inside the
    // wait, closing the window.
    options.while_waiting = c.person;
    try {
      monarch::sign_in_through_browser(options);
      // A non-fatal failure, so the process check below still runs if the sign-in unexpectedly
      // succeeds.
      ADD_FAILURE() << "the sign-in should fail";
    } catch (const MonarchError& failure) {
      EXPECT_EQ(failure.kind(), MonarchError::Kind::kSignIn);
      EXPECT_THAT(failure.what(), HasSubstr(c.message));
    }
    EXPECT_TRUE(vaskel::testing::none_left_running(
        vaskel::testing::started_by_this_test(folder_.path() / c.name)));
  }
  // Neither case completed a sign-in on the fake.
  EXPECT_EQ(service.sign_ins(), 0);
}

}  // namespace
}  // namespace brellow
