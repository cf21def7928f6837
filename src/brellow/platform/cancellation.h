#pragma once

// A stop request for the work running on one thread: waits for the person (a sign-in, an
// account sync) check it at every poll, so a Cancel in the window ends them within a poll
// interval instead of after minutes.

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>

namespace vaskel {

using StopFlag = std::shared_ptr<std::atomic<bool>>;

// The work on this thread was asked to stop.
class CancelledError : public std::runtime_error {
 public:
  CancelledError() : std::runtime_error("Stopped at the person's request") {}
};

// Waits on the calling thread watch the flag (none: they cannot be stopped).
void watch_stop_flag(StopFlag flag);
// Throws CancelledError when the calling thread's flag is set.
void throw_if_stopped();
// Sleeps for the duration in short slices, throwing CancelledError once the flag is set.
void sleep_unless_stopped(std::chrono::milliseconds duration);

}  // namespace vaskel
