#pragma once

// SIGINT, SIGTERM and SIGHUP end the program in order: every browser and driver it started
// is ended and every temporary profile removed, one line says that the program was
// interrupted, and the process ends with status 128 + the signal's number. The handlers
// themselves only write the signal's number to a pipe (the one async-signal-safe thing
// needed); a thread, or the desktop program's event loop, watches the pipe's reading end
// and does the rest.

#include <functional>
#include <optional>
#include <string>

namespace vaskel {

// Installs the handlers once (later calls return the same descriptor) and ignores SIGPIPE,
// so that writing to a closed pipe fails with an error and the program ends in order.
// Returns the reading end of the signals' pipe.
int install_ending_signal_handlers();

// The reading end; -1 before the handlers are installed.
int ending_signal_fd();

// The signal whose number waits in the pipe; none when nothing waits. Blocks until one
// arrives when the pipe is empty and block is true.
std::optional<int> take_ending_signal(bool block);

// "SIGINT", "SIGTERM", "SIGHUP", else "signal N".
std::string signal_name(int signal_number);

// "Interrupted by SIGINT: ending every browser brellow started and stopping."
std::string interrupted_line(int signal_number);

using SayLine = std::function<void(const std::string& line)>;

// Says the interrupted line, ends every recorded process group and temporary profile,
// says nothing more and ends the process with status 128 + signal_number. Exit handlers
// and destructors do not run: other threads may be using what they would destroy.
[[noreturn]] void end_after_signal(int signal_number, const SayLine& say);

// A program whose work ended (often because a signal's ending had the browsers ended
// under it) calls this before it returns its own status: after a signal it waits for the
// ending to end the process with 128 + signal, so that the status says it was interrupted.
void hold_while_ending_after_signal();

// For programs without an event loop: a thread of its own waits for an ending signal and
// then calls end_after_signal with the line sayer.
void end_on_ending_signals(SayLine say);

}  // namespace vaskel
