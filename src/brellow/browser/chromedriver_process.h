#pragma once

// The chromedriver executable running as a child process on a free loopback port. It
// runs in a process group of its own, which the browsers it starts join, so that stopping
// the group ends every process the driver started. The group is recorded (see
// process_groups.h), so that it is ended however the program ends.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace vaskel {

class ChromeDriverProcess {
 public:
  // Starts the executable and waits until it reports that it is ready. A temporary
  // profile (made by make_temporary_profile_folder) is removed once the driver and its
  // browsers have ended, and also when the driver does not start.
  explicit ChromeDriverProcess(const std::filesystem::path& executable,
                               std::chrono::milliseconds start_timeout = std::chrono::seconds(30),
                               std::optional<std::filesystem::path> temporary_profile = {});
  ~ChromeDriverProcess();
  ChromeDriverProcess(const ChromeDriverProcess&) = delete;
  ChromeDriverProcess& operator=(const ChromeDriverProcess&) = delete;

  // Ends the driver and every process of its group and removes the temporary profile;
  // does nothing the second time.
  void stop();

  std::string url() const;  // "http://127.0.0.1:<port>"
  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0; }

 private:
  void remove_temporary_profile();

  pid_t pid_ = -1;
  int port_ = 0;
  std::optional<std::filesystem::path> temporary_profile_;
};

}  // namespace vaskel
