// The client against a driver stand-in that answers from a table: each kind of reply must
// raise the error type and message callers rely on, and no failure may leave the driver
// running.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cerrno>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <typeinfo>

#include "brellow/browser/webdriver.h"

namespace vaskel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Each test builds a Replies table, and start_fake_driver hands it to the driver process through
// an environment variable, so a WebDriver built on that process meets those replies. failure_of
// catches the resulting exception as its dynamic type name and message. expect_failure compares
// these with a Case after putting the driver url into the expected text, and group_is_gone checks
// the driver's process group afterwards. Session start failures, command errors, a failing quit
// and a successful session are covered.
struct Reply {
  int status;
  std::string body;
};
// Keyed by method and path, such as "POST /session".
using Replies = std::map<std::string, Reply>;

// A session start answer with id "S1", which the /session/S1/... paths below rely on.
constexpr const char* kSessionStarted =
    R"({"value": {"sessionId": "S1", "capabilities": {"browserName": "chrome"}}})";
// A successful answer with no value, used for navigation and DELETE.
constexpr const char* kNoValue = R"({"value": null})";

// Starts the stand-in, which answers with these replies.
std::unique_ptr<ChromeDriverProcess> start_fake_driver(const Replies& replies) {
  // Builds {"METHOD path": {"status", "body"}} and exports it with overwrite, so each call
  // replaces the previous table. It is set before the process is created, since a child copies the
  // environment at launch.
  json table = json::object();
  for (const auto& [request, reply] : replies)
    table[request] = {{"status", reply.status}, {"body", reply.body}};
  setenv("VASKEL_FAKE_WEBDRIVER_REPLIES", table.dump().c_str(), 1);
  return std::make_unique<ChromeDriverProcess>(VASKEL_FAKE_WEBDRIVER, 10s);
}

// The driver and every process of its group have ended and been reaped.
bool group_is_gone(pid_t group) {
  // kill with a negative pid addresses the whole process group, and signal 0 only checks for
  // existence; ESRCH means no member of the group is left.
  return kill(-group, 0) == -1 && errno == ESRCH;
}

struct Failure {
  std::string type;
  std::string message;
};

// What the action throws: its exact type and message.
std::optional<Failure> failure_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    // typeid on the std::exception reference yields the dynamic type, so a subclass such as
    // NoSuchElementError is told apart from WebDriverError.
    return Failure{typeid(error).name(), error.what()};
  }
  return std::nullopt;
}

// A reply and the error it must raise. "{driver}" in the message stands for the driver's
// address.
struct Case {
  Reply reply;
  const std::type_info& type;
  std::string message;
};

void expect_failure(const std::optional<Failure>& failure, const Case& row,
                    const std::string& driver_url) {
  // A failed ASSERT returns from this helper only, and the caller's loop goes on with the next
  // row.
  ASSERT_TRUE(failure.has_value()) << "no error for: " << row.reply.body;
  std::string message = row.message;
  // Replaces the first "{driver}" (8 characters) with the url. Rows without it are compared
  // unchanged, which is why callers may pass an empty url.
  if (const auto at = message.find("{driver}"); at != std::string::npos)
    message.replace(at, 8, driver_url);
  EXPECT_EQ(failure->type, row.type.name()) << row.reply.body;
  EXPECT_EQ(failure->message, message) << row.reply.body;
}

TEST(WebDriverRepliesTest, AFailedSessionStartRaisesItsErrorAndStopsTheDriver) {
  // In these rows, a message keeps only its first line and gains the "session not created: "
  // prefix if it lacks one. A body that is not JSON, or that lacks "value", gives a plain
  // WebDriverError. A value without sessionId, including null, gives a SessionNotCreatedError.
  const Case cases[] = {
      {{500, R"({"value": {"error": "session not created", "message": "session not created: )"
             R"~(Chrome failed to start: exited abnormally.\n  (chrome not reachable)"}})~"},
       typeid(SessionNotCreatedError),
       "session not created: Chrome failed to start: exited abnormally."},
      {{500, R"({"value": {"error": "session not created", "message": "no Chrome binary"}})"},
       typeid(SessionNotCreatedError),
       "session not created: no Chrome binary"},
      {{200, "<html>not a driver</html>"},
       typeid(WebDriverError),
       "The driver answered {driver}/session with status 200 and no value"},
      {{200, R"({"sessionId": "S1", "status": 0})"},
       typeid(WebDriverError),
       "The driver answered {driver}/session with status 200 and no value"},
      {{200, R"({"value": {"capabilities": {"browserName": "chrome"}}})"},
       typeid(SessionNotCreatedError),
       "session not created: The driver's answer to the session start has no session id"},
      {{200, kNoValue},
       typeid(SessionNotCreatedError),
       "session not created: The driver's answer to the session start has no session id"},
  };
  for (const Case& row : cases) {
    // pid and url are read before the process is moved into WebDriver, whose constructor throws
    // here; the driver's group must still be gone.
    auto process = start_fake_driver({{"POST /session", row.reply}});
    const pid_t pid = process->pid();
    const std::string url = process->url();
    expect_failure(failure_of([&] { WebDriver driver(std::move(process), {}); }), row, url);
    EXPECT_TRUE(group_is_gone(pid)) << row.reply.body;
  }
}

