/*
 * Drives one Chrome browser over the W3C WebDriver HTTP protocol through a chromedriver process
 * that the WebDriver object owns. The constructor posts a new-session request, keeps the session
 * id and browser pid, and stops the driver if that fails. Later commands go through command, which
 * builds the session URL, and then send_command, which sends JSON through the driver client and
 * turns error replies into typed exceptions. WebElement holds only a raw WebDriver pointer and an
 * element id, so its methods send element-scoped commands through that driver, while submit and
 * get_attribute run scripts instead. quit empties the session id, after which is_open is false and
 * every session command fails.
 */
#include "brellow/browser/webdriver.h"

#include <fmt/format.h>

namespace vaskel {
namespace {

using nlohmann::json;

// The JSON key under which the protocol carries an element's id, both in replies to element
// searches and in element references passed as script arguments.
constexpr const char* kElementKey = "element-6066-11e4-a52e-4f735466cecf";

// An empty reply array gives an empty vector; an entry without the element key throws from
// json::at.
std::vector<WebElement> elements_from(WebDriver* driver, const json& values) {
  std::vector<WebElement> elements;
  for (const json& value : values)
    elements.emplace_back(driver, value.at(kElementKey).get<std::string>());
  return elements;
}

// The body of an element search, e.g. strategy "xpath" and value "//a" become
// {"using":"xpath","value":"//a"}.
json locator_body(const By& by) {
  return {{"using", by.strategy}, {"value", by.value}};
}

// The first line of a driver message: the rest is the driver's stack trace.
std::string first_line(const std::string& text) {
  // With no newline, find returns npos and substr keeps the whole text.
  return text.substr(0, text.find('\n'));
}

// Runs in the page with the element as arguments[0]; the throw for an element outside any form
// reaches the caller as a script error through execute_script.
constexpr const char* kSubmitScript = R"(
const element = arguments[0];
const form = element.tagName === 'FORM' ? element : element.form;
if (!form) throw new Error('the element is not in a form');
const isSubmitter = (element.type === 'submit' || element.type === 'image') && element.form === form;
form.requestSubmit(isSubmitter ? element : undefined);
)";

// Returns a string or null only; href and src are read from the property, so a relative address
// comes back resolved, but only when the markup attribute exists.
constexpr const char* kGetAttributeScript = R"(
const element = arguments[0], name = arguments[1];
if ((name === 'href' || name === 'src') && name in element) {
  return element.hasAttribute(name) ? String(element[name]) : null;
}
if (name === 'value' && 'value' in element) return element.value == null ? null : String(element.value);
if ((name === 'checked' || name === 'selected') && name in element) return element[name] ? 'true' : null;
if (element.hasAttribute(name)) return element.getAttribute(name);
const property = element[name];
if (property === null || property === undefined || typeof property === 'object' ||
    typeof property === 'function') return null;
return String(property);
)";

// The name and value are required, and json::at throws without them; the other members fall back,
// so a cookie without a path reads as "/" and the expiry stays empty unless the driver sent one.
Cookie cookie_from(const json& value) {
  Cookie cookie{
      .name = value.at("name").get<std::string>(),
      .value = value.at("value").get<std::string>(),
      .domain = value.value("domain", ""),
      .path = value.value("path", "/"),
      .secure = value.value("secure", false),
      .http_only = value.value("httpOnly", false),
      .expiry = std::nullopt,
  };
  if (value.contains("expiry")) cookie.expiry = value.at("expiry").get<long long>();
  return cookie;
}

// A text member of a JSON object; the fallback when there is none.
std::string text_member(const json& object, const char* name, const std::string& fallback) {
  // A value that is not an object, such as a bare string or null, yields the fallback instead of
  // reaching find.
  if (!object.is_object()) return fallback;
  const auto member = object.find(name);
  return member != object.end() && member->is_string() ? member->get<std::string>() : fallback;
}

// A missing, non-string or empty sessionId all fail here, so an empty id is never stored, and
// is_open treats an empty id as closed.
std::string session_id_from(const json& value) {
  const std::string id = text_member(value, "sessionId", "");
  if (id.empty()) {
    throw_webdriver_error("session not created",
                          "The driver's answer to the session start has no session id");
  }
  return id;
}

