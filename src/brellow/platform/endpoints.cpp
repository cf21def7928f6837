/*
 * Keeps one Endpoints value in force for the whole process. It is built from the build settings on
 * first use. set_endpoints replaces it and current_endpoints copies it out, both under the same
 * mutex, so a reader never sees a value half replaced.
 */
#include "brellow/platform/endpoints.h"

#include <mutex>

#include "brellow/build_settings.h"

namespace vaskel {
namespace {

namespace settings = brellow::build_settings;

std::mutex endpoints_mutex;

Endpoints& endpoints_in_force() {
  // Built on the first call, which is the only time default_endpoints runs for it.
  static Endpoints endpoints = default_endpoints();
  return endpoints;
}

void add_digest(std::map<std::string, std::string>& digests, const char* suffix,
                const char* digest) {
  // An empty setting adds no entry, so that archive suffix has no digest a download could match.
  if (*digest != '\0') digests.emplace(suffix, digest);
}

}  // namespace

Endpoints default_endpoints() {
  Endpoints endpoints{
      .mint_root_url = settings::kMintRootUrl,
      .mint_home_url = settings::kMintHomeUrl,
      .amazon_root_url = settings::kAmazonRootUrl,
      .amazon_website_name = settings::kAmazonWebsiteName,
      .ynab_api_url = settings::kYnabApiUrl,
      .chrome_driver_base_url = settings::kChromeDriverBaseUrl,
      .chrome_driver_version = settings::kChromeDriverVersion,
      .chrome_driver_archive_sha256 = {},
      .monarch_app_url = settings::kMonarchAppUrl,
      .monarch_api_url = settings::kMonarchApiUrl,
  };
  add_digest(endpoints.chrome_driver_archive_sha256, "linux64",
             settings::kChromeDriverSha256Linux64);
  add_digest(endpoints.chrome_driver_archive_sha256, "mac64", settings::kChromeDriverSha256Mac64);
  add_digest(endpoints.chrome_driver_archive_sha256, "win32", settings::kChromeDriverSha256Win32);
  return endpoints;
}

Endpoints current_endpoints() {
  const std::lock_guard lock(endpoints_mutex);
  return endpoints_in_force();
}

void set_endpoints(Endpoints endpoints) {
  const std::lock_guard lock(endpoints_mutex);
  endpoints_in_force() = std::move(endpoints);
}

}  // namespace vaskel