TEST(WebDriverRepliesTest, ACommandErrorRaisesTheTypeOfItsCodeWithTheFirstLineOfItsMessage) {
  // In these rows, the error code picks the exception type, and the message is cut at its first
  // newline, dropping the session info and stacktrace. A non-JSON body gives the "no value" text.
  // A value that is not an object, or whose error is not a string, gives "unknown error:" with the
  // url and status.
  const Case cases[] = {
      {{404, R"({"value": {"error": "no such element", "message": "no such element: Unable to )"
             R"(locate element: {\"method\":\"css selector\",\"selector\":\"#x\"}\n  )"
             R"~((Session info: chrome=120.0)", "stacktrace": "#0 0x55"}})~"},
       typeid(NoSuchElementError),
       R"(no such element: Unable to locate element: {"method":"css selector","selector":"#x"})"},
      {{404, R"({"value": {"error": "stale element reference", "message": "stale element )"
             R"(reference: element is not attached to the page document"}})"},
       typeid(StaleElementReferenceError),
       "stale element reference: element is not attached to the page document"},
      {{404, R"({"value": {"error": "invalid session id", "message": "invalid session id: )"
             R"(session deleted as the browser has closed the connection"}})"},
       typeid(InvalidSessionIdError),
       "invalid session id: session deleted as the browser has closed the connection"},
      {{500, R"({"value": {"error": "unknown error", "message": "unknown error: cannot )"
             R"~(determine loading status\nfrom tab crashed\n  (Session info: chrome=120.0)"}})~"},
       typeid(WebDriverError),
       "unknown error: cannot determine loading status"},
      {{500, R"({"value": {"error": "script timeout", "message": "script timeout: result )"
             R"(was not received in 30 seconds"}})"},
       typeid(TimeoutError),
       "script timeout: result was not received in 30 seconds"},
      // A 200 that carries an error is still an error.
      {{200, R"({"value": {"error": "no such window", "message": "no such window: closed"}})"},
       typeid(NoSuchWindowError),
       "no such window: closed"},
      {{502, "<html><body>Bad Gateway</body></html>"},
       typeid(WebDriverError),
       "The driver answered {driver}/session/S1/element with status 502 and no value"},
      {{500, R"({"value": "broken"})"},
       typeid(WebDriverError),
       "unknown error: The driver answered {driver}/session/S1/element with status 500"},
      {{500, R"({"value": {"error": 13, "message": null}})"},
       typeid(WebDriverError),
       "unknown error: The driver answered {driver}/session/S1/element with status 500"},
  };
  for (const Case& row : cases) {
    // DELETE is answered so that the quit made on destruction at the end of each iteration
    // succeeds.
    auto process = start_fake_driver({{"POST /session", {200, kSessionStarted}},
                                      {"POST /session/S1/element", row.reply},
                                      {"DELETE /session/S1", {200, kNoValue}}});
    const std::string url = process->url();
    WebDriver driver(std::move(process), {});
    expect_failure(failure_of([&] { driver.find_element(By::id("x")); }), row, url);
    EXPECT_TRUE(driver.is_open()) << "a failed command does not end the session";
  }
}

// The session starts normally, but DELETE fails with status 500; both quit tests use this table.
const Replies kFailingQuit = {
    {"POST /session", {200, kSessionStarted}},
    {"DELETE /session/S1",
     {500, R"({"value": {"error": "unknown error", "message": "chrome not reachable"}})"}}};

TEST(WebDriverRepliesTest, AFailedQuitRaisesYetStopsTheDriverAndASecondQuitDoesNothing) {
  auto process = start_fake_driver(kFailingQuit);
  const pid_t pid = process->pid();
  WebDriver driver(std::move(process), {});

  // These messages contain no "{driver}", so an empty url is passed.
  expect_failure(failure_of([&] { driver.quit(); }),
                 {{}, typeid(WebDriverError), "unknown error: chrome not reachable"}, "");
  EXPECT_TRUE(group_is_gone(pid));
  EXPECT_FALSE(driver.is_open());
  // After a failed quit the session counts as closed: a second quit does nothing, and get throws
  // InvalidSessionIdError.
  EXPECT_NO_THROW(driver.quit());
  expect_failure(failure_of([&] { driver.get("http://example.test/"); }),
                 {{}, typeid(InvalidSessionIdError), "The browser session has ended"}, "");
}

TEST(WebDriverRepliesTest, DestroyingASessionWhoseQuitFailsStopsTheDriverWithoutRaising) {
  auto process = start_fake_driver(kFailingQuit);
  const pid_t pid = process->pid();
  // The quit made on destruction fails as above but must not throw, and the driver group still
  // ends.
  EXPECT_NO_THROW({ WebDriver driver(std::move(process), {}); });
  EXPECT_TRUE(group_is_gone(pid));
}

TEST(WebDriverRepliesTest, ASessionThatAnswersWellRunsCommandsAndQuits) {
  // The "goog:processID" capability is what browser_pid reports.
  auto process = start_fake_driver(
      {{"POST /session",
        {200, R"({"value": {"sessionId": "S1", "capabilities": {"goog:processID": 4242}}})"}},
       {"POST /session/S1/url", {200, kNoValue}},
       {"GET /session/S1/url", {200, R"({"value": "http://example.test/"})"}},
       {"DELETE /session/S1", {200, kNoValue}}});
  const pid_t pid = process->pid();
  WebDriver driver(std::move(process), {});
  EXPECT_EQ(driver.browser_pid(), 4242);

  driver.get("http://example.test/");
  EXPECT_EQ(driver.current_url(), "http://example.test/");
  driver.quit();
  EXPECT_FALSE(driver.is_open());
  EXPECT_TRUE(group_is_gone(pid));
}

}  // namespace
}  // namespace vaskel
