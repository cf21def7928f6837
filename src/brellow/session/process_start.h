#pragma once

// What both programs do at their start, before anything else: keep what they create and
// what they hold private, and end in order on a signal.

#include <spdlog/logger.h>

#include "brellow/session/args.h"

namespace brellow {

inline constexpr const char* AMAZON_PASSWORD_VARIABLE = "BRELLOW_AMAZON_PASSWORD";
inline constexpr const char* MINT_PASSWORD_VARIABLE = "BRELLOW_MINT_PASSWORD";

// Files and folders created from now on are the person's alone (umask 077); no core dump
// is written and no other process of the person may read this one's memory while it holds
// passwords; SIGINT, SIGTERM and SIGHUP are caught (vaskel/ending_signals.h) and SIGPIPE is
// ignored. Existing files are left as they are.
void protect_process();

// The console program's ending on a signal: the interrupted line goes to the log (standard
// error and the log file), every browser is ended, and the status is 128 + signal.
void end_console_program_on_signals();

// A password given on the command line is overwritten in the process's argument memory (so
// that neither ps nor /proc shows it from now on) and one warning line suggests the prompt
// or the environment variable instead. Call right after parsing.
void hide_command_line_passwords(int argc, char** argv, const RunSettings& settings,
                                 spdlog::logger& log);

// A password not given on the command line is taken from BRELLOW_AMAZON_PASSWORD or
// BRELLOW_MINT_PASSWORD when set and not empty. Either variable is then removed from the
// environment and its text overwritten, so that no browser or driver we start inherits it.
void take_passwords_from_environment(RunSettings& settings);

}  // namespace brellow
