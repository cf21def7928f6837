#pragma once

// The processes running on the machine, read from /proc, for tests that prove nothing was
// left running.

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace brellow::test_support {

struct RunningProcess {
  pid_t pid = 0;
  pid_t parent = 0;
  pid_t group = 0;
  std::filesystem::path folder;  // /proc/<pid>, for its cmdline, environ and the like
};

// Every process but this one that has not ended (zombies left out). A process that ends
// while the table is read is left out too.
inline std::vector<RunningProcess> running_processes() {
  std::vector<RunningProcess> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (pid == getpid()) continue;
    // "pid (name) state parent group ...": the name may hold spaces and parentheses.
    const std::string stat = read_file(entry.path() / "stat");
    const auto after_name = stat.rfind(')');
    if (after_name == std::string::npos || stat.size() < after_name + 3) continue;
    std::istringstream fields(stat.substr(after_name + 2));
    char state = 0;
    RunningProcess process{pid, 0, 0, entry.path()};
    fields >> state >> process.parent >> process.group;
    if (state == 'Z' || state == 'X') continue;
    found.push_back(process);
  }
  return found;
}

}  // namespace brellow::test_support
