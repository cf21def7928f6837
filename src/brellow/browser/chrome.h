#pragma once

// Obtaining the chromedriver executable and starting Chrome through it.

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "brellow/platform/endpoints.h"
#include "brellow/browser/webdriver.h"

namespace vaskel {

// The driver executable could not be found, downloaded or trusted.
class DriverAcquisitionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "chromedriver", with ".exe" on Windows.
std::string chrome_driver_executable_name();
// The archive suffix of this platform ("linux64", "mac64", "win32").
std::string chrome_zip_type();
std::string chrome_driver_archive_url(const Endpoints& endpoints, std::string_view zip_type);

// Lower-case hexadecimal SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);

// The driver executable: the one in the directory if there is one; else one on the PATH
// (a distribution's package, which matches the installed browser); else the archive for
// this platform, downloaded, checked against its expected digest and extracted into the
// directory with mode 755. A download whose digest is unknown or different is neither
// extracted nor run.
std::filesystem::path acquire_chrome_driver(const std::filesystem::path& directory,
                                            const Endpoints& endpoints = current_endpoints(),
                                            std::string_view zip_type = chrome_zip_type());

// The session path that asks for a fresh profile removed at the end of the run.
inline constexpr const char* kTemporaryProfile = "None";

// True when the session path asks for a temporary profile: none given, or "None".
bool is_temporary_profile(const std::optional<std::filesystem::path>& session_path);

// Whether Chromium must run without its sandbox: as root (where it refuses the sandbox),
// or when BRELLOW_CHROME_NO_SANDBOX is "1".
bool needs_no_sandbox();

// The program's Chrome switches, in order: the headless set when asked, "no-sandbox" when
// asked, then the profile directory (made absolute) when given.
std::vector<std::string> chrome_arguments(bool headless,
                                          const std::optional<std::filesystem::path>& session_path,
                                          bool no_sandbox);

// Switches added after the program's own to every Chrome started from now on; set by
// environments that need more (a sandbox without user namespaces, no outside network).
void set_additional_chrome_arguments(std::vector<std::string> arguments);

// Starts Chrome through the driver executable; the returned session owns the browser
// and the driver process. Without a session path, or with "None", the browser gets a
// fresh profile that is removed when it ends.
std::unique_ptr<WebDriver> start_chrome(const std::filesystem::path& driver_executable,
                                        bool headless,
                                        const std::optional<std::filesystem::path>& session_path);

}  // namespace vaskel
