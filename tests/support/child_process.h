#pragma once

// Runs an executable to its end with a chosen home folder, capturing both output streams.
// The child leads a process group of its own, so that a test can look for anything it left
// running.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace brellow::test_support {

struct Finished {
  int status = -1;
  std::string out;
  std::string err;
  pid_t process_group = -1;
};

// input: what the child reads on standard input; environment: "NAME=value" entries added to
// this process's environment.
inline Finished run_to_end(const std::string& executable, const std::vector<std::string>& args,
                           const std::filesystem::path& home, const std::string& input = {},
                           const std::vector<std::string>& extra_environment = {}) {
  const TempDir outputs;
  const auto in = outputs.path() / "in.txt";
  const auto out = outputs.path() / "out.txt";
  const auto err = outputs.path() / "err.txt";
  outputs.write("in.txt", input);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

  std::vector<std::string> argv{executable};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with("HOME=")) environment.emplace_back(*entry);
  }
  environment.push_back("HOME=" + home.string());
  environment.insert(environment.end(), extra_environment.begin(), extra_environment.end());
  const auto pointers = [](std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
  };
  auto argv_pointers = pointers(argv);
  auto environment_pointers = pointers(environment);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t child = 0;
  const int failed = posix_spawn(&child, executable.c_str(), &actions, &attributes,
                                 argv_pointers.data(), environment_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) throw std::runtime_error("cannot start " + executable);
  int wait_status = 0;
  waitpid(child, &wait_status, 0);
  return {WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1, read_file(out), read_file(err),
          child};
}

}  // namespace brellow::test_support
