/*
 * Drives a Chrome session through Mint's sign-in, reads the session token from the overview page
 * and sends Mint's JSON requests through the driver. login_and_get_token must succeed before any
 * request: send throws logic_error without a driver, and the service-controller URL carries
 * token_. close logs out, quits the browser and clears the token, after which a new login is
 * needed. request_id_ counts up per service request so that each response can be matched to its
 * id.
 */
#include "brellow/ledgers/mint/mint_session.h"

#include <fmt/format.h>

#include <mutex>
#include <random>
#include <regex>
#include <thread>

#include "brellow/platform/cancellation.h"
#include "brellow/browser/chrome.h"
#include "brellow/ledgers/mint/mint_format.h"
#include "brellow/platform/settable_default.h"
#include "brellow/browser/wait.h"
#include "brellow/platform/warnings.h"

namespace vaskel {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using namespace std::chrono_literals;

// Sent with every service-controller request and every transaction page request.
const NameValues kJsonHeader = {{"accept", "application/json"}};

// A search that finds nothing within the implicit wait is "absent", not an error.
std::optional<WebElement> find_if_present(WebDriver& driver, const By& by) {
  // When several elements match, the first one is taken.
  auto elements = driver.find_elements(by);
  if (elements.empty()) return std::nullopt;
  return elements.front();
}

json transactions_page(const HttpResponse& response, long long offset) {
  // Parses without throwing: a body that is not JSON becomes discarded and is reported by its
  // offset, never by its content.
  const json body = json::parse(response.body, nullptr, false);
  if (body.is_discarded() || !body.is_object() || !body.contains("set") ||
      !body["set"].is_array() || body["set"].empty()) {
    throw MintException(fmt::format("The transaction page at offset {} has no \"set\"", offset));
  }
  const json& first = body["set"][0];
  // A first entry without "data" reads as an empty page, which ends the paging loop in
  // get_transactions_json.
  if (!first.is_object() || !first.contains("data")) return json::array();
  return first["data"];
}

}  // namespace

Mint::Mint(Endpoints endpoints, LoginTimings timings)
    : endpoints_(std::move(endpoints)), timings_(timings) {}

Mint::~Mint() {
  // A destructor must not throw, so any error from the logout or quit is swallowed.
  try {
    close();
  } catch (...) {
    // The driver's own destructor still ends the browser.
  }
}

std::unique_ptr<Mint> Mint::create(const LoginOptions& options, LoginTimings timings) {
  // If the login throws, the unique_ptr frees the half-built session, so create never returns a
  // session that is not logged in.
  auto mint = std::make_unique<Mint>(current_endpoints(), timings);
  mint->login_and_get_token(options);
  return mint;
}

void Mint::login_and_get_token(const LoginOptions& options) {
  // A session that already has both a browser and a token is not logged in again; after close
  // clears both, the next call logs in afresh.
  if (driver_ && !token_.empty()) return;
  driver_ = get_web_driver(options);
  // The driver is stored first because get_token reads from driver_.
  token_ = get_token();
}

std::unique_ptr<WebDriver> Mint::get_web_driver(const LoginOptions& options) {
  // Owned here until the login is done: an error on the way ends this browser.
  const std::filesystem::path driver_folder =
      options.driver_folder.value_or(std::filesystem::current_path());
  auto driver = start_chrome(acquire_chrome_driver(driver_folder, endpoints_), options.headless,
                             options.session_path);
  driver->get(endpoints_.mint_home_url);
  driver->implicitly_wait(timings_.implicit_wait);

  std::optional<WebElement> sign_in;
  // The first search uses the implicit wait. If it finds nothing, one immediate retry runs with
  // the wait turned off, and the wait is restored whether the retry succeeds or throws; a second
  // failure propagates.
  try {
    sign_in = driver->find_element(By::link_text("Sign in"));
  } catch (const NoSuchElementError&) {
    driver->implicitly_wait(0ms);
    try {
      sign_in = driver->find_element(By::link_text("Sign in"));
    } catch (...) {
      driver->implicitly_wait(timings_.implicit_wait);
      throw;
    }
    driver->implicitly_wait(timings_.implicit_wait);
  }
  sign_in->click();
  // A fixed pause from the timings before the form fields are searched.
  std::this_thread::sleep_for(timings_.pause);

  WebElement user_id = driver->find_element(By::id("ius-userid"));
  // Clearing first means a user id already filled in, as a kept profile may have, is replaced
  // rather than appended to.
  user_id.clear();
  user_id.send_keys(options.email);
  driver->find_element(By::id("ius-password")).send_keys(options.password);
  driver->find_element(By::id("ius-sign-in-submit-btn")).submit();

  pass_through_sign_in_pages(*driver, options);

  if (options.wait_for_sync) {
    wait_for_sync(*driver, options);
  } else {
    // Without the sync wait, the transaction element is still looked up, so the login fails with
    // the driver's error if the page never shows it.
    driver->find_element(By::id("transaction"));
  }
  return driver;
}

