#pragma once

// Actions run once when the process ends normally (return from main or exit()), newest
// first. Sessions use them to log out and end the browsers they started.

#include <functional>

namespace vaskel {

void run_at_process_exit(std::function<void()> action);

}  // namespace vaskel
