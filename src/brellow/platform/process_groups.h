#pragma once

// The process groups this program started (each a driver and the browsers it started) and
// the temporary browser profiles they use. Whatever way the program ends, these are ended
// and removed: by their owners, by the process-exit actions, after an ending signal, or by
// the watchdog when this process is killed outright.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>

namespace vaskel {

// Recorded right after the group's leader is started (a driver, or another child such as
// the Actual Budget bridge), with the temporary profile its browser uses (removed once the
// group has ended); recording again replaces the profile.
void record_process_group(pid_t group,
                          const std::optional<std::filesystem::path>& temporary_folder);
// Ends the group (SIGTERM, then SIGKILL for what is left after the grace period), reaps
// its leader, removes its temporary folder and forgets it. Also for a group that was
// never recorded.
void end_process_group(pid_t group, std::chrono::milliseconds grace = std::chrono::seconds(5));
// The same for a group that is still recorded; nothing when it is not (another thread,
// quitting say, has ended it already, and its id may since belong to someone else).
void end_recorded_process_group(pid_t group,
                                std::chrono::milliseconds grace = std::chrono::seconds(5));

// Ends every recorded group and removes their folders; safe from any thread. Groups that
// another thread is ending are waited for (at most 15 s). The process-exit actions call
// it, so does the ending after a signal, and a front-end that must quit while another
// thread is blocked.
void end_recorded_process_groups();

// A fresh folder, private to us, under the system's temporary folder for a browser profile
// that must not outlive the run ("brellow-profile-XXXXXX"). The watchdog removes it
// should the program be killed.
std::filesystem::path make_temporary_profile_folder();
// Removes such a folder now (the browser using it has ended).
void remove_temporary_profile_folder(const std::filesystem::path& folder);

}  // namespace vaskel