std::optional<pid_t> browser_pid_from(const json& value) {
  // value() with a JSON pointer gives null when any step of the path is missing, so an absent or
  // non-integer pid becomes an empty optional rather than an error.
  const json pid = value.value("/capabilities/goog:processID"_json_pointer, json());
  if (!pid.is_number_integer()) return std::nullopt;
  return pid.get<pid_t>();
}

}  // namespace

// --- WebElement ---

json WebElement::reference() const {
  return {{kElementKey, id_}};
}

// E.g. id "e1" and command "/click" give "/element/e1/click", which command puts below the session
// URL.
std::string WebElement::path(std::string_view command) const {
  return fmt::format("/element/{}{}", id_, command);
}

void WebElement::click() {
  driver_->command("POST", path("/click"));
}

void WebElement::submit() {
  // Done by script rather than a driver endpoint so that the browser's own submission runs.
  driver_->execute_script(kSubmitScript, json::array({reference()}));
}

void WebElement::clear() {
  driver_->command("POST", path("/clear"));
}

void WebElement::send_keys(const std::string& text) {
  driver_->command("POST", path("/value"), {{"text", text}});
}

std::optional<std::string> WebElement::get_attribute(const std::string& name) {
  // The script's null becomes an empty optional; any other value is read as a string.
  const json value = driver_->execute_script(kGetAttributeScript, json::array({reference(), name}));
  if (value.is_null()) return std::nullopt;
  return value.get<std::string>();
}

bool WebElement::is_displayed() {
  return driver_->command("GET", path("/displayed")).get<bool>();
}

bool WebElement::is_selected() {
  return driver_->command("GET", path("/selected")).get<bool>();
}

std::string WebElement::text() {
  return driver_->command("GET", path("/text")).get<std::string>();
}

std::string WebElement::tag_name() {
  return driver_->command("GET", path("/name")).get<std::string>();
}

WebElement WebElement::find_element(const By& by) {
  const json value = driver_->command("POST", path("/element"), locator_body(by));
  // The search runs only below this element, through its own /element path.
  return WebElement(driver_, value.at(kElementKey).get<std::string>());
}

std::vector<WebElement> WebElement::find_elements(const By& by) {
  return elements_from(driver_, driver_->command("POST", path("/elements"), locator_body(by)));
}

void select_by_value(WebElement select, const std::string& value) {
  // When several options carry the value, the first match is chosen.
  auto options =
      select.find_elements(By::css_selector("option[value=" + css_string_literal(value) + "]"));
  if (options.empty()) {
    throw NoSuchElementError("no such element",
                             fmt::format("Cannot locate option with value: {}", value));
  }
  // In a multiple select a click toggles the option, so an option that is already selected is left
  // alone.
  if (!options.front().is_selected()) options.front().click();
}

// --- WebDriver ---

WebDriver::WebDriver(std::unique_ptr<ChromeDriverProcess> driver,
                     const ChromeSessionOptions& options)
    : driver_(std::move(driver)) {
  json chrome_options = {{"args", json::array()}};
  for (const std::string& argument : options.arguments) {
    // E.g. {"headless", "--window-size=800,600"} become ["--headless", "--window-size=800,600"];
    // "args" is present even when empty.
    chrome_options["args"].push_back(argument.starts_with("--") ? argument : "--" + argument);
  }
  if (options.binary) chrome_options["binary"] = *options.binary;
  if (!options.preferences.empty()) chrome_options["prefs"] = options.preferences;
  const json body = {
      {"capabilities",
       {{"alwaysMatch", {{"browserName", "chrome"}, {"goog:chromeOptions", chrome_options}}}}}};
  // send_command is used directly because command refuses to run while no session id is stored.
  try {
    const json value = send_command("POST", driver_->url() + "/session", body);
    session_id_ = session_id_from(value);
    browser_pid_ = browser_pid_from(value);
  } catch (...) {
    // A throwing constructor runs no destructor, so the owned driver process is stopped here.
    driver_->stop();
    throw;
  }
}

WebDriver::~WebDriver() {
  // Destructors must not throw, so any error from quit is swallowed.
  try {
    quit();
  } catch (...) {
    // quit has stopped the driver process whatever the browser answered.
  }
}

