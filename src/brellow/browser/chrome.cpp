/*
 * Finds or downloads the chromedriver executable and starts Chrome sessions through it.
 * acquire_chrome_driver tries the directory, then the PATH, and only then downloads this
 * platform's archive, which must pass a SHA-256 check against the configured digest and have every
 * member name accepted before anything is extracted. start_chrome takes the switches from
 * chrome_arguments, appends the process-wide extra switches kept under a mutex, and hands any
 * temporary profile to the ChromeDriverProcess it creates. Every session gets preferences that
 * turn off autofill and password saving.
 */
#include "brellow/browser/chrome.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>

#include "brellow/platform/http_client.h"
#include "brellow/platform/process_groups.h"

namespace vaskel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Process-wide switches shared by all threads. The mutex guards the vector:
// set_additional_chrome_arguments replaces it and start_chrome copies it, both under the lock.
struct ExtraArguments {
  std::mutex mutex;
  std::vector<std::string> arguments;
};

// A function-local static, built on first use and thread-safe to initialise.
ExtraArguments& extra_arguments() {
  static ExtraArguments extra;
  return extra;
}

// Splits PATH at ':' and returns the first folder's regular file with the owner execute bit set.
// For "/usr/bin::/bin" it checks /usr/bin, skips the empty entry, then checks /bin. The error_code
// overloads make unreadable entries count as absent instead of throwing. An unset PATH gives
// nullopt.
std::optional<fs::path> find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view rest = path;
  while (!rest.empty()) {
    const auto separator = rest.find(':');
    const std::string_view folder = rest.substr(0, separator);
    rest = separator == std::string_view::npos ? std::string_view() : rest.substr(separator + 1);
    if (folder.empty()) continue;  // an empty entry would mean the working directory
    const fs::path candidate = fs::path(folder) / name;
    std::error_code error;
    if (fs::is_regular_file(candidate, error) &&
        (fs::status(candidate, error).permissions() & fs::perms::owner_exec) != fs::perms::none) {
      return candidate;
    }
  }
  return std::nullopt;
}

// Appended to the acquisition errors so every failure ends with the same advice.
std::string how_to_install(const fs::path& directory) {
  return fmt::format(
      "Install a chromedriver that matches your Chrome version (on Debian and Ubuntu the "
      "package chromium-driver) so that it is on the PATH, or put the executable in '{}'.",
      directory.string());
}

// An archive member's place in the directory; a name that would leave it is refused.
fs::path member_destination(const fs::path& directory, const std::string& name,
                            const std::string& url) {
  // Normalising first exposes names that climb out: "x/../../y" becomes "../y" and is refused by
  // the first-component check. Empty names, absolute names and names with a root name such as a
  // drive letter are refused as well.
  const fs::path relative = fs::path(name).lexically_normal();
  if (name.empty() || relative.is_absolute() || relative.has_root_name() ||
      (!relative.empty() && *relative.begin() == "..")) {
    throw DriverAcquisitionError(fmt::format(
        "The chromedriver archive at '{}' holds a member outside its folder: '{}'", url, name));
  }
  return directory / relative;
}

