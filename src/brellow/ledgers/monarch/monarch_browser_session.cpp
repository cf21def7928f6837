#include "brellow/ledgers/monarch/monarch_browser_session.h"

#include <fmt/format.h>

#include <utility>

#include "brellow/browser/chrome.h"
#include "brellow/browser/login_timings.h"
#include "brellow/browser/webdriver_error.h"
#include "brellow/engine/base/logging.h"
#include "brellow/ledgers/monarch/monarch_error.h"
#include "brellow/ledgers/monarch/monarch_operations.h"
#include "brellow/platform/cancellation.h"
#include "brellow/platform/http_client.h"

namespace brellow::monarch {
namespace {

using nlohmann::json;
using Kind = MonarchError::Kind;
using namespace std::chrono_literals;

// The request from inside the page. The token era's token and the CSRF cookie are read by
// the page itself, so neither ever crosses to this program.
constexpr const char* kPageFetch = R"JS(
const [url, body, timeoutMs, done] = arguments;
const headers = {'Content-Type': 'application/json', 'Accept': 'application/json',
                 'Client-Platform': 'web'};
const csrf = document.cookie.split('; ').find(c => c.startsWith('csrftoken='));
if (csrf) headers['X-CSRFToken'] = decodeURIComponent(csrf.slice('csrftoken='.length));
try {
  const root = JSON.parse(localStorage.getItem('persist:root') || 'null');
  const user = root && root.user ? JSON.parse(root.user) : null;
  if (user && user.token) headers['Authorization'] = 'Token ' + user.token;
} catch (e) {}
const device = localStorage.getItem('monarchDeviceUUID');
if (device) headers['device-uuid'] = device;
const abort = new AbortController();
const timer = setTimeout(() => abort.abort(), timeoutMs);
fetch(url, {method: 'POST', credentials: 'include', headers, body, signal: abort.signal})
  .then(r => r.text().then(text => {
    clearTimeout(timer);
    done({status: r.status, body: text, retryAfter: r.headers.get('Retry-After') || ''});
  }))
  .catch(e => { clearTimeout(timer); done({failed: String(e), timedOut: abort.signal.aborted}); });
)JS";

constexpr const char* kStoredSession = R"JS(
let token = '';
try {
  const root = JSON.parse(localStorage.getItem('persist:root') || 'null');
  const user = root && root.user ? JSON.parse(root.user) : null;
  if (user && user.token) token = user.token;
} catch (e) {}
return {token, device: localStorage.getItem('monarchDeviceUUID') || ''};
)JS";

// The page refused to make the request (fetch rejected it): another route may work.
class PageRefusedError : public TransportError {
 public:
  using TransportError::TransportError;
};

class PageTransport final : public GraphqlTransport {
 public:
  PageTransport(vaskel::WebDriver& driver, MonarchOrigins origins,
                std::chrono::milliseconds timeout)
      : driver_(driver), origins_(std::move(origins)), timeout_(timeout) {
    driver_.command("POST", "/timeouts", {{"script", (timeout_ + 15s).count()}});
  }

  GraphqlReply post(const std::string& body) override {
    json answer;
    try {
      answer = driver_.command(
          "POST", "/execute/async",
          {{"script", kPageFetch},
           {"args", json::array({origins_.graphql_url(), body, timeout_.count()})}});
    } catch (const vaskel::WebDriverError& error) {
      throw TransportError(fmt::format("the browser could not run the request ({})", error.what()));
    }
    if (!answer.is_object()) throw PageRefusedError("the page gave no answer");
    // Not "error": the driver would read an answer holding one as its own failure.
    if (answer.contains("failed")) {
      if (answer.value("timedOut", false)) {
        throw TransportError(
            fmt::format("no answer within {} seconds",
                        std::chrono::duration_cast<std::chrono::seconds>(timeout_).count()));
      }
      throw PageRefusedError(answer["failed"].is_string() ? answer["failed"].get<std::string>()
                                                          : "fetch failed");
    }
    return {answer.value("status", 0L), answer.value("body", ""), answer.value("retryAfter", "")};
  }
  std::string_view name() const override { return "the signed-in page"; }

 private:
  vaskel::WebDriver& driver_;
  MonarchOrigins origins_;
  std::chrono::milliseconds timeout_;
};

// The browser and the route its requests take; the browser ends with this object.
class BrowserTransport final : public GraphqlTransport {
 public:
  BrowserTransport(std::unique_ptr<vaskel::WebDriver> driver, const BrowserSignInOptions& options)
      : driver_(std::move(driver)), options_(options) {
    if (options_.route == RequestRoute::kPage) {
      page_ = std::make_unique<PageTransport>(*driver_, options_.origins, options_.request_timeout);
    }
  }
  ~BrowserTransport() override {
    credentials_.reset();
    page_.reset();
    try {
      driver_->quit();
    } catch (...) {
      // The driver process is ended by the session's destructor all the same.
    }
  }

