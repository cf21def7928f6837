#pragma once

// The finance-service session: a Chrome browser logged into Mint, the session token read
// from the overview page, and Mint's JSON requests sent with the browser's cookies.
// The password and the MFA code are only typed into the browser; the token stays in
// memory. None of them is ever logged, shown or written anywhere.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "brellow/browser/login_timings.h"
#include "brellow/platform/endpoints.h"
#include "brellow/platform/http_client.h"
#include "brellow/browser/webdriver.h"

namespace vaskel {

// The service answered with an HTTP failure or without the request id it was sent.
class MintException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Prompt text in, the code the person typed out; throws when no code can be had.
using MfaCodeCallback = std::function<std::string(const std::string& prompt)>;

struct LoginOptions {
  std::string email;
  std::string password;
  std::string mfa_method = "sms";  // "sms" or "email"
  MfaCodeCallback mfa_input_callback;
  std::optional<std::filesystem::path> session_path;  // browser profile kept between runs
  // Where the driver executable is looked for (and put); the working directory if absent.
  std::optional<std::filesystem::path> driver_folder;
  bool headless = false;
  bool wait_for_sync = false;
  std::chrono::seconds sync_timeout{300};
};

// The login's waits. The defaults suit the real service; tests shorten them.
// Request options of get, post and request_and_check.
struct RequestOptions {
  NameValues params;
  NameValues data;  // form fields, URL-encoded
  NameValues headers;
  bool allow_redirects = true;  // for GET; a POST is never redirected
};

// Category id to the category's JSON object, in the order of the service's list.
using CategoriesById = nlohmann::ordered_map<long long, nlohmann::json>;

inline constexpr const char* kMfaPrompt = "Please enter your 6-digit MFA code: ";
inline constexpr const char* kMfaGiveUpWarning =
    "Giving up on handling MFA. Please complete the MFA process manually in the browser.";
inline constexpr const char* kSyncIncompleteWarning =
    "Mint sync apparently incomplete after timeout. Data retrieved may not be current.";

class Mint {
 public:
  explicit Mint(Endpoints endpoints = current_endpoints(),
                LoginTimings timings = default_login_timings());
  ~Mint();  // closes the session; a failed login leaves no browser behind
  Mint(const Mint&) = delete;
  Mint& operator=(const Mint&) = delete;

  // A logged-in session.
  static std::unique_ptr<Mint> create(const LoginOptions& options,
                                      LoginTimings timings = default_login_timings());

  void login_and_get_token(const LoginOptions& options);
  // Starts Chrome and signs in; the browser is on the overview page when this returns.
  std::unique_ptr<WebDriver> get_web_driver(const LoginOptions& options);
  std::string get_token();
  std::string get_request_id_str();
  static std::string get_rnd();

  HttpResponse get(const std::string& url, const RequestOptions& options = {});
  HttpResponse post(const std::string& url, const RequestOptions& options = {});
  // A response with status 200 and, when a pattern is given, a content type that it
  // matches at its beginning; otherwise a MintException.
  HttpResponse request_and_check(
      const std::string& url, const std::string& method = "GET",
      const std::optional<std::string>& expected_content_type = std::nullopt,
      const RequestOptions& options = {});

  void set_user_property(const std::string& name, const std::string& value);
  // The transactions newest first, page by page, down to the start date ("%m/%d/%y").
  std::vector<nlohmann::json> get_transactions_json(bool skip_duplicates,
                                                    const std::optional<std::string>& start_date);
  CategoriesById get_categories();

  // Logs out and ends the browser; does nothing on a closed session.
  void close();

  bool is_open() const { return driver_ != nullptr; }
  const std::string& token() const { return token_; }
  const Endpoints& endpoints() const { return endpoints_; }
  WebDriver* driver() { return driver_.get(); }

 private:
  HttpResponse send(const std::string& method, const std::string& url,
                    const RequestOptions& options);
  std::string service_controller_url() const;
  HttpResponse post_service_request(const nlohmann::ordered_json& request);
  void pass_through_sign_in_pages(WebDriver& driver, const LoginOptions& options);
  bool handle_mfa(WebDriver& driver, const LoginOptions& options);
  void wait_for_sync(WebDriver& driver, const LoginOptions& options);

  Endpoints endpoints_;
  LoginTimings timings_;
  long long request_id_ = 42;
  std::string token_;
  std::unique_ptr<WebDriver> driver_;
};

}  // namespace vaskel
