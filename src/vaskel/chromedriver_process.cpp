/*
 * Starts the driver executable on a free loopback port as the leader of its own process group,
 * polls its status until it reports ready, and ends the whole group when stopped, destroyed or at
 * process exit. A mutex-guarded set of group ids is shared by the driver processes here and by
 * record_process_group; an exit action, registered once, empties that set and ends each group
 * still in it. Ending a group explicitly removes it from the set first, so no group is ended
 * twice.
 */
#include "vaskel/chromedriver_process.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "vaskel/exit_actions.h"
#include "vaskel/http_client.h"
#include "vaskel/webdriver_error.h"

extern char** environ;

namespace vaskel {
namespace {

using namespace std::chrono_literals;

// Process groups still running, ended at process exit if nobody stopped them before.
struct RunningGroups {
  std::mutex mutex;
  std::set<pid_t> groups;
};

RunningGroups& running_groups() {
  static auto* groups = new RunningGroups;  // outlives the exit action that reads it
  return *groups;
}

void end_group(pid_t group);

void end_running_groups_at_exit() {
  static std::once_flag once;
  // Registered once, however many drivers start or groups are recorded.
  std::call_once(once, [] {
    run_at_process_exit([] {
      std::set<pid_t> groups;
      {
        const std::lock_guard lock(running_groups().mutex);
        // Taking the set under the lock and ending the groups outside it keeps the lock free
        // during end_group's waits of up to about ten seconds per group.
        groups.swap(running_groups().groups);
      }
      for (const pid_t group : groups) end_group(group);
    });
  });
}

// Looks without reaping: a child that is not yet reaped keeps its pid and its group id,
// so neither can have been handed to an unrelated process when the group is signalled.
bool exited(pid_t pid) {
  siginfo_t info{};
  const int result = waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT);
  // ECHILD means the pid is no longer an unreaped child of ours, so there is nothing left to wait
  // for.
  return (result == 0 && info.si_pid == pid) || (result < 0 && errno == ECHILD);
}

bool wait_for_exit(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!exited(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The browsers a driver started share its group; signalling the group ends them with it.
void end_group(pid_t group) {
  // A negative pid signals every process in the group; the group id equals the leader's pid
  // because the driver was spawned with process group 0.
  kill(-group, SIGTERM);
  if (!wait_for_exit(group, 5s)) kill(-group, SIGKILL);
  wait_for_exit(group, 5s);
  kill(-group, SIGKILL);  // browser processes still shutting down
  // Reaping the leader only after the group was signalled keeps its pid and group id from being
  // reused while they are still being signalled.
  waitpid(group, nullptr, 0);
}

int free_loopback_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw DriverStartError("driver", "Could not open a socket to find a free port");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose an unused port, read back by getsockname; closing the socket
  // before the driver binds leaves the window the constructor retries on.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  close(fd);
  if (!ok) throw DriverStartError("driver", "Could not find a free loopback port");
  return ntohs(address.sin_port);
}

pid_t spawn_in_own_group(const std::filesystem::path& executable, int port) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // With POSIX_SPAWN_SETPGROUP, group 0 makes the child's group id its own pid, which end_group
  // and the running set rely on.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // The driver's standard streams go to /dev/null, so its output never mixes with the program's
  // console.
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  const std::string program = executable.string();
  const std::string port_argument = fmt::format("--port={}", port);
  char* const argv[] = {const_cast<char*>(program.c_str()),
                        const_cast<char*>(port_argument.c_str()), nullptr};
  pid_t pid = -1;
  const int error = posix_spawn(&pid, program.c_str(), &files, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    throw DriverStartError("driver",
                           fmt::format("Could not start '{}': {}", program, std::strerror(error)));
  }
  return pid;
}

bool reports_ready(HttpClient& client, const std::string& url) {
  try {
    HttpRequest request;
    request.url = url + "/status";
    request.timeout = 2s;
    const HttpResponse response = client.send(request);
    // Parsing without exceptions yields a discarded value on malformed JSON, which is_object
    // rejects, so such an answer counts as not ready.
    const auto status = nlohmann::json::parse(response.body, nullptr, false);
    return response.status == 200 && status.is_object() &&
           status.value("/value/ready"_json_pointer, false);
  } catch (const HttpError&) {
    return false;  // not listening yet
  }
}

}  // namespace

ChromeDriverProcess::ChromeDriverProcess(const std::filesystem::path& executable,
                                         std::chrono::milliseconds start_timeout) {
  end_running_groups_at_exit();
  HttpClient client;
  const auto deadline = std::chrono::steady_clock::now() + start_timeout;
  // Another process may take the port between our look and the driver's bind; then the
  // driver exits at once and we try again on another port.
  while (std::chrono::steady_clock::now() < deadline) {
    port_ = free_loopback_port();
    pid_ = spawn_in_own_group(executable, port_);
    {
      const std::lock_guard lock(running_groups().mutex);
      // Recorded right after spawning, so the group is ended at exit even if the wait below throws
      // or the program exits meanwhile.
      running_groups().groups.insert(pid_);
    }
    while (std::chrono::steady_clock::now() < deadline) {
      if (reports_ready(client, url())) return;
      // A driver that exited, for example because the port was taken, is stopped and reaped and
      // then retried on a new port.
      if (exited(pid_)) break;
      std::this_thread::sleep_for(50ms);
    }
    stop();
  }
  throw DriverStartError("driver",
                         fmt::format("'{}' did not become ready within {} s", executable.string(),
                                     start_timeout.count() / 1000.0));
}

ChromeDriverProcess::~ChromeDriverProcess() {
  stop();
}

void ChromeDriverProcess::stop() {
  // A pid of -1 means never started or already stopped, so a stop after an explicit stop, as in
  // the destructor, does nothing.
  if (pid_ <= 0) return;
  end_group(pid_);
  {
    const std::lock_guard lock(running_groups().mutex);
    running_groups().groups.erase(pid_);
  }
  pid_ = -1;
}

std::string ChromeDriverProcess::url() const {
  return fmt::format("http://127.0.0.1:{}", port_);
}

void record_process_group(pid_t group) {
  end_running_groups_at_exit();
  const std::lock_guard lock(running_groups().mutex);
  running_groups().groups.insert(group);
}

void end_recorded_process_group(pid_t group) {
  {
    const std::lock_guard lock(running_groups().mutex);
    // Zero erased means the group was already ended by stop, an earlier call or the exit action,
    // so it is not signalled again.
    if (running_groups().groups.erase(group) == 0) return;
  }
  end_group(group);
}

}  // namespace vaskel
