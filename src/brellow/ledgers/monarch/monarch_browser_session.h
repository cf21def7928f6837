#pragma once

// Monarch through the person's own browser. brellow opens Chromium at Monarch's sign-in page
// with the person's profile (a signed-in session is reused next time), waits with progress
// until the person has signed in, solving any MFA or CAPTCHA themselves, and then sends its
// GraphQL requests.
//
// Requests are sent from inside the signed-in page with fetch(): the browser attaches its
// own HttpOnly session cookie, its Cloudflare clearance and whatever the current
// authentication era needs, so this program never holds the session's secrets and follows
// Monarch's changes to them. Where the page cannot make the request (fetch is refused), the
// requests go from this program with the cookies and token read through WebDriver instead.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "brellow/engine/base/progress.h"
#include "brellow/ledgers/monarch/monarch_transport.h"
#include "brellow/browser/webdriver.h"

namespace brellow::monarch {

enum class RequestRoute {
  kPage,        // from inside the signed-in page, falling back on the cookies
  kCredentials  // with the cookies and token read through WebDriver
};

struct BrowserSignInOptions {
  MonarchOrigins origins = current_origins();
  std::optional<std::filesystem::path> session_path;
  // Where the driver executable is looked for; the working directory if absent.
  std::optional<std::filesystem::path> driver_folder;
  bool headless = false;
  // How long the person has to sign in, and how often the page is looked at meanwhile.
  std::chrono::milliseconds time_limit{std::chrono::minutes(15)};
  std::chrono::milliseconds poll{std::chrono::seconds(1)};
  std::chrono::milliseconds request_timeout{std::chrono::seconds(120)};
  RequestRoute route = RequestRoute::kPage;
  ProgressFactory progress = no_progress_factory;
  // Called at each look while waiting for the person; tests type into the page here, as a
  // person would.
  std::function<void(vaskel::WebDriver&)> while_waiting;
};

// The sign-in's waits as the process's login timings set them (tests shorten them).
BrowserSignInOptions default_browser_sign_in_options();

// A signed-in session's requests; the browser ends with the returned transport. A
// MonarchError (kSignIn) when the person does not sign in within the limit or closes the
// browser.
std::unique_ptr<GraphqlTransport> sign_in_through_browser(const BrowserSignInOptions& options);

// What the signed-in page holds: its cookies (HttpOnly ones included) and the token era's
// token and device id from its storage.
SessionCredentials read_session_credentials(vaskel::WebDriver& driver);

}  // namespace brellow::monarch
