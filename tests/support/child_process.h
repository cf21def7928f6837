#pragma once

// Runs an executable with a chosen home folder, capturing both output streams. The child
// leads a process group of its own, so that a test can look for anything it left running.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace brellow::test_support {

struct Finished {
  int status = -1;  // the exit status; -1 when a signal ended the child
  std::string out;
  std::string err;
  pid_t process_group = -1;
  int signal = 0;  // the signal that ended the child, if one did
};

// A child still running; its outputs are read when it has ended.
class StartedChild {
 public:
  // input: what the child reads on standard input; environment: "NAME=value" entries added
  // to this process's environment.
  StartedChild(const std::string& executable, const std::vector<std::string>& args,
               const std::filesystem::path& home, const std::string& input = {},
               const std::vector<std::string>& extra_environment = {}) {
    outputs_.write("in.txt", input);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, (outputs_.path() / "in.txt").c_str(), O_RDONLY,
                                     0);
    posix_spawn_file_actions_addopen(&actions, 1, (outputs_.path() / "out.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (outputs_.path() / "err.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);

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
    const int failed = posix_spawn(&pid_, executable.c_str(), &actions, &attributes,
                                   argv_pointers.data(), environment_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) throw std::runtime_error("cannot start " + executable);
  }
  ~StartedChild() {
    if (!finished_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  StartedChild(const StartedChild&) = delete;
  StartedChild& operator=(const StartedChild&) = delete;

  pid_t pid() const { return pid_; }

  // What the child has written to standard error so far.
  std::string err_so_far() const { return read_file(outputs_.path() / "err.txt"); }

  // Waits for the end; none when the child still runs after the timeout.
  std::optional<Finished> wait_for_end(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int wait_status = 0;
    while (waitpid(pid_, &wait_status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    finished_ = true;
    Finished finished{WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1,
                      read_file(outputs_.path() / "out.txt"),
                      read_file(outputs_.path() / "err.txt"), pid_, 0};
    if (WIFSIGNALED(wait_status)) finished.signal = WTERMSIG(wait_status);
    return finished;
  }

 private:
  TempDir outputs_;
  pid_t pid_ = -1;
  bool finished_ = false;
};

// Far longer than any run the tests make on a busy machine; a hung child then fails the test
// and names the executable, also where no CTest time limit applies (the sanitizer runs).
inline constexpr std::chrono::minutes kRunToEndLimit{4};

// Runs the executable to its end; a child still running after kRunToEndLimit is killed and
// the run fails.
inline Finished run_to_end(const std::string& executable, const std::vector<std::string>& args,
                           const std::filesystem::path& home, const std::string& input = {},
                           const std::vector<std::string>& extra_environment = {}) {
  StartedChild child(executable, args, home, input, extra_environment);
  auto finished = child.wait_for_end(kRunToEndLimit);
  if (!finished) {
    throw std::runtime_error(executable + " still ran after " +
                             std::to_string(kRunToEndLimit.count()) + " minutes; it was killed");
  }
  return *finished;
}

}  // namespace brellow::test_support