void extract_all(const std::string& archive, const fs::path& directory, const std::string& url) {
  zip_error_t error;
  zip_error_init(&error);
  // Flag 0 means libzip does not free the buffer. The caller's string therefore owns the bytes and
  // must outlive the archive handle.
  zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
  zip_t* zip = source != nullptr ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  if (zip == nullptr) {
    // A source that failed to open is still ours to free. Once the open succeeds, the zip owns the
    // source, and zip_discard frees both.
    if (source != nullptr) zip_source_free(source);
    const std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw DriverAcquisitionError(
        fmt::format("Could not read the chromedriver archive at '{}': {}", url, reason));
  }
  const std::unique_ptr<zip_t, decltype(&zip_discard)> owner(zip, zip_discard);
  // Every name is checked before anything is written, so a bad archive leaves nothing.
  std::vector<fs::path> destinations;
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  for (zip_uint64_t index = 0; index < zip_uint64_t(count); ++index) {
    // member_destination throws on the first bad name, before any file or folder exists.
    destinations.push_back(member_destination(directory, zip_get_name(zip, index, 0), url));
  }
  for (zip_uint64_t index = 0; index < zip_uint64_t(count); ++index) {
    const std::string name = zip_get_name(zip, index, 0);
    const fs::path& destination = destinations[index];
    // A name ending in '/' is a directory entry, so it only creates its folder.
    if (name.ends_with('/')) {
      fs::create_directories(destination);
      continue;
    }
    fs::create_directories(destination.parent_path());
    const std::unique_ptr<zip_file_t, decltype(&zip_fclose)> member(zip_fopen_index(zip, index, 0),
                                                                    zip_fclose);
    if (!member)
      throw DriverAcquisitionError(fmt::format("Could not read '{}' in '{}'", name, url));
    // An existing file of the same name is truncated and overwritten.
    std::ofstream out(destination, std::ios::binary | std::ios::trunc);
    char buffer[1 << 16];
    zip_int64_t read = 0;
    while ((read = zip_fread(member.get(), buffer, sizeof buffer)) > 0) out.write(buffer, read);
    if (read < 0 || !out) {
      throw DriverAcquisitionError(
          fmt::format("Could not extract '{}' from '{}' into '{}'", name, url, directory.string()));
    }
  }
}

// Lower-cases the configured digest so it compares equal to sha256_hex's lower-case output. Gives
// an empty string when the zip type has no entry, and acquire_chrome_driver refuses the download
// then.
std::string expected_digest(const Endpoints& endpoints, std::string_view zip_type) {
  const auto configured = endpoints.chrome_driver_archive_sha256.find(std::string(zip_type));
  if (configured == endpoints.chrome_driver_archive_sha256.end()) return {};
  std::string digest = configured->second;
  std::ranges::transform(digest, digest.begin(), [](unsigned char c) { return std::tolower(c); });
  return digest;
}

// The browser must not keep what is typed into forms: the profile may persist between
// runs, and the sign-in forms take a password and one-time codes.
const nlohmann::json kNoFormMemory = {
    {"autofill", {{"profile_enabled", false}, {"credit_card_enabled", false}}},
    {"credentials_enable_service", false},
    {"profile", {{"password_manager_enabled", false}}}};

}  // namespace

std::string chrome_driver_executable_name() {
#ifdef _WIN32
  return "chromedriver.exe";
#else
  return "chromedriver";
#endif
}

// Chosen at compile time; every platform other than Windows and Apple gets "linux64".
std::string chrome_zip_type() {
#if defined(_WIN32)
  return "win32";
#elif defined(__APPLE__)
  return "mac64";
#else
  return "linux64";
#endif
}

// With base "B", version "V" and type "linux64" this gives "B/V/chromedriver_linux64.zip".
std::string chrome_driver_archive_url(const Endpoints& endpoints, std::string_view zip_type) {
  return fmt::format("{}/{}/chromedriver_{}.zip", endpoints.chrome_driver_base_url,
                     endpoints.chrome_driver_version, zip_type);
}

// SHA-256 gives 32 bytes, and each becomes two lower-case hex digits, so the result has 64
// characters.
std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("Could not compute a SHA-256 digest");
  }
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

