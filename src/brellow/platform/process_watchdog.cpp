#include "brellow/platform/process_watchdog.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "brellow/platform/warnings.h"

namespace vaskel {
namespace {

// --- The watchdog itself. It runs in a child forked from a process that may have other
// threads, so it uses only async-signal-safe calls and no allocation. ---

constexpr int kMaxGroups = 64;
constexpr int kMaxFolders = 16;
constexpr std::size_t kMaxPath = 4096;
constexpr int kWatchFd = 3;

struct Guarded {
  pid_t groups[kMaxGroups];
  int group_count;
  char folders[kMaxFolders][kMaxPath];
  bool folder_used[kMaxFolders];
};
Guarded guarded;  // written only in the watchdog's copy of memory

void pause_briefly() {
  const timespec delay{0, 50'000'000};
  nanosleep(&delay, nullptr);
}

bool parse_pid(const char* text, std::size_t length, pid_t& pid) {
  if (length == 0 || length > 9) return false;
  pid_t value = 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  if (value <= 1) return false;
  pid = value;
  return true;
}

void add_group(pid_t group) {
  for (int i = 0; i < guarded.group_count; ++i)
    if (guarded.groups[i] == group) return;
  if (guarded.group_count < kMaxGroups) guarded.groups[guarded.group_count++] = group;
}

void remove_group(pid_t group) {
  for (int i = 0; i < guarded.group_count; ++i) {
    if (guarded.groups[i] != group) continue;
    guarded.groups[i] = guarded.groups[--guarded.group_count];
    return;
  }
}

bool same_text(const char* a, const char* b, std::size_t b_length) {
  for (std::size_t i = 0; i < b_length; ++i)
    if (a[i] != b[i]) return false;
  return a[b_length] == '\0';
}

void add_folder(const char* path, std::size_t length) {
  if (length == 0 || length >= kMaxPath || path[0] != '/') return;
  for (int i = 0; i < kMaxFolders; ++i) {
    if (guarded.folder_used[i]) continue;
    std::memcpy(guarded.folders[i], path, length);
    guarded.folders[i][length] = '\0';
    guarded.folder_used[i] = true;
    return;
  }
}

void remove_folder(const char* path, std::size_t length) {
  for (int i = 0; i < kMaxFolders; ++i) {
    if (guarded.folder_used[i] && same_text(guarded.folders[i], path, length))
      guarded.folder_used[i] = false;
  }
}

// One message: "+g 1234", "-g 1234", "+f /tmp/x" or "-f /tmp/x".
void handle(const char* line, std::size_t length) {
  if (length < 4 || line[2] != ' ') return;
  const char* payload = line + 3;
  const std::size_t payload_length = length - 3;
  pid_t pid = 0;
  if (line[1] == 'g' && parse_pid(payload, payload_length, pid)) {
    if (line[0] == '+') add_group(pid);
    if (line[0] == '-') remove_group(pid);
  } else if (line[1] == 'f') {
    if (line[0] == '+') add_folder(payload, payload_length);
    if (line[0] == '-') remove_folder(payload, payload_length);
  }
}

bool any_group_alive() {
  for (int i = 0; i < guarded.group_count; ++i)
    if (kill(-guarded.groups[i], 0) == 0) return true;
  return false;
}

void wait_for_groups(int rounds) {
  for (int round = 0; round < rounds && any_group_alive(); ++round) pause_briefly();
}

void remove_tree(const char* folder) {
  const pid_t child = fork();
  if (child == 0) {
    char name[] = "rm";
    char force[] = "-rf";
    char end_of_options[] = "--";
    char* const argv[] = {name, force, end_of_options, const_cast<char*>(folder), nullptr};
    char* const environment[] = {nullptr};
    execve("/bin/rm", argv, environment);
    execve("/usr/bin/rm", argv, environment);
    _exit(127);
  }
  if (child > 0) {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

void end_everything_guarded() {
  // Short waits: a leader that nobody reaps any more stays in its group as a zombie, so an
  // ended group may still look alive here.
  for (int i = 0; i < guarded.group_count; ++i) kill(-guarded.groups[i], SIGTERM);
  wait_for_groups(40);  // 2 s
  for (int i = 0; i < guarded.group_count; ++i) kill(-guarded.groups[i], SIGKILL);
  wait_for_groups(20);  // the browser must be gone before its profile is removed
  for (int i = 0; i < kMaxFolders; ++i)
    if (guarded.folder_used[i]) remove_tree(guarded.folders[i]);
}

void detach_from_parent_state(int watched) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (const int signal_number : {SIGINT, SIGHUP, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE})
    sigaction(signal_number, &ignore, nullptr);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  for (const int signal_number : {SIGTERM, SIGCHLD})
    sigaction(signal_number, &default_action, nullptr);
  setpgid(0, 0);  // out of the terminal's reach: a Ctrl-C must not end the watchdog first
  prctl(PR_SET_NAME, "brellow-watch", 0, 0, 0);

  if (watched != kWatchFd) dup2(watched, kWatchFd);
  const int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
  }
  // Nothing else of the parent's stays open here: not our writing end, not pipes that a
  // reader waits to see closed.
  if (syscall(SYS_close_range, kWatchFd + 1, ~0U, 0) != 0) {
    for (int fd = kWatchFd + 1; fd < 65536; ++fd) close(fd);
  }
}

[[noreturn]] void watch(int watched) {
  detach_from_parent_state(watched);
  static char line[kMaxPath + 8];
  std::size_t length = 0;
  bool overlong = false;
  char buffer[512];
  while (true) {
    const ssize_t count = read(kWatchFd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;  // the parent has ended, one way or another
    for (ssize_t i = 0; i < count; ++i) {
      if (buffer[i] == '\n') {
        if (!overlong) handle(line, length);
        length = 0;
        overlong = false;
      } else if (length < sizeof line) {
        line[length++] = buffer[i];
      } else {
        overlong = true;
      }
    }
  }
  end_everything_guarded();
  _exit(0);
}

// --- The parent's side. ---

struct Connection {
  std::mutex mutex;
  int fd = -1;
  pid_t pid = -1;
  bool unavailable = false;
};

Connection& connection() {
  static auto* instance = new Connection;  // used by exit actions; never destroyed
  return *instance;
}

bool start_locked(Connection& c) {
  if (c.fd >= 0) return true;
  if (c.unavailable) return false;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    c.unavailable = true;
    warn_once(fmt::format("Could not start the browser watchdog: {}", std::strerror(errno)));
    return false;
  }
  const pid_t pid = fork();
  if (pid == 0) watch(ends[0]);
  close(ends[0]);
  if (pid < 0) {
    close(ends[1]);
    c.unavailable = true;
    warn_once(fmt::format("Could not start the browser watchdog: {}", std::strerror(errno)));
    return false;
  }
  c.fd = ends[1];
  c.pid = pid;
  return true;
}

void tell(char operation, char kind, const std::string& payload) {
  const std::string message = std::string{operation, kind, ' '} + payload + '\n';
  if (message.size() > kMaxPath) return;
  Connection& c = connection();
  const std::lock_guard lock(c.mutex);
  if (operation == '-' && c.fd < 0) return;  // nothing was guarded yet
  if (!start_locked(c)) return;
  std::size_t written = 0;
  while (written < message.size()) {
    const ssize_t count =
        send(c.fd, message.data() + written, message.size() - written, MSG_NOSIGNAL);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;  // the watchdog is gone; nothing more it can do for us
    written += std::size_t(count);
  }
}

}  // namespace

void watchdog_guard_group(pid_t group) {
  tell('+', 'g', std::to_string(group));
}

void watchdog_release_group(pid_t group) {
  tell('-', 'g', std::to_string(group));
}

void watchdog_guard_folder(const std::filesystem::path& folder) {
  tell('+', 'f', folder.string());
}

void watchdog_release_folder(const std::filesystem::path& folder) {
  tell('-', 'f', folder.string());
}

pid_t watchdog_pid() {
  Connection& c = connection();
  const std::lock_guard lock(c.mutex);
  return c.pid;
}

}  // namespace vaskel
