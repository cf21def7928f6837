// The desktop program's start: logging, the command line, the run settings.

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "brellow/engine/args.h"
#include "brellow/engine/command_line.h"
#include "brellow/engine/logging.h"

namespace {

// Stands in for the main window until the desktop interface is built.
int run_main_window(brellow::RunSettings& /*settings*/, const brellow::NameToHelp& /*help*/) {
  brellow::get_logger(brellow::MAIN_WINDOW_LOG)
      ->info("The desktop window is not available in this build yet.");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    brellow::start_logging(brellow::log_directory(), brellow::local_time(std::time(nullptr)));
  } catch (const brellow::LogSetupError& failure) {
    brellow::root_logger()->error(failure.what());
    return 1;
  }

  brellow::RunSettings settings(brellow::local_today());
  brellow::CommandLineParser parser("brellow", std::string(brellow::PROGRAM_DESCRIPTION));
  brellow::define_gui_args(parser, settings);
  const auto parsed = parser.parse(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.parsed()) {
    const bool help = parsed.outcome == brellow::ParseResult::Outcome::kHelp;
    std::fputs(parsed.message.c_str(), help ? stdout : stderr);
    return parsed.exit_status();
  }
  return run_main_window(settings, brellow::get_name_to_help_dict(parser));
}
