#pragma once

// Addresses of the outside services the session talks to, and the digests a downloaded
// driver archive must have. Defaults come from the build settings; a caller (tests above
// all) may replace them before starting a session.

#include <map>
#include <string>

namespace vaskel {

struct Endpoints {
  std::string mint_root_url;        // origin: every finance-service request is formed from it
  std::string mint_home_url;        // public home page, where the login starts
  std::string amazon_root_url;      // origin of the storefront the reports are fetched from
  std::string amazon_website_name;  // the storefront's name in messages
  std::string ynab_api_url;         // base of YNAB's API: ".../v1", without a closing slash
  std::string chrome_driver_base_url;
  std::string chrome_driver_version;
  // Archive suffix ("linux64", "mac64", "win32") to expected SHA-256, lower-case hex.
  // A suffix without an entry (or with an empty one) trusts no download.
  std::map<std::string, std::string> chrome_driver_archive_sha256;
  std::string monarch_app_url;  // origin of Monarch's web app, where the person signs in
  std::string monarch_api_url;  // origin of Monarch's API; GraphQL is below it at /graphql
};

Endpoints default_endpoints();

// The endpoints in force; a copy, so a later replacement does not change a running session.
Endpoints current_endpoints();
void set_endpoints(Endpoints endpoints);

}  // namespace vaskel
