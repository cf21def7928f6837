#pragma once

// Explicit waits: a condition is tried at once and then every poll interval until it
// gives a result or the time runs out. A missing element counts as "not yet".

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <string_view>
#include <thread>
#include <type_traits>

#include "brellow/platform/cancellation.h"
#include "brellow/browser/webdriver.h"

namespace vaskel {

inline constexpr std::chrono::milliseconds kWaitPollInterval{500};

namespace detail {
template <class T>
struct WaitResult {
  using type = T;
  static std::optional<T> from(std::optional<T> value) { return value; }
};
template <>
struct WaitResult<bool> {
  using type = bool;
  static std::optional<bool> from(bool value) { return value ? std::optional(true) : std::nullopt; }
};
template <class T>
struct WaitResult<std::optional<T>> : WaitResult<T> {};
}  // namespace detail

// The condition returns bool or std::optional<T>; wait_until returns true or the T.
// Throws TimeoutError naming what was awaited when the time runs out, and CancelledError
// when the thread's stop flag is set (see cancellation.h).
template <class Condition>
auto wait_until(Condition condition, std::chrono::milliseconds timeout, std::string_view what,
                std::chrono::milliseconds poll = kWaitPollInterval) {
  using Result = detail::WaitResult<std::invoke_result_t<Condition>>;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    try {
      if (auto value = Result::from(condition())) return *value;
    } catch (const NoSuchElementError&) {
    }
    if (std::chrono::steady_clock::now() + poll > deadline) break;
    sleep_unless_stopped(poll);
  }
  throw TimeoutError("timeout", fmt::format("Timed out after {} s waiting for {}",
                                            timeout.count() / 1000.0, what));
}

// Conditions for wait_until.
inline auto presence_of_element_located(WebDriver& driver, By by) {
  return [&driver, by = std::move(by)]() -> std::optional<WebElement> {
    return driver.find_element(by);
  };
}

inline auto visibility_of_element_located(WebDriver& driver, By by) {
  return [&driver, by = std::move(by)]() -> std::optional<WebElement> {
    WebElement element = driver.find_element(by);
    if (!element.is_displayed()) return std::nullopt;
    return element;
  };
}

}  // namespace vaskel