json WebDriver::send_command(const std::string& method, const std::string& url, const json& body) {
  HttpRequest request;
  request.method = method;
  request.url = url;
  // A command may rightly wait long for its answer: a page load (the driver gives up after
  // 300 s), an implicit wait. The driver's own limits end those first.
  request.limits.low_speed_time = std::chrono::seconds(330);
  // Only POST carries a body and a content type; for GET and DELETE the body argument is ignored.
  if (method == "POST") {
    request.body = body.dump();
    request.headers = {{"Content-Type", "application/json; charset=utf-8"}};
  }
  const HttpResponse response = driver_client_.send(request);
  // With false as the third argument, parse returns a discarded value instead of throwing on bad
  // JSON; the next check tests for that.
  const json reply = json::parse(response.body, nullptr, false);
  // Without a "value" there is no error code to classify, so this becomes a generic "unknown
  // error", naming the URL without its query.
  if (reply.is_discarded() || !reply.is_object() || !reply.contains("value")) {
    throw WebDriverError("unknown error",
                         fmt::format("The driver answered {} with status {} and no value",
                                     url_without_query(url), response.status));
  }
  const json& value = reply.at("value");
  // E.g. status 404 with value {"error":"no such element","message":"no such element:
  // ...\nStacktrace..."} throws NoSuchElementError with only the first line of the message.
  if (response.status != 200 || (value.is_object() && value.contains("error"))) {
    const std::string unexplained = fmt::format("The driver answered {} with status {}",
                                                url_without_query(url), response.status);
    throw_webdriver_error(text_member(value, "error", "unknown error"),
                          first_line(text_member(value, "message", unexplained)));
  }
  return value;
}

json WebDriver::command(const std::string& method, const std::string& path, const json& body) {
  // After quit the id is empty, so session commands fail here without contacting the driver.
  if (!is_open())
    throw InvalidSessionIdError("invalid session id", "The browser session has ended");
  // E.g. driver URL U, session id "s1" and path "/url" give "U/session/s1/url".
  return send_command(method, fmt::format("{}/session/{}{}", driver_->url(), session_id_, path),
                      body);
}

void WebDriver::get(const std::string& url) {
  command("POST", "/url", {{"url", url}});
}

std::string WebDriver::current_url() {
  return command("GET", "/url").get<std::string>();
}

void WebDriver::implicitly_wait(std::chrono::milliseconds timeout) {
  // The driver takes the implicit wait as a count of milliseconds.
  command("POST", "/timeouts", {{"implicit", timeout.count()}});
}

WebElement WebDriver::find_element(const By& by) {
  const json value = command("POST", "/element", locator_body(by));
  return WebElement(this, value.at(kElementKey).get<std::string>());
}

std::vector<WebElement> WebDriver::find_elements(const By& by) {
  return elements_from(this, command("POST", "/elements", locator_body(by)));
}

json WebDriver::execute_script(const std::string& script, const json& arguments) {
  return command("POST", "/execute/sync", {{"script", script}, {"args", arguments}});
}

std::vector<Cookie> WebDriver::get_cookies() {
  std::vector<Cookie> cookies;
  // Each entry of the returned array goes through cookie_from.
  for (const json& value : command("GET", "/cookie")) cookies.push_back(cookie_from(value));
  return cookies;
}

std::string WebDriver::user_agent() {
  // Asked of the page once, then cached for the life of this object.
  if (!user_agent_) user_agent_ = execute_script("return navigator.userAgent;").get<std::string>();
  return *user_agent_;
}

HttpResponse WebDriver::request(HttpRequest request) {
  // Read on every call, so cookies the page set since the last request are carried.
  request.cookies = get_cookies();
  request.user_agent = user_agent();
  return web_client_.send(request);
}

// session_id_ is left unchanged, so is_open stays true even when this was the last window.
void WebDriver::close() {
  command("DELETE", "/window");
}

void WebDriver::quit() {
  if (!is_open()) return;
  const std::string session_url = fmt::format("{}/session/{}", driver_->url(), session_id_);
  // Emptied before the request, so after a failed DELETE the object still counts as closed and a
  // later quit returns early.
  session_id_.clear();
  try {
    send_command("DELETE", session_url, json::object());
  } catch (...) {
    // The driver process is stopped on both paths: here before rethrowing, and below on success.
    driver_->stop();
    throw;
  }
  driver_->stop();
}

}  // namespace vaskel
