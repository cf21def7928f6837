#pragma once

// The chromedriver executable running as a child process on a free loopback port. It
// runs in a process group of its own, which the browsers it starts join, so that stopping
// the group ends every process the driver started.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace vaskel {

class ChromeDriverProcess {
 public:
  // Starts the executable and waits until it reports that it is ready.
  explicit ChromeDriverProcess(const std::filesystem::path& executable,
                               std::chrono::milliseconds start_timeout = std::chrono::seconds(30));
  ~ChromeDriverProcess();
  ChromeDriverProcess(const ChromeDriverProcess&) = delete;
  ChromeDriverProcess& operator=(const ChromeDriverProcess&) = delete;

  // Ends the driver and every process of its group; does nothing the second time.
  void stop();

  std::string url() const;  // "http://127.0.0.1:<port>"
  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// Other child processes that lead a process group of their own (the Actual Budget bridge)
// are recorded with the drivers', so the same exit actions end them.
void record_process_group(pid_t group);
// Ends a recorded group as a driver's is ended (SIGTERM, then SIGKILL), reaps its leader
// and forgets it; does nothing for a group that is not recorded.
void end_recorded_process_group(pid_t group);

}  // namespace vaskel
