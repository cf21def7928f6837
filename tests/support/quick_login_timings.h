#pragma once

// The sign-in's waits scaled down to a fake service that answers at once, for tests and for
// the console program the tests build against fake services.

#include <chrono>

#include "brellow/ledgers/mint/mint_session.h"

namespace brellow::test_support {

inline vaskel::LoginTimings quick_login_timings() {
  using namespace std::chrono_literals;
  vaskel::LoginTimings timings;
  timings.implicit_wait = 3s;
  timings.pass_implicit_wait = 300ms;
  timings.pause = 200ms;
  return timings;
}

}  // namespace brellow::test_support