  GraphqlReply post(const std::string& body) override {
    if (page_) {
      try {
        return page_->post(body);
      } catch (const PageRefusedError& refused) {
        // Both writes this program makes set a state, so sending one again is harmless.
        get_logger(TAGGER_LOG)
            ->warn(
                "Monarch: the signed-in page could not send the request ({}); sending it with "
                "the session's cookies instead.",
                refused.what());
        page_.reset();
      }
    }
    return credentials().post(body);
  }
  std::string_view name() const override {
    return page_ ? page_->name() : std::string_view("the session's cookies");
  }

  vaskel::WebDriver& driver() { return *driver_; }
  // Cookies read before the sign-in completed are of no use after it.
  void forget_credentials() { credentials_.reset(); }

 private:
  CredentialTransport& credentials() {
    if (!credentials_) {
      credentials_ = std::make_unique<CredentialTransport>(
          options_.origins, read_session_credentials(*driver_), driver_->user_agent(),
          options_.request_timeout);
    }
    return *credentials_;
  }

  std::unique_ptr<vaskel::WebDriver> driver_;
  BrowserSignInOptions options_;
  std::unique_ptr<PageTransport> page_;
  std::unique_ptr<CredentialTransport> credentials_;
};

bool on_app_page(const std::string& url, const MonarchOrigins& origins) {
  const std::string app = origins.app_url + "/";
  return url.starts_with(app) && !url.starts_with(app + "login");
}

// Whether the session answers an authenticated request; the page may not be ready yet.
bool signed_in(GraphqlTransport& transport) {
  const json request = {{"operationName", operations::kWhoami.name},
                        {"variables", json::object()},
                        {"query", operations::kWhoami.query}};
  try {
    const GraphqlReply reply = transport.post(request.dump());
    if (reply.status != 200) return false;
    const json body = json::parse(reply.body, nullptr, false);
    return body.is_object() && body["data"].is_object() && body["data"]["me"].is_object() &&
           body["data"]["me"].contains("id");
  } catch (const TransportError&) {
    return false;
  }
}

// "15 minutes", "2 seconds".
std::string duration_text(std::chrono::milliseconds duration) {
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(duration).count();
  if (minutes >= 1) return fmt::format("{} minute{}", minutes, minutes == 1 ? "" : "s");
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
  return fmt::format("{} second{}", seconds, seconds == 1 ? "" : "s");
}

MonarchError browser_closed() {
  return {Kind::kSignIn,
          "The browser window was closed before the sign-in to Monarch completed. Run again and "
          "sign in to Monarch in the window that opens."};
}

}  // namespace

BrowserSignInOptions default_browser_sign_in_options() {
  BrowserSignInOptions options;
  const vaskel::LoginTimings timings = vaskel::default_login_timings();
  if (timings.overview_timeout) options.time_limit = *timings.overview_timeout;
  options.poll = std::min<std::chrono::milliseconds>(timings.pause, 1s);
  // As long as the process's other requests may go without a byte, twice over: a page's
  // fetch has no low-speed limit of its own.
  options.request_timeout = 2 * vaskel::default_http_limits().low_speed_time;
  return options;
}

SessionCredentials read_session_credentials(vaskel::WebDriver& driver) {
  SessionCredentials credentials;
  // Those the sign-in set, as the web app's page sees them (Monarch scopes them to its
  // parent domain: the tests assume so).
  credentials.cookies = driver.get_cookies();
  const json stored = driver.execute_script(kStoredSession);
  if (stored.is_object()) {
    credentials.token = stored.value("token", "");
    credentials.device_uuid = stored.value("device", "");
  }
  return credentials;
}

std::unique_ptr<GraphqlTransport> sign_in_through_browser(const BrowserSignInOptions& options) {
  const vaskel::Endpoints endpoints = vaskel::current_endpoints();
  const std::filesystem::path driver_folder =
      options.driver_folder.value_or(std::filesystem::current_path());
  // Shown from before the window opens, so the person knows where to look when it does.
  ProgressStep waiting(options.progress,
                       "Waiting for you to sign in to Monarch in the browser window");
  auto transport = std::make_unique<BrowserTransport>(
      vaskel::start_chrome(vaskel::acquire_chrome_driver(driver_folder, endpoints),
                           options.headless, options.session_path),
      options);
  vaskel::WebDriver& driver = transport->driver();
  const auto started = std::chrono::steady_clock::now();
  try {
    driver.get(options.origins.app_url + "/login");
    for (;;) {
      if (on_app_page(driver.current_url(), options.origins)) {
        if (signed_in(*transport)) break;
        transport->forget_credentials();
      }
      if (std::chrono::steady_clock::now() - started > options.time_limit) {
        throw MonarchError(
            Kind::kSignIn,
            fmt::format("The sign-in to Monarch did not complete within {}. Run again and "
                        "sign in to Monarch in the browser window that opens.",
                        duration_text(options.time_limit)));
      }
      if (options.while_waiting) options.while_waiting(driver);
      vaskel::sleep_unless_stopped(options.poll);
      waiting.sink().next();
    }
  } catch (const vaskel::WebDriverError&) {
    throw browser_closed();
  }
  get_logger(TAGGER_LOG)->info("Signed in to Monarch; requests go through {}.", transport->name());
  return transport;
}

}  // namespace brellow::monarch
