/*
 * Implements the shared browser-test helpers: the install check on PATH, temporary folders, and
 * process-table queries. running_processes filters the table from process_table.h,
 * none_left_running polls it until it is empty or a deadline passes, and started_by_this_test
 * builds the filter both take.
 */
#include "browser_environment.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "brellow/browser/chrome.h"
#include "brellow/platform/process_watchdog.h"
#include "support/process_table.h"

namespace vaskel::testing {
namespace {

namespace fs = std::filesystem;

bool on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    // Empty PATH entries are skipped; joined with the name they would form a relative path into
    // the current folder.
    if (!folder.empty() && access((fs::path(folder) / name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

std::string missing_browser() {
  std::string missing;
  // Each missing piece adds its name and a space, so both missing gives "chromedriver chromium ";
  // either Chromium binary is enough.
  if (!on_path("chromedriver")) missing += "chromedriver ";
  if (!on_path("chromium") && !on_path("google-chrome")) missing += "chromium ";
  return missing;
}

TemporaryFolder::TemporaryFolder() {
  std::random_device random;
  path_ = fs::temp_directory_path() /
          ("brellow-test-" + std::to_string(getpid()) + "-" + std::to_string(random()));
  fs::create_directories(path_);
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::vector<pid_t> running_processes(const ProcessFilter& filter) {
  std::vector<pid_t> found;
  for (const auto& process : brellow::test_support::running_processes()) {
    // This process's watchdog lives as long as the process; it is no browser left behind.
    if (process.pid == watchdog_pid()) continue;
    // Each criterion is off when its field is zero or less or empty, and a process is kept when
    // any enabled one matches.
    const bool in_group = filter.group > 0 && process.group == filter.group;
    const bool child = filter.parent > 0 && process.parent == filter.parent;
    const bool named = !filter.command_line_text.empty() &&
                       read_file(process.folder / "cmdline").find(filter.command_line_text) !=
                           std::string::npos;
    if (in_group || child || named) found.push_back(process.pid);
  }
  return found;
}

bool none_left_running(const ProcessFilter& filter, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!running_processes(filter).empty()) {
    // The table is read about every 50 ms, so the default 10 s allows some 200 reads before false.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

ProcessFilter started_by_this_test(const std::filesystem::path& profile) {
  // Group -1 turns the group check off, so only children of this process and processes naming the
  // profile match.
  return {.group = -1, .parent = getpid(), .command_line_text = profile.string()};
}

void BrowserTest::SetUp() {
  if (const std::string missing = missing_browser(); !missing.empty()) {
    const char* ci = std::getenv("CI");
    // FAIL returns from SetUp, so in CI the skip below is not reached.
    if (ci != nullptr && std::string(ci) == "true") FAIL() << "Browser tests need " << missing;
    GTEST_SKIP() << "Not installed: " << missing;
  }
  set_additional_chrome_arguments({"disable-quic", "no-first-run", "disable-background-networking",
                                   "disable-component-update", "disable-sync"});
}

}  // namespace vaskel::testing
