#pragma once

// Actions run once when the process ends normally (return from main or exit()), newest
// first. Sessions use them to log out and end the browsers they started.

#include <functional>

namespace vaskel {

void run_at_process_exit(std::function<void()> action);

// Runs the registered actions now, newest first, from the calling thread; each action
// runs once, so they do not run again when the process ends.
void run_process_exit_actions_now();

}  // namespace vaskel
