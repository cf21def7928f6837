#pragma once

// Questions asked at the console.

#include <iosfwd>
#include <optional>
#include <string>

namespace brellow {

// Writes the prompt to the terminal (standard error when the input is not a terminal),
// never to standard output, and reads one line from standard input; none at end of input.
std::optional<std::string> prompt_line(const std::string& prompt);

// As prompt_line, but what is typed is not echoed when the input is a terminal. The
// terminal's echo is restored whatever happens: a normal answer, end of input, a read
// error, or a signal that ends the process while it waits (the signal then goes on to the
// program's own handling). Stopped with Ctrl-Z, the terminal echoes again; continued, echo
// is off again for the rest of the secret.
std::optional<std::string> prompt_secret(const std::string& prompt);
std::optional<std::string> prompt_secret(const std::string& prompt, int input_fd,
                                         std::ostream& output);

}  // namespace brellow
