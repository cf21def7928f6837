/*
 * Runs real browser sessions from start_chrome against a LocalServer page and checks the WebDriver
 * API end to end. The tests cover locating by every strategy, attributes, typing, implicit and
 * explicit waits, selects, stale elements, form submission and cookie-carrying requests. They also
 * check that quit, close, or dropping the object ends the browser and driver processes. SetUp
 * registers the server's routes, starts the server, starts the browser and loads "/" before each
 * test.
 */
#include "brellow/browser/webdriver.h"

#include <gtest/gtest.h>

#include "browser_environment.h"
#include "local_server.h"
#include "brellow/browser/chrome.h"
#include "brellow/browser/wait.h"

namespace vaskel {
namespace {

using namespace std::chrono_literals;
using testing::LocalServer;
using testing::TemporaryFolder;

// The page holds awkward cases: an id with ".", a space and "#", a name with a quote and a
// bracket, a link without href, and a hidden input whose value is JSON. Two timers add #late and
// show #hidden after 700 ms.
constexpr const char* kPage = R"(<!DOCTYPE html>
<html><head><title>Test page</title></head><body>
<a id="signin" href="next/page?x=1">Sign in</a>
<a id="nohref">No address</a>
<div id="odd.id #1" data-kind="markup">Found by id</div>
<div id="rich"><b>bold</b> text</div>
<form id="login" action="/submitted" method="get" onsubmit="document.title = 'submitting'">
  <input id="user" name="we&quot;ird] name" value="preset" maxlength="40">
  <input id="hidden-field" type="hidden" name="javascript-user" value='{"token": "T"}'>
  <input id="go" type="submit" name="pressed" value="go">
</form>
<select id="method"><option value="sms">Text</option><option value="email">E-mail</option></select>
<div id="hidden" style="display:none">later</div>
<script>
  setTimeout(() => { const d = document.createElement('div'); d.id = 'late'; document.body.appendChild(d); }, 700);
  setTimeout(() => { document.getElementById('hidden').style.display = 'block'; }, 700);
</script>
</body></html>)";

class WebDriverTest : public testing::BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    // If the base setup skipped or failed, no server or browser is started.
    if (IsSkipped() || HasFatalFailure()) return;
    auto& server = local_.server();
    // "/" sets sid with Path=/, and "/elsewhere/set" sets a deep cookie limited to /elsewhere, so
    // the echo route can show which cookies are sent where.
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
      response.set_header("Set-Cookie", "sid=abc123; Path=/");
      response.set_content(kPage, "text/html");
    });
    server.Get("/elsewhere/set", [](const httplib::Request&, httplib::Response& response) {
      response.set_header("Set-Cookie", "deep=1; Path=/elsewhere");
      response.set_content("<p>set</p>", "text/html");
    });
    server.Get("/submitted", [](const httplib::Request& request, httplib::Response& response) {
      response.set_content("<p id='got'>" + request.get_param_value("we\"ird] name") + "|" +
                               request.get_param_value("pressed") + "</p>",
                           "text/html");
    });
    // The route is a regex matching both /echo and /elsewhere/echo. It answers with the Cookie and
    // User-Agent headers on two lines, each empty if the header is absent.
    server.Get(
        "(/elsewhere)?/echo", [](const httplib::Request& request, httplib::Response& response) {
          response.set_content(
              request.get_header_value("Cookie") + "\n" + request.get_header_value("User-Agent"),
              "text/plain");
        });
    // Routes are set before start, as LocalServer requires.
    local_.start();
    driver_ =
        start_chrome(acquire_chrome_driver(profile_.path()), true, profile_.path() / "profile");
    driver_->get(local_.origin() + "/");
  }

  LocalServer local_;
  TemporaryFolder profile_;
  std::unique_ptr<WebDriver> driver_;
};

TEST_F(WebDriverTest, FindsByEveryStrategyAndReadsAttributesAsUsersExpect) {
  EXPECT_EQ(driver_->find_element(By::id("odd.id #1")).text(), "Found by id");
  EXPECT_EQ(driver_->find_element(By::name("we\"ird] name")).get_attribute("id"), "user");
  EXPECT_EQ(driver_->find_element(By::link_text("Sign in")).get_attribute("id"), "signin");
  EXPECT_EQ(driver_->find_element(By::xpath("//div[@data-kind='markup']")).get_attribute("id"),
            "odd.id #1");
  EXPECT_EQ(driver_->find_element(By::css_selector("#rich > b")).text(), "bold");
  EXPECT_EQ(driver_->find_elements(By::tag_name("a")).size(), 2u);
  EXPECT_TRUE(driver_->find_elements(By::id("absent")).empty());

  WebElement link = driver_->find_element(By::id("signin"));
  // href reads back as the absolute URL the browser resolved, and absent attributes come back as
  // std::nullopt.
  EXPECT_EQ(link.get_attribute("href"), local_.origin() + "/next/page?x=1");
  EXPECT_EQ(driver_->find_element(By::id("nohref")).get_attribute("href"), std::nullopt);
  EXPECT_EQ(driver_->find_element(By::id("rich")).get_attribute("innerHTML"), "<b>bold</b> text");
  EXPECT_EQ(driver_->find_element(By::id("odd.id #1")).get_attribute("data-kind"), "markup");
  EXPECT_EQ(driver_->find_element(By::id("odd.id #1")).get_attribute("no-such-attribute"),
            std::nullopt);
  EXPECT_EQ(driver_->find_element(By::name("javascript-user")).get_attribute("value"),
            "{\"token\": \"T\"}");

  WebElement user = driver_->find_element(By::id("user"));
  user.clear();
  user.send_keys("typed");
  EXPECT_EQ(user.get_attribute("value"), "typed");
  EXPECT_EQ(user.get_attribute("maxlength"), "40");

  EXPECT_THROW(driver_->find_element(By::id("absent")), NoSuchElementError);
  EXPECT_THROW(driver_->find_element(By::xpath("//[")), InvalidSelectorError);
}

