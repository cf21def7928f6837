// brellow-cli as built for tests: the same program, with the service addresses taken from
// BRELLOW_TEST_ENDPOINTS (a JSON object of Endpoints members) so that it talks to fake
// services on 127.0.0.1. The program users run never reads that variable.

#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "brellow_cli.h"
#include "vaskel/chrome.h"
#include "vaskel/endpoints.h"

namespace {

vaskel::Endpoints endpoints_from(const nlohmann::json& members) {
  vaskel::Endpoints endpoints = vaskel::default_endpoints();
  endpoints.mint_root_url = members.at("mint_root_url");
  endpoints.mint_home_url = members.at("mint_home_url");
  endpoints.amazon_root_url = members.at("amazon_root_url");
  endpoints.amazon_website_name = members.at("amazon_website_name");
  endpoints.chrome_driver_base_url = members.at("chrome_driver_base_url");
  endpoints.ynab_api_url = members.value("ynab_api_url", endpoints.ynab_api_url);
  return endpoints;
}

}  // namespace

int main(int argc, char** argv) {
  const char* text = std::getenv("BRELLOW_TEST_ENDPOINTS");
  if (text == nullptr) {
    std::cerr << "BRELLOW_TEST_ENDPOINTS is not set\n";
    return 70;
  }
  vaskel::set_endpoints(endpoints_from(nlohmann::json::parse(text)));
  // The same switches the in-process browser tests add: no outside network in tests.
  vaskel::set_additional_chrome_arguments({"disable-quic", "no-first-run",
                                           "disable-background-networking",
                                           "disable-component-update", "disable-sync"});
  return brellow::run_brellow_cli(argc, argv);
}
