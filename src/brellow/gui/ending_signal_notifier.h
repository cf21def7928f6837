#pragma once

// The desktop program's side of the ending signals (vaskel/ending_signals.h): the signals'
// pipe is watched by a socket notifier on the event loop, so that a SIGINT, SIGTERM or
// SIGHUP ends every browser and then the program, the way the console program ends.

namespace brellow {

// Needs the application object; does nothing when the handlers are not installed.
void end_program_on_signals_from_event_loop();

}  // namespace brellow
