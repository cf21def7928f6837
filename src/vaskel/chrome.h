#pragma once

// Obtaining the chromedriver executable and starting Chrome through it.

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "vaskel/endpoints.h"
#include "vaskel/webdriver.h"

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

// The program's Chrome switches, in order: the headless set when asked, then the
// profile directory when given.
std::vector<std::string> chrome_arguments(bool headless,
                                          const std::optional<std::filesystem::path>& session_path);

// Switches added after the program's own to every Chrome started from now on; set by
// environments that need more (a sandbox without user namespaces, no outside network).
void set_additional_chrome_arguments(std::vector<std::string> arguments);

// Starts Chrome through the driver executable; the returned session owns the browser
// and the driver process.
std::unique_ptr<WebDriver> start_chrome(const std::filesystem::path& driver_executable,
                                        bool headless,
                                        const std::optional<std::filesystem::path>& session_path);

}  // namespace vaskel
