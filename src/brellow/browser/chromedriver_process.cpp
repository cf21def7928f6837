/*
 * Runs chromedriver as a child in its own process group on a loopback port and waits until its
 * /status reports ready. The constructor repeats one attempt until a single shared deadline: pick
 * a free port, spawn, record the group without the profile, then poll. If the driver exits or time
 * runs out, the group is ended and another port is tried. Only a ready driver's group is recorded
 * with the temporary profile; stop and the destructor end the group and remove the profile.
 */
#include "brellow/browser/chromedriver_process.h"

#include <fmt/format.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>

#include "brellow/platform/group_leader_spawn.h"
#include "brellow/platform/http_client.h"
#include "brellow/platform/process_groups.h"
#include "brellow/browser/webdriver_error.h"

namespace vaskel {
namespace {

using namespace std::chrono_literals;

// Looks without reaping, so that the pid cannot be reused while we look.
bool exited(pid_t pid) {
  // A result of 0 with si_pid still 0 means the child runs. A report for this pid, or ECHILD
  // because there is no such child, counts as exited.
  siginfo_t info{};
  const int result = waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT);
  return (result == 0 && info.si_pid == pid) || (result < 0 && errno == ECHILD);
}

int free_loopback_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw DriverStartError("driver", "Could not open a socket to find a free port");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  close(fd);
  if (!ok) throw DriverStartError("driver", "Could not find a free loopback port");
  return ntohs(address.sin_port);
}

// The driver gets its executable path and "--port=N"; a spawn failure becomes a DriverStartError
// carrying the system message.
pid_t spawn_in_own_group(const std::filesystem::path& executable, int port) {
  try {
    return spawn_group_leader({executable.string(), fmt::format("--port={}", port)},
                              inherited_environment(), {});
  } catch (const std::system_error& failure) {
    throw DriverStartError("driver", fmt::format("Could not start '{}': {}", executable.string(),
                                                 failure.code().message()));
  }
}

// Ready only for status 200 with a JSON object whose value.ready is true. Parsing with exceptions
// off turns a bad body into a non-object, which gives false.
bool reports_ready(HttpClient& client, const std::string& url) {
  try {
    HttpRequest request;
    request.url = url + "/status";
    request.timeout = 2s;
    const HttpResponse response = client.send(request);
    const auto status = nlohmann::json::parse(response.body, nullptr, false);
    return response.status == 200 && status.is_object() &&
           status.value("/value/ready"_json_pointer, false);
  } catch (const HttpError&) {
    return false;  // not listening yet
  }
}

}  // namespace

ChromeDriverProcess::ChromeDriverProcess(const std::filesystem::path& executable,
                                         std::chrono::milliseconds start_timeout,
                                         std::optional<std::filesystem::path> temporary_profile)
    : temporary_profile_(std::move(temporary_profile)) {
  HttpClient client;
  const auto deadline = std::chrono::steady_clock::now() + start_timeout;
  // Another process may take the port between our look and the driver's bind; then the
  // driver exits at once and we try again on another port.
  while (std::chrono::steady_clock::now() < deadline) {
    port_ = free_loopback_port();
    try {
      pid_ = spawn_in_own_group(executable, port_);
    } catch (...) {
      // No group exists yet, so the profile is still ours to remove before rethrowing.
      remove_temporary_profile();
      throw;
    }
    // The profile is the group's once the driver runs: a failed attempt must not remove it.
    record_process_group(pid_, std::nullopt);
    while (std::chrono::steady_clock::now() < deadline) {
      if (reports_ready(client, url())) {
        record_process_group(pid_, temporary_profile_);
        return;
      }
      // An exited driver most likely lost its port, so the attempt is abandoned and a new port
      // tried.
      if (exited(pid_)) break;
      std::this_thread::sleep_for(50ms);
    }
    // Ends the failed attempt's group; resetting pid_ keeps stop from ending it a second time.
    end_process_group(pid_);
    pid_ = -1;
  }
  remove_temporary_profile();
  // The timeout is reported in seconds, for example 30000 ms as 30.
  throw DriverStartError("driver",
                         fmt::format("'{}' did not become ready within {} s", executable.string(),
                                     start_timeout.count() / 1000.0));
}

ChromeDriverProcess::~ChromeDriverProcess() {
  stop();
}

// Resetting pid_ and the profile makes a second call do nothing.
void ChromeDriverProcess::stop() {
  if (pid_ > 0) end_process_group(pid_);
  pid_ = -1;
  remove_temporary_profile();
}

void ChromeDriverProcess::remove_temporary_profile() {
  if (!temporary_profile_) return;
  remove_temporary_profile_folder(*temporary_profile_);
  temporary_profile_.reset();
}

std::string ChromeDriverProcess::url() const {
  return fmt::format("http://127.0.0.1:{}", port_);
}

}  // namespace vaskel
