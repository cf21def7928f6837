#pragma once

// What browser tests share: the check that Chromium and its driver are installed (a
// failure in CI, a skip elsewhere), the switches this sandbox needs, fresh temporary
// folders, and a look at the process table to prove that no process was left running.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace vaskel::testing {

// Empty when the browser and its driver are there, otherwise what is missing.
std::string missing_browser();

// A folder under the system's temporary folder, removed with everything in it.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Processes that are still running (zombies and this process's browser watchdog excluded)
// and belong to the process group, or are children of the parent, or carry the text in
// their command line.
struct ProcessFilter {
  pid_t group = -1;
  pid_t parent = -1;
  std::string command_line_text;
};
std::vector<pid_t> running_processes(const ProcessFilter& filter);

// Waits a little for processes that are being ended; true when none is left.
bool none_left_running(const ProcessFilter& filter,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10));

// What a test's browser leaves behind if it is not ended: children of this process (the
// driver) and processes using the profile folder (the browser).
ProcessFilter started_by_this_test(const std::filesystem::path& profile);

// Base of every browser test: skips or fails when there is no browser, and adds the
// switches that Chromium needs in this sandbox.
class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override;
};

}  // namespace vaskel::testing
