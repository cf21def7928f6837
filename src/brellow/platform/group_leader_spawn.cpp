/*
 * Starts a child with posix_spawn as the leader of its own process group, with its three standard
 * streams wired to given descriptors or to /dev/null. The argument and environment strings become
 * null-terminated arrays of pointers into the caller's vectors, so those vectors must outlive the
 * spawn call.
 */
#include "brellow/platform/group_leader_spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <system_error>

extern char** environ;

namespace vaskel {
namespace {

// The pointers posix_spawn wants, into strings that outlive the call.
std::vector<char*> pointers_to(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  // The extra slot holds the closing null pointer that argv and envp need.
  pointers.reserve(texts.size() + 1);
  // The const_cast only fits posix_spawn's char* parameters.
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

void connect_stream(posix_spawn_file_actions_t& files, int ours, int stream, int null_mode) {
  if (ours >= 0) {
    posix_spawn_file_actions_adddup2(&files, ours, stream);
  } else {
    posix_spawn_file_actions_addopen(&files, stream, "/dev/null", null_mode, 0);
  }
}

}  // namespace

std::vector<std::string> inherited_environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

pid_t spawn_group_leader(const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, const ChildStreams& streams) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child's own pid its group id, so that pid later names the whole group.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  connect_stream(files, streams.input, STDIN_FILENO, O_RDONLY);
  connect_stream(files, streams.output, STDOUT_FILENO, O_WRONLY);
  connect_stream(files, streams.errors, STDERR_FILENO, O_WRONLY);

  const std::vector<char*> argv = pointers_to(arguments);
  const std::vector<char*> envp = pointers_to(environment);
  pid_t pid = -1;
  // arguments[0] is taken as a path; posix_spawn, unlike posix_spawnp, does not search PATH.
  const int error = posix_spawn(&pid, argv.front(), &files, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns its error number instead of setting errno, so that number goes straight
  // into the system_error.
  if (error != 0) {
    throw std::system_error(error, std::generic_category(), "Could not start " + arguments.front());
  }
  return pid;
}

}  // namespace vaskel
