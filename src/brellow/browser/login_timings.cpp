/*
 * Keeps the process-wide default LoginTimings in one function-local SettableDefault that
 * default_login_timings reads and set_default_login_timings replaces.
 */
#include "brellow/browser/login_timings.h"

#include "brellow/platform/settable_default.h"

namespace vaskel {

namespace {

SettableDefault<LoginTimings>& default_timings() {
  static SettableDefault<LoginTimings> timings;
  return timings;
}

}  // namespace

LoginTimings default_login_timings() {
  return default_timings().get();
}

void set_default_login_timings(const LoginTimings& timings) {
  default_timings().set(timings);
}

}  // namespace vaskel