void Mint::pass_through_sign_in_pages(WebDriver& driver, const LoginOptions& options) {
  const std::string overview = endpoints_.mint_root_url + "/overview.event";
  const auto started = std::chrono::steady_clock::now();
  bool mfa_given_up = false;
  // Each pass tries the skip button and the MFA form under the short pass wait, then restores the
  // normal implicit wait.
  while (!driver.current_url().starts_with(overview)) {
    // The deadline applies only when overview_timeout is set; without it, this loop sets no time
    // limit of its own.
    if (timings_.overview_timeout &&
        std::chrono::steady_clock::now() - started > *timings_.overview_timeout) {
      throw TimeoutError("timeout", "The login did not reach Mint's overview page in time");
    }
    driver.implicitly_wait(timings_.pass_implicit_wait);
    sleep_unless_stopped(timings_.pause);
    try {
      if (auto skip = find_if_present(driver, By::id("ius-verified-user-update-btn-skip")))
        skip->click();
    } catch (const StaleElementReferenceError&) {
    } catch (const ElementNotInteractableError&) {
    }
    driver.implicitly_wait(timings_.pass_implicit_wait);
    // After one failed MFA attempt, later passes stop trying MFA and only wait, leaving the person
    // to finish it in the browser.
    if (!mfa_given_up && !handle_mfa(driver, options)) {
      mfa_given_up = true;
      warn_once(kMfaGiveUpWarning);
    }
    driver.implicitly_wait(timings_.implicit_wait);
  }
}

