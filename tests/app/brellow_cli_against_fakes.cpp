// brellow-cli as built for tests: the same program, with the service addresses taken from
// BRELLOW_TEST_ENDPOINTS (a JSON object of Endpoints members) so that it talks to fake
// services on 127.0.0.1, with the short waits of a test (these services answer at once)
// when the object has "short_waits", a shorter low-speed limit when it gives
// "http_low_speed_time_s", and a time limit on the person's sign-in with
// "sign_in_time_limit_s". The program users run never reads that variable.

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "brellow/sources/amazon/order_history.h"
#include "brellow/session/process_start.h"
#include "brellow_cli.h"
#include "support/quick_login_timings.h"
#include "brellow/browser/chrome.h"
#include "brellow/platform/ending_signals.h"
#include "brellow/platform/endpoints.h"
#include "brellow/platform/http_client.h"
#include "brellow/ledgers/mint/mint_session.h"

namespace {

vaskel::Endpoints endpoints_from(const nlohmann::json& members) {
  vaskel::Endpoints endpoints = vaskel::default_endpoints();
  endpoints.mint_root_url = members.at("mint_root_url");
  endpoints.mint_home_url = members.at("mint_home_url");
  endpoints.amazon_root_url = members.at("amazon_root_url");
  endpoints.amazon_website_name = members.at("amazon_website_name");
  endpoints.chrome_driver_base_url = members.at("chrome_driver_base_url");
  endpoints.ynab_api_url = members.value("ynab_api_url", endpoints.ynab_api_url);
  endpoints.monarch_app_url = members.value("monarch_app_url", endpoints.monarch_app_url);
  endpoints.monarch_api_url = members.value("monarch_api_url", endpoints.monarch_api_url);
  return endpoints;
}

}  // namespace

int main(int argc, char** argv) {
  brellow::protect_process();
  brellow::end_console_program_on_signals();
  const char* text = std::getenv("BRELLOW_TEST_ENDPOINTS");
  if (text == nullptr) {
    std::cerr << "BRELLOW_TEST_ENDPOINTS is not set\n";
    return 70;
  }
  const nlohmann::json members = nlohmann::json::parse(text);
  vaskel::set_endpoints(endpoints_from(members));
  if (members.value("short_waits", false)) {
    using namespace std::chrono_literals;
    vaskel::set_default_login_timings(brellow::test_support::quick_login_timings());
    brellow::set_default_order_history_timings(
        {.implicit_wait = 500ms, .login_timeout = 60s, .report_timeout = 30s});
  }
  if (members.contains("sign_in_time_limit_s")) {
    vaskel::LoginTimings timings = vaskel::default_login_timings();
    timings.overview_timeout = std::chrono::seconds(members.at("sign_in_time_limit_s").get<int>());
    vaskel::set_default_login_timings(timings);
  }
  if (members.contains("http_low_speed_time_s")) {
    vaskel::HttpLimits limits = vaskel::default_http_limits();
    limits.low_speed_time = std::chrono::seconds(members.at("http_low_speed_time_s").get<int>());
    vaskel::set_default_http_limits(limits);
  }
  // The same switches the in-process browser tests add: no outside network in tests.
  vaskel::set_additional_chrome_arguments({"disable-quic", "no-first-run",
                                           "disable-background-networking",
                                           "disable-component-update", "disable-sync"});
  const int status = brellow::run_brellow_cli(argc, argv);
  vaskel::hold_while_ending_after_signal();
  return status;
}
