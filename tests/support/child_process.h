#pragma once

// Runs an executable to its end with a chosen home folder, capturing both output streams.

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
};

inline Finished run_to_end(const std::string& executable, const std::vector<std::string>& args,
                           const std::filesystem::path& home) {
  const TempDir outputs;
  const auto out = outputs.path() / "out.txt";
  const auto err = outputs.path() / "err.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

  std::vector<std::string> argv{executable};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with("HOME=")) environment.emplace_back(*entry);
  }
  environment.push_back("HOME=" + home.string());
  const auto pointers = [](std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
  };
  auto argv_pointers = pointers(argv);
  auto environment_pointers = pointers(environment);

  pid_t child = 0;
  const int failed = posix_spawn(&child, executable.c_str(), &actions, nullptr,
                                 argv_pointers.data(), environment_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("cannot start " + executable);
  int wait_status = 0;
  waitpid(child, &wait_status, 0);
  return {WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1, read_file(out), read_file(err)};
}

}  // namespace brellow::test_support
