// The desktop program's start: logging, the command line, the run settings, the window.

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "brellow/session/args.h"
#include "brellow/platform/command_line.h"
#include "brellow/session/given_options.h"
#include "brellow/platform/log_files.h"
#include "brellow/gui/remembered_settings.h"
#include "brellow/gui/tagger_gui.h"
#include "brellow/session/process_start.h"

// Starts the desktop program: logging first, then the command line, where help or a parse error
// ends the run with the parser's status. Passwords given on the command line are hidden and ones
// in the environment taken in before the window is built. The window gets the parsed settings,
// each option's help text, the default settings file and the options found among the raw
// arguments, and create_gui's result becomes the exit status.
int main(int argc, char** argv) {
  brellow::protect_process();
  try {
    brellow::start_logging(brellow::log_directory(), brellow::local_time(std::time(nullptr)));
  } catch (const brellow::LogSetupError& failure) {
    brellow::root_logger()->error(failure.what());
    return 1;
  }

  brellow::RunSettings settings(brellow::local_today());
  brellow::CommandLineParser parser("brellow", std::string(brellow::PROGRAM_DESCRIPTION));
  brellow::define_gui_args(parser, settings);
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const auto parsed = parser.parse(arguments);
  if (!parsed.parsed()) {
    const bool help = parsed.outcome == brellow::ParseResult::Outcome::kHelp;
    std::fputs(parsed.message.c_str(), help ? stdout : stderr);
    return parsed.exit_status();
  }
  brellow::hide_command_line_passwords(argc, argv, settings, *brellow::root_logger());
  brellow::take_passwords_from_environment(settings);
  brellow::TaggerGuiOptions options;
  options.settings_file = brellow::default_settings_file();
  options.given = brellow::given_options(parser, arguments);
  brellow::TaggerGui gui(settings, brellow::get_name_to_help_dict(parser), std::move(options));
  return gui.create_gui();
}
