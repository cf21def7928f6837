#pragma once

// A tiny child process that ends our browsers when we cannot: it holds the reading end of
// a pipe whose writing end only this process holds, so the pipe closes however this
// process ends, SIGKILL and crashes included. It then ends the process groups and removes
// the folders it was told about, and exits. It is started with the first thing it must
// guard; until this process ends it only reads what it is told.

#include <sys/types.h>

#include <filesystem>

namespace vaskel {

// What the watchdog must end or remove should this process end before it does. Calls are
// cheap and safe from any thread; a watchdog that cannot be started is logged once and the
// program goes on (normal endings and signals still end the browsers).
void watchdog_guard_group(pid_t group);
// Said before the group's leader is reaped, so that its id cannot have been reused.
void watchdog_release_group(pid_t group);
void watchdog_guard_folder(const std::filesystem::path& folder);
void watchdog_release_folder(const std::filesystem::path& folder);

// The watchdog's process id; -1 when none was started.
pid_t watchdog_pid();

}  // namespace vaskel
