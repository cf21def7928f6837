/*
 * Splits the fuzz bytes at NUL bytes into arguments and parses them twice, each time with a new
 * parser and new settings. It checks that a message comes exactly when the outcome is not a parsed
 * command line, and that both parses agree. The settings take a fixed date rather than today's, so
 * a replayed input meets the same defaults.
 */
#include "command_line_exercise.h"

#include <string>
#include <vector>

#include "brellow/session/args.h"
#include "brellow/platform/command_line.h"
#include "fuzz_check.h"

namespace brellow {
namespace {

ParseResult parse_on_fresh_settings(const std::vector<std::string>& arguments) {
  RunSettings settings(Date(std::chrono::year(2024) / 6 / 15));
  CommandLineParser parser("brellow", std::string(PROGRAM_DESCRIPTION));
  define_gui_args(parser, settings);
  return parser.parse(arguments);
}

}  // namespace

void exercise_command_line(std::string_view data) {
  std::vector<std::string> arguments;
  while (!data.empty()) {
    const auto end = data.find('\0');
    arguments.emplace_back(data.substr(0, end));
    // A trailing NUL ends the loop without adding an empty argument, but inner ones keep theirs:
    // "a\0\0b" gives "a", "" and "b".
    data = end == std::string_view::npos ? std::string_view() : data.substr(end + 1);
  }
  const ParseResult first = parse_on_fresh_settings(arguments);
  fuzz_check(first.parsed() == first.message.empty(),
             "help and errors come with a message, a parsed command line with none");
  const ParseResult second = parse_on_fresh_settings(arguments);
  fuzz_check(second.outcome == first.outcome && second.message == first.message,
             "the same arguments give the same outcome");
}

}  // namespace brellow