// False when the MFA steps failed; true when they went through or no MFA was asked for.
bool Mint::handle_mfa(WebDriver& driver, const LoginOptions& options) {
  try {
    // A page without the MFA form counts as success, so passes without MFA never give up.
    if (!find_if_present(driver, By::id("ius-mfa-options-form"))) return true;
    driver.find_element(By::id("ius-mfa-option-" + options.mfa_method)).click();
    driver.find_element(By::id("ius-mfa-options-submit-btn")).click();
    // Without a callback, the method has already been chosen and the code requested, but it cannot
    // be typed, so this reports failure.
    if (!options.mfa_input_callback) return false;
    const std::string code = options.mfa_input_callback(kMfaPrompt);
    driver.find_element(By::id("ius-mfa-confirm-code")).send_keys(code);
    driver.find_element(By::id("ius-mfa-otp-submit-btn")).click();
    return true;
  } catch (const InvalidSessionIdError&) {
    throw;  // the browser is gone: nothing the person can finish by hand
  } catch (const NoSuchWindowError&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
}

void Mint::wait_for_sync(WebDriver& driver, const LoginOptions& options) {
  try {
    // There are two waits: first for the summary message to become visible, then for its text to
    // report the refresh complete. Either one timing out only warns, and the login continues.
    WebElement message =
        wait_until(visibility_of_element_located(driver, By::css_selector(".SummaryView .message")),
                   timings_.sync_message_timeout, "the sync message");
    wait_until(
        [&message] {
          return message.get_attribute("innerHTML").value_or("").find("Account refresh complete") !=
                 std::string::npos;
        },
        options.sync_timeout, "the end of the account refresh");
  } catch (const TimeoutError&) {
    warn_once(kSyncIncompleteWarning);
  } catch (const StaleElementReferenceError&) {
    warn_once(kSyncIncompleteWarning);
  }
}

std::string Mint::get_token() {
  if (!driver_) throw std::logic_error("The Mint session has no browser");
  // When the attribute has no value, the empty string fails to parse and leads to the
  // MintException.
  const auto value = driver_->find_element(By::name("javascript-user")).get_attribute("value");
  // Neither the text nor the parser's message may reach an error: they hold the token.
  const json user = json::parse(value.value_or(""), nullptr, false);
  if (user.is_discarded() || !user.is_object() || !user.contains("token") ||
      !user["token"].is_string()) {
    throw MintException("Mint's overview page holds no readable session token");
  }
  return user["token"].get<std::string>();
}

std::string Mint::get_request_id_str() {
  // The increment happens after reading, so the first id is "42" and the next "43"; a session
  // never reuses an id, even across close and a new login.
  return std::to_string(request_id_++);
}

std::string Mint::get_rnd() {
  static thread_local std::mt19937 generator{std::random_device{}()};
  // The random part ranges from 0 to 998, and format_rnd pads it to three digits, so 5 becomes
  // "005".
  std::uniform_int_distribution<int> random_part(0, 998);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return format_rnd(seconds.count(), random_part(generator));
}

HttpResponse Mint::send(const std::string& method, const std::string& url,
                        const RequestOptions& options) {
  // Every request goes through the browser's driver, so none can be sent after close.
  if (!driver_) throw std::logic_error("The Mint session is closed; no request can be sent");
  HttpRequest request;
  request.method = method;
  request.url = url;
  request.query = options.params;
  request.form = options.data;
  request.headers = options.headers;
  request.follow_redirects = options.allow_redirects;  // never for a POST (see HttpRequest)
  return driver_->request(std::move(request));
}

HttpResponse Mint::get(const std::string& url, const RequestOptions& options) {
  return send("GET", url, options);
}

HttpResponse Mint::post(const std::string& url, const RequestOptions& options) {
  return send("POST", url, options);
}

HttpResponse Mint::request_and_check(const std::string& url, const std::string& method,
                                     const std::optional<std::string>& expected_content_type,
                                     const RequestOptions& options) {
  HttpResponse response = send(method, url, options);
  // Error messages drop the query because it can hold the token.
  const std::string shown_url = url_without_query(url);
  if (response.status != 200) {
    throw MintException(
        fmt::format("Error requesting '{}', status = {}", shown_url, response.status));
  }
  if (expected_content_type) {
    const std::string content_type = response.header("content-type");
    // match_continuous anchors the pattern at the start only, so "application/json; charset=utf-8"
    // matches "text/json|application/json". The pattern is compiled on every call.
    if (!std::regex_search(content_type, std::regex(*expected_content_type),
                           std::regex_constants::match_continuous)) {
      throw MintException(
          fmt::format("Error requesting '{}', content type '{}' does not match '{}'", shown_url,
                      content_type, *expected_content_type));
    }
  }
  return response;
}

std::string Mint::service_controller_url() const {
  return url_with_query(endpoints_.mint_root_url + "/bundledServiceController.xevent",
                        {{"legacy", "false"}, {"token", token_}});
}

HttpResponse Mint::post_service_request(const ordered_json& request) {
  RequestOptions options;
  options.headers = kJsonHeader;
  // The request goes as a form field "input" holding a one-element JSON array written by
  // service_json_text.
  options.data = {{"input", service_json_text(ordered_json::array({request}))}};
  return post(service_controller_url(), options);
}

void Mint::set_user_property(const std::string& name, const std::string& value) {
  const std::string id = get_request_id_str();
  ordered_json request;
  request["args"]["propertyName"] = name;
  request["args"]["propertyValue"] = value;
  request["service"] = "MintUserService";
  request["task"] = "setUserProperty";
  // The same id is searched for in the response body to tie the answer to this request.
  request["id"] = id;
  const HttpResponse response = post_service_request(request);
  if (response.status != 200)
    throw MintException(fmt::format("Received HTTP error {}", response.status));
  // This is a plain substring search: the id's digits appearing anywhere in the body pass the
  // check.
  if (response.body.find(id) == std::string::npos) {
    throw MintException("Could not parse response to set_user_property");
  }
}

CategoriesById Mint::get_categories() {
  const std::string id = get_request_id_str();
  ordered_json request;
  request["args"]["excludedCategories"] = ordered_json::array();
  request["args"]["sortByPrecedence"] = false;
  request["args"]["categoryTypeFilter"] = "FREE";
  request["id"] = id;
  request["service"] = "MintCategoryService";
  request["task"] = "getCategoryTreeDto2";
  const HttpResponse response = post_service_request(request);
  // The message carries the whole response body.
  if (response.body.find(id) == std::string::npos) {
    throw MintException("Could not parse category data: \"" + response.body + "\"");
  }
  // Unlike the other parses in this file, this one throws on invalid JSON, and each at() throws
  // when its level of the path is missing.
  const json body = json::parse(response.body);
  CategoriesById categories;
  for (const json& category : body.at("response").at(id).at("response").at("allCategories")) {
    // A repeated id keeps its first position in the ordered map but takes the later object.
    categories[category.at("id").get<long long>()] = category;
  }
  return categories;
}

std::vector<json> Mint::get_transactions_json(bool skip_duplicates,
                                              const std::optional<std::string>& start_date) {
  // The duplicate preference is set on the account before any page is read.
  set_user_property("hide_duplicates", skip_duplicates ? "T" : "F");
  std::optional<std::chrono::local_days> start;
  if (start_date) {
    // An unreadable start date is ignored, so every page is read instead of the call failing.
    if (const auto date = parse_month_day_year(*start_date)) start = std::chrono::local_days(*date);
  }

  std::vector<json> transactions;
  long long offset = 0;
  while (true) {
    RequestOptions options;
    options.headers = kJsonHeader;
    options.params = {
        {"queryNew", ""},   {"offset", std::to_string(offset)},  {"comparableType", "8"},
        {"rnd", get_rnd()}, {"task", "transactions,txnfilters"}, {"filterType", "cash"}};
    const HttpResponse response =
        request_and_check(endpoints_.mint_root_url + "/getJsonData.xevent", "GET",
                          "text/json|application/json", options);
    const json page = transactions_page(response, offset);
    if (page.empty()) break;
    // Only the last transaction of each page is compared. If it is on or after the start, the
    // whole page is kept and paging continues; otherwise the page is filtered entry by entry and
    // paging stops.
    if (start && json_date_to_datetime(page.back().at("odate").get<std::string>()) < *start) {
      // Pages run from newest to oldest: this is the last page that matters.
      for (const json& transaction : page) {
        if (json_date_to_datetime(transaction.at("odate").get<std::string>()) >= *start) {
          transactions.push_back(transaction);
        }
      }
      break;
    }
    transactions.insert(transactions.end(), page.begin(), page.end());
    // The offset advances by the page's length, so a page of 100 moves the offset from 0 to 100.
    offset += static_cast<long long>(page.size());
  }
  return transactions;
}

void Mint::close() {
  if (!driver_) return;
  // Forgotten first: whatever the logout does, the browser is quit and not used again.
  const std::unique_ptr<WebDriver> driver = std::move(driver_);
  token_.clear();
  try {
    // The 1-second implicit wait bounds the search for the logout link.
    driver->implicitly_wait(1s);
    driver->find_element(By::id("link-logout")).click();
  } catch (const NoSuchElementError&) {
    // Not on a page with the logout link: the browser is still quit.
  }
  // Any error from the logout other than a missing link propagates past this quit, while the local
  // pointer still destroys the driver.
  driver->quit();
}

}  // namespace vaskel
