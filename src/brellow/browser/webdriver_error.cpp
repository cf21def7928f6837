/*
 * Builds the protocol's error exceptions: the constructor keeps the code beside the message, and
 * throw_webdriver_error picks the subclass that belongs to a code.
 */
#include "brellow/browser/webdriver_error.h"

namespace vaskel {

WebDriverError::WebDriverError(std::string code, const std::string& message)
    : std::runtime_error(message), code_(std::move(code)) {}

void throw_webdriver_error(const std::string& code, const std::string& message) {
  // The driver's messages often begin with their code already.
  const std::string text = message.starts_with(code + ":") ? message : code + ": " + message;
  // Codes are compared exactly; any code not listed falls through to the base type.
  if (code == "no such element") throw NoSuchElementError(code, text);
  if (code == "stale element reference") throw StaleElementReferenceError(code, text);
  if (code == "element not interactable") throw ElementNotInteractableError(code, text);
  if (code == "element click intercepted") throw ElementClickInterceptedError(code, text);
  if (code == "invalid selector") throw InvalidSelectorError(code, text);
  if (code == "invalid argument") throw InvalidArgumentError(code, text);
  if (code == "invalid session id") throw InvalidSessionIdError(code, text);
  if (code == "no such window") throw NoSuchWindowError(code, text);
  if (code == "javascript error") throw JavascriptError(code, text);
  if (code == "session not created") throw SessionNotCreatedError(code, text);
  if (code == "timeout" || code == "script timeout") throw TimeoutError(code, text);
  throw WebDriverError(code, text);
}

}  // namespace vaskel
