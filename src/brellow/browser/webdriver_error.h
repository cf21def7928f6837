#pragma once

// Errors of the W3C WebDriver protocol, one type per error code that callers tell apart.

#include <stdexcept>
#include <string>

namespace vaskel {

class WebDriverError : public std::runtime_error {
 public:
  WebDriverError(std::string code, const std::string& message);
  // The protocol's error code, such as "no such element".
  const std::string& code() const { return code_; }

 private:
  std::string code_;
};

#define VASKEL_WEBDRIVER_ERROR(Name)      \
  class Name : public WebDriverError {    \
   public:                                \
    using WebDriverError::WebDriverError; \
  }

VASKEL_WEBDRIVER_ERROR(NoSuchElementError);
VASKEL_WEBDRIVER_ERROR(StaleElementReferenceError);
VASKEL_WEBDRIVER_ERROR(ElementNotInteractableError);
VASKEL_WEBDRIVER_ERROR(ElementClickInterceptedError);
VASKEL_WEBDRIVER_ERROR(InvalidSelectorError);
VASKEL_WEBDRIVER_ERROR(InvalidArgumentError);
VASKEL_WEBDRIVER_ERROR(InvalidSessionIdError);
VASKEL_WEBDRIVER_ERROR(NoSuchWindowError);
VASKEL_WEBDRIVER_ERROR(JavascriptError);
VASKEL_WEBDRIVER_ERROR(SessionNotCreatedError);
// A command, a page load or an explicit wait ran out of time.
VASKEL_WEBDRIVER_ERROR(TimeoutError);
// The driver executable could not be started or did not become ready.
VASKEL_WEBDRIVER_ERROR(DriverStartError);

#undef VASKEL_WEBDRIVER_ERROR

// Throws the error type that belongs to a protocol error code (WebDriverError for codes
// without a type of their own).
[[noreturn]] void throw_webdriver_error(const std::string& code, const std::string& message);

}  // namespace vaskel