fs::path acquire_chrome_driver(const fs::path& directory, const Endpoints& endpoints,
                               std::string_view zip_type) {
  const std::string name = chrome_driver_executable_name();
  const fs::path executable = directory / name;
  // Only existence is checked here; a file found in the directory is returned without looking at
  // its permissions.
  if (fs::exists(executable)) return executable;
  if (auto installed = find_on_path(name)) return *installed;

  const std::string url = chrome_driver_archive_url(endpoints, zip_type);
  HttpClient client;
  HttpRequest request;
  request.url = url;
  request.timeout = 300s;
  const HttpResponse response = client.send(request);
  // Any status other than 200, redirects included, stops the acquisition before the body is looked
  // at.
  if (response.status != 200) {
    throw DriverAcquisitionError(
        fmt::format("Error finding chromedriver at '{}', status = {}", url, response.status));
  }
  const std::string expected = expected_digest(endpoints, zip_type);
  const std::string actual = sha256_hex(response.body);
  // A missing digest is treated like a mismatch, so a platform without one configured can never
  // use a downloaded archive.
  if (expected.empty() || expected != actual) {
    throw DriverAcquisitionError(fmt::format(
        "The digest of the chromedriver archive at '{}' does not match the expected digest "
        "({}; the archive's is {}). Nothing was extracted or run. {}",
        url,
        expected.empty() ? "none is configured for " + std::string(zip_type)
                         : "expected " + expected,
        actual, how_to_install(directory)));
  }
  // Extraction happens only after the digest matched.
  extract_all(response.body, directory, url);
  // The executable must sit at the top of the directory as directory/name; a copy in a subfolder
  // of the archive does not count.
  if (!fs::is_regular_file(executable)) {
    throw DriverAcquisitionError(fmt::format("The chromedriver archive at '{}' holds no '{}'. {}",
                                             url, name, how_to_install(directory)));
  }
  // Replaces the mode with read, write and execute for the owner only.
  fs::permissions(executable, fs::perms::owner_all);
  return executable;
}

bool is_temporary_profile(const std::optional<fs::path>& session_path) {
  return !session_path || *session_path == kTemporaryProfile;
}

// The variable counts only when it is exactly "1"; a value such as "true" keeps the sandbox.
bool needs_no_sandbox() {
  // Chromium refuses to start its sandbox as root; anyone else keeps it unless they ask.
  const char* asked = std::getenv("BRELLOW_CHROME_NO_SANDBOX");
  return geteuid() == 0 || (asked != nullptr && std::string_view(asked) == "1");
}

// Switches carry no leading dashes. With headless true, no_sandbox false and path "p", the result
// is headless, disable-dev-shm-usage, disable-gpu, then user-data-dir=<working directory>/p.
std::vector<std::string> chrome_arguments(bool headless,
                                          const std::optional<fs::path>& session_path,
                                          bool no_sandbox) {
  std::vector<std::string> arguments;
  if (headless) arguments = {"headless", "disable-dev-shm-usage", "disable-gpu"};
  if (no_sandbox) arguments.push_back("no-sandbox");
  // Relative paths are made absolute against the working directory at the time of the call.
  if (session_path) arguments.push_back("user-data-dir=" + fs::absolute(*session_path).string());
  return arguments;
}

// Replaces any earlier list rather than adding to it, and affects only sessions started later.
void set_additional_chrome_arguments(std::vector<std::string> arguments) {
  const std::lock_guard lock(extra_arguments().mutex);
  extra_arguments().arguments = std::move(arguments);
}

std::unique_ptr<WebDriver> start_chrome(const fs::path& driver_executable, bool headless,
                                        const std::optional<fs::path>& session_path) {
  std::optional<fs::path> temporary_profile;
  // A fresh profile folder takes the place of an absent or "None" session path.
  if (is_temporary_profile(session_path)) temporary_profile = make_temporary_profile_folder();
  ChromeSessionOptions options{
      .arguments = chrome_arguments(headless, temporary_profile ? temporary_profile : session_path,
                                    needs_no_sandbox()),
      .binary = {},
      .preferences = kNoFormMemory};
  {
    // Copied under the lock so a concurrent replacement cannot change the list mid-copy; the
    // extras come after the program's own switches.
    const std::lock_guard lock(extra_arguments().mutex);
    options.arguments.insert(options.arguments.end(), extra_arguments().arguments.begin(),
                             extra_arguments().arguments.end());
  }
  // The driver process owns the temporary profile from here on, failures included.
  return std::make_unique<WebDriver>(
      std::make_unique<ChromeDriverProcess>(driver_executable, std::chrono::seconds(30),
                                            std::move(temporary_profile)),
      options);
}

}  // namespace vaskel
