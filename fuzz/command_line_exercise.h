#pragma once

// The command line driven by arbitrary bytes, shared by the fuzz target and the test that
// replays the inputs the fuzzer once failed on.

#include <string_view>

namespace brellow {

// The bytes, split at NUL bytes, are the arguments of the desktop program's command line.
// Parsing never throws, ends in one of its three outcomes with a message where one is
// due, and gives the same outcome when repeated on fresh settings. Any broken invariant
// aborts.
void exercise_command_line(std::string_view data);

}  // namespace brellow
