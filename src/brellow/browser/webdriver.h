#pragma once

// A small W3C WebDriver client for Chrome: one browser session driven through a
// chromedriver process that the session owns, and HTTP requests that carry the browser's
// cookies and user agent.

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "brellow/browser/chromedriver_process.h"
#include "brellow/platform/http_client.h"
#include "brellow/browser/locator.h"
#include "brellow/browser/webdriver_error.h"

namespace vaskel {

class WebDriver;

class WebElement {
 public:
  WebElement(WebDriver* driver, std::string id) : driver_(driver), id_(std::move(id)) {}

  void click();
  // Submits the element's form (or the element itself when it is a form) as the browser
  // does: submit handlers and validation run, and a submit button is the submitter.
  void submit();
  void clear();
  void send_keys(const std::string& text);
  // The way automation users expect: "href" and "src" as the absolute address they
  // resolve to, "value", "checked" and "selected" as their current state, a markup
  // attribute as written, and otherwise the DOM property of that name (such as
  // "innerHTML"); no value when there is neither.
  std::optional<std::string> get_attribute(const std::string& name);
  bool is_displayed();
  bool is_selected();
  std::string text();
  std::string tag_name();
  WebElement find_element(const By& by);
  std::vector<WebElement> find_elements(const By& by);

  const std::string& id() const { return id_; }
  nlohmann::json reference() const;

 private:
  std::string path(std::string_view command) const;

  WebDriver* driver_;
  std::string id_;
};

struct ChromeSessionOptions {
  std::vector<std::string> arguments;  // Chrome command-line switches, with or without "--"
  std::optional<std::string> binary;   // the browser to start; the driver's choice if absent
  nlohmann::json preferences = nlohmann::json::object();  // the profile's preferences
};

class WebDriver {
 public:
  // Starts a browser through a driver process and owns both; if the browser does not
  // start, the driver is stopped before the error leaves.
  WebDriver(std::unique_ptr<ChromeDriverProcess> driver, const ChromeSessionOptions& options);
  ~WebDriver();
  WebDriver(const WebDriver&) = delete;
  WebDriver& operator=(const WebDriver&) = delete;

  void get(const std::string& url);
  std::string current_url();
  // The time each element search waits for its element (the session's implicit wait).
  void implicitly_wait(std::chrono::milliseconds timeout);
  WebElement find_element(const By& by);
  std::vector<WebElement> find_elements(const By& by);
  nlohmann::json execute_script(const std::string& script,
                                const nlohmann::json& arguments = nlohmann::json::array());
  std::vector<Cookie> get_cookies();
  std::string user_agent();

  // Sends a request outside the browser that carries the browser's cookies (those that
  // match the request's host, path and scheme) and its user agent.
  HttpResponse request(HttpRequest request);

  // Closes the current window.
  void close();
  // Ends the browser session and the driver process; does nothing the second time.
  void quit();
  bool is_open() const { return !session_id_.empty(); }

  pid_t driver_pid() const { return driver_ ? driver_->pid() : -1; }
  // The browser's main process, as the driver reports it.
  std::optional<pid_t> browser_pid() const { return browser_pid_; }

  // One protocol command: method, path below the session ("/url"), body. Returns "value".
  nlohmann::json command(const std::string& method, const std::string& path,
                         const nlohmann::json& body = nlohmann::json::object());

 private:
  nlohmann::json send_command(const std::string& method, const std::string& url,
                              const nlohmann::json& body);

  std::unique_ptr<ChromeDriverProcess> driver_;
  HttpClient driver_client_;
  HttpClient web_client_;
  std::string session_id_;
  std::optional<pid_t> browser_pid_;
  std::optional<std::string> user_agent_;
};

// Chooses the option of a select element with this value; an error when there is none.
void select_by_value(WebElement select, const std::string& value);

}  // namespace vaskel
