/*
 * Turns SIGINT, SIGTERM and SIGHUP into bytes on a pipe. The handler only notes that a signal came
 * and writes its number. take_ending_signal reads the number from the other end, either polled by
 * an event loop or blocked on by the thread of end_on_ending_signals, which then ends the recorded
 * process groups and exits. install_ending_signal_handlers must run first; until it does, the
 * reading end is -1 and nothing can be taken.
 */
#include "brellow/platform/ending_signals.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include "brellow/platform/process_groups.h"

namespace vaskel {
namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

int read_end = -1;
volatile sig_atomic_t write_end = -1;
// Stays set after the byte has been taken, so hold_while_ending_after_signal still knows an ending
// is under way.
volatile sig_atomic_t signal_noted = 0;

void note_signal(int signal_number) {
  // The handler's write may change errno under the code it interrupted, so the old value is put
  // back.
  const int saved_errno = errno;
  signal_noted = 1;
  const auto byte = static_cast<unsigned char>(signal_number);
  // The pipe does not block: a flood of signals loses only repeats.
  [[maybe_unused]] const ssize_t ignored = write(write_end, &byte, 1);
  errno = saved_errno;
}

}  // namespace

int install_ending_signal_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    int ends[2];
    // If the pipe cannot be made, no handler is installed and the reading end stays -1, which
    // callers take as "no signal handling".
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    read_end = ends[0];
    write_end = ends[1];
    struct sigaction action {};
    action.sa_handler = note_signal;
    // SA_RESTART lets interrupted system calls resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal_number : kEndingSignals) sigaction(signal_number, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, nullptr);
  });
  return read_end;
}

int ending_signal_fd() {
  return read_end;
}

std::optional<int> take_ending_signal(bool block) {
  if (read_end < 0) return std::nullopt;
  if (!block) {
    const int flags = fcntl(read_end, F_GETFL);
    // Other readers keep a blocking descriptor: O_NONBLOCK is set only for this one read, then the
    // old flags are restored.
    fcntl(read_end, F_SETFL, flags | O_NONBLOCK);
    unsigned char byte = 0;
    const ssize_t count = read(read_end, &byte, 1);
    fcntl(read_end, F_SETFL, flags);
    return count == 1 ? std::optional<int>(byte) : std::nullopt;
  }
  while (true) {
    unsigned char byte = 0;
    const ssize_t count = read(read_end, &byte, 1);
    if (count == 1) return byte;
    if (count < 0 && errno == EINTR) continue;
    return std::nullopt;
  }
}

std::string signal_name(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return fmt::format("signal {}", signal_number);
  }
}

std::string interrupted_line(int signal_number) {
  return fmt::format("Interrupted by {}: ending every browser brellow started and stopping.",
                     signal_name(signal_number));
}

void end_after_signal(int signal_number, const SayLine& say) {
  try {
    if (say) say(interrupted_line(signal_number));
    end_recorded_process_groups();
  } catch (...) {
    // Nothing may keep the process from ending; the watchdog ends what is left.
  }
  // _exit skips atexit handlers and destructors. Example: SIGINT (2) gives status 130.
  _exit(128 + signal_number);
}

void hold_while_ending_after_signal() {
  if (!signal_noted) return;
  // The ending ends the process with the signal's status; a minute covers its waits.
  for (int waited = 0; waited < 600; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void end_on_ending_signals(SayLine say) {
  if (install_ending_signal_handlers() < 0) return;
  std::thread([say = std::move(say)] {
    if (const auto signal_number = take_ending_signal(true)) end_after_signal(*signal_number, say);
  }).detach();
}

}  // namespace vaskel