TEST_F(WebDriverTest, WaitsImplicitlyAndExplicitlyAndChoosesOptions) {
  // With a 5 s implicit wait, the find outlasts the 700 ms timer.
  driver_->implicitly_wait(5s);
  EXPECT_EQ(driver_->find_element(By::id("late")).tag_name(), "div");

  // Reloading restarts the timers, and with no implicit wait the div is not there yet.
  driver_->get(local_.origin() + "/");
  driver_->implicitly_wait(0ms);
  EXPECT_THROW(driver_->find_element(By::id("late")), NoSuchElementError);
  // The div shows after 0.7 s; a wait that returned only at its 60 s limit would pass the 30 s.
  const auto started = std::chrono::steady_clock::now();
  WebElement shown =
      wait_until(visibility_of_element_located(*driver_, By::id("hidden")), 60s, "the hidden div");
  EXPECT_TRUE(shown.is_displayed());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  EXPECT_THROW(wait_until(presence_of_element_located(*driver_, By::id("never")), 1s, "nothing"),
               TimeoutError);

  WebElement method = driver_->find_element(By::id("method"));
  select_by_value(method, "email");
  EXPECT_EQ(method.get_attribute("value"), "email");
  EXPECT_THROW(select_by_value(method, "fax"), NoSuchElementError);

  // Navigating away leaves the earlier select element stale.
  driver_->get(local_.origin() + "/elsewhere/set");
  EXPECT_THROW(method.click(), StaleElementReferenceError);
}

TEST_F(WebDriverTest, SubmitsFormsAndSendsRequestsWithTheBrowsersCookies) {
  WebElement user = driver_->find_element(By::id("user"));
  user.clear();
  // The typed value and the odd field name travel URL-encoded in the GET query, and /submitted
  // echoes both decoded.
  user.send_keys("me & you");
  driver_->find_element(By::id("go")).submit();
  driver_->implicitly_wait(5s);
  EXPECT_EQ(driver_->find_element(By::id("got")).text(), "me & you|go");
  EXPECT_TRUE(driver_->current_url().starts_with(local_.origin() + "/submitted?"));

  driver_->get(local_.origin() + "/elsewhere/set");
  // request goes out with the browser's cookies: /echo gets only sid, while /elsewhere/echo also
  // gets deep=1.
  HttpRequest request;
  request.url = local_.origin() + "/echo";
  const HttpResponse outside = driver_->request(request);
  EXPECT_EQ(outside.body, "sid=abc123\n" + driver_->user_agent())
      << "the /elsewhere cookie stays there";
  request.url = local_.origin() + "/elsewhere/echo";
  EXPECT_NE(driver_->request(request).body.find("deep=1"), std::string::npos);
  request.url = "http://localhost:" + std::to_string(local_.port()) + "/echo";
  EXPECT_EQ(driver_->request(request).body.substr(0, 1), "\n") << "no cookie for another host";
}

TEST_F(WebDriverTest, QuitAndCloseEndTheBrowserAndTheDriver) {
  const pid_t group = driver_->driver_pid();
  const std::string profile = (profile_.path() / "profile").string();
  // Before quit, processes matching this driver group and profile must exist, and the browser pid
  // must be known.
  ASSERT_FALSE(testing::running_processes({group, -1, profile}).empty());
  ASSERT_TRUE(driver_->browser_pid().has_value());

  driver_->quit();
  EXPECT_TRUE(testing::none_left_running({group, -1, profile}));
  EXPECT_THROW(driver_->current_url(), InvalidSessionIdError);
  driver_->quit();  // a second quit does nothing

  // A session dropped without quit ends its processes too.
  driver_ = start_chrome(acquire_chrome_driver(profile_.path()), true, profile_.path() / "profile");
  const pid_t second_group = driver_->driver_pid();
  driver_->close();  // closing the only window ends the browser session
  // Destroying the WebDriver after close must end the remaining driver processes.
  driver_.reset();
  EXPECT_TRUE(testing::none_left_running({second_group, -1, profile}));
}

class ProcessExitTest : public testing::BrowserTest {};

TEST_F(ProcessExitTest, EndsABrowserThatWasNeverClosed) {
  TemporaryFolder probe_profile;
  // The probe program gets a fresh profile, prints a pid on its first line and must exit with 0
  // without having closed its browser. No process tied to that pid and profile may be left.
  FILE* probe =
      popen((std::string(VASKEL_EXIT_PROBE) + " " + probe_profile.path().string()).c_str(), "r");
  ASSERT_NE(probe, nullptr);
  // 32 bytes leave room for a pid and its newline; std::stoi stops at the newline.
  char line[32] = {};
  ASSERT_NE(fgets(line, sizeof line, probe), nullptr);
  EXPECT_EQ(pclose(probe), 0);
  EXPECT_TRUE(testing::none_left_running({std::stoi(line), -1, probe_profile.path().string()}));
}

}  // namespace
}  // namespace vaskel
