#pragma once

// Ending the program from the middle of a run, on whichever thread the run is on.

#include <spdlog/logger.h>

#include <string>

namespace brellow {

// Logs the line, ends every browser and driver still open (the process-exit actions),
// flushes the log and ends the process with status 1. Static objects are not destroyed,
// so another thread still using them cannot crash the exit.
[[noreturn]] void end_program_with_status_1(spdlog::logger& log, spdlog::level::level_enum level,
                                            const std::string& line);

}  // namespace brellow
