#pragma once

// How long a sign-in in the browser waits: for elements, between steps, and for the person
// to finish signing in.

#include <chrono>
#include <optional>

namespace vaskel {

struct LoginTimings {
  std::chrono::milliseconds implicit_wait{std::chrono::seconds(20)};
  std::chrono::milliseconds pass_implicit_wait{std::chrono::seconds(1)};  // inside the sign-in loop
  std::chrono::milliseconds pause{std::chrono::seconds(1)};
  std::chrono::milliseconds sync_message_timeout{std::chrono::seconds(30)};
  // The sign-in loop waits for the person for ever unless this is set.
  std::optional<std::chrono::milliseconds> overview_timeout;
};

// The timings a login starts with when none are given: the defaults above, unless a test
// build of a whole program has set shorter ones for the process.
LoginTimings default_login_timings();
void set_default_login_timings(const LoginTimings& timings);

}  // namespace vaskel
