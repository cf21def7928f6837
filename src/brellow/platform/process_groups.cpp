#include "brellow/platform/process_groups.h"

#include <fmt/format.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "brellow/platform/exit_actions.h"
#include "brellow/platform/process_watchdog.h"

namespace vaskel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct RecordedGroup {
  std::optional<fs::path> temporary_folder;
  bool ending = false;  // a thread is ending it now
};

struct RecordedGroups {
  std::mutex mutex;
  std::condition_variable ended;  // a group was ended and forgotten
  std::map<pid_t, RecordedGroup> groups;
};

RecordedGroups& recorded() {
  static auto* groups = new RecordedGroups;  // outlives the exit action that reads it
  return *groups;
}

void end_recorded_groups_at_exit() {
  static std::once_flag once;
  std::call_once(once, [] { run_at_process_exit(end_recorded_process_groups); });
}

// Looks without reaping: a child that is not yet reaped keeps its pid and its group id,
// so neither can have been handed to an unrelated process when the group is signalled.
bool exited(pid_t pid) {
  siginfo_t info{};
  const int result = waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT);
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

// Browser processes may still be shutting down after the driver is gone; a profile is
// removed only once none is left. Only a probe: no signal goes to the group once its
// leader is reaped.
void wait_for_group_to_empty(pid_t group, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (kill(-group, 0) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
}

// Marks the group as being ended; false when another thread is ending it already, or when
// only a recorded group may be ended and this one is not (any more).
bool take_for_ending(pid_t group, std::optional<fs::path>& folder, bool only_recorded) {
  const std::lock_guard lock(recorded().mutex);
  const auto entry = recorded().groups.find(group);
  if (entry == recorded().groups.end()) return !only_recorded;  // never recorded: ours to end
  if (entry->second.ending) return false;
  entry->second.ending = true;
  folder = entry->second.temporary_folder;
  return true;
}

void forget(pid_t group) {
  {
    const std::lock_guard lock(recorded().mutex);
    recorded().groups.erase(group);
  }
  recorded().ended.notify_all();
}

void end_group(pid_t group, std::chrono::milliseconds grace, bool only_recorded) {
  std::optional<fs::path> folder;
  if (!take_for_ending(group, folder, only_recorded)) return;  // the other thread finishes it
  kill(-group, SIGTERM);
  if (!wait_for_exit(group, grace)) kill(-group, SIGKILL);
  wait_for_exit(group, 5s);
  kill(-group, SIGKILL);  // browser processes still shutting down
  // Released before the leader is reaped: until then its id cannot belong to anyone else.
  watchdog_release_group(group);
  while (waitpid(group, nullptr, 0) < 0 && errno == EINTR) {
  }
  wait_for_group_to_empty(group, 2s);
  if (folder) remove_temporary_profile_folder(*folder);
  forget(group);
}

}  // namespace

void record_process_group(pid_t group, const std::optional<fs::path>& temporary_folder) {
  end_recorded_groups_at_exit();
  watchdog_guard_group(group);
  const std::lock_guard lock(recorded().mutex);
  recorded().groups[group] = {temporary_folder, false};
}

void end_process_group(pid_t group, std::chrono::milliseconds grace) {
  end_group(group, grace, false);
}

void end_recorded_process_group(pid_t group, std::chrono::milliseconds grace) {
  end_group(group, grace, true);
}

void end_recorded_process_groups() {
  std::vector<pid_t> groups;
  {
    const std::lock_guard lock(recorded().mutex);
    for (const auto& [group, state] : recorded().groups) groups.push_back(group);
  }
  for (const pid_t group : groups) end_recorded_process_group(group);
  // Groups another thread is ending are waited for, so that the program does not end
  // before their profiles are removed.
  std::unique_lock lock(recorded().mutex);
  recorded().ended.wait_for(lock, 15s, [] { return recorded().groups.empty(); });
}

fs::path make_temporary_profile_folder() {
  std::string pattern = (fs::temp_directory_path() / "brellow-profile-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {  // mode 0700
    throw std::runtime_error(fmt::format("Could not create a temporary browser profile in '{}': {}",
                                         fs::temp_directory_path().string(), std::strerror(errno)));
  }
  watchdog_guard_folder(pattern);
  return pattern;
}

void remove_temporary_profile_folder(const fs::path& folder) {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  watchdog_release_folder(folder);
}

}  // namespace vaskel
