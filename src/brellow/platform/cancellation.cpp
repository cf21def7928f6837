/*
 * Keeps one stop flag per thread and checks it on request; a sleep is cut into slices so that a
 * flag set meanwhile is seen within one slice.
 */
#include "brellow/platform/cancellation.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace vaskel {
namespace {

thread_local StopFlag watched;

constexpr std::chrono::milliseconds kSlice{100};

}  // namespace

void watch_stop_flag(StopFlag flag) {
  watched = std::move(flag);
}

void throw_if_stopped() {
  if (watched && watched->load()) throw CancelledError();
}

void sleep_unless_stopped(std::chrono::milliseconds duration) {
  const auto until = std::chrono::steady_clock::now() + duration;
  for (auto now = std::chrono::steady_clock::now(); now < until;
       now = std::chrono::steady_clock::now()) {
    throw_if_stopped();
    // The last slice is shortened to the time left, so a 250 ms sleep runs as slices of 100, 100
    // and 50 ms, with a check before each and one after.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kSlice, until - now));
  }
  throw_if_stopped();
}

}  // namespace vaskel
