/*
 * Hardens the process at start and keeps passwords out of places other programs can read: the
 * argument memory, the environment and core dumps. Passwords are overwritten where they sit
 * through volatile writes. The environment variables are removed once their text has been taken.
 * On a signal, the console ending logs the line and flushes every logger.
 */
#include "brellow/session/process_start.h"

#include <spdlog/spdlog.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "brellow/engine/base/logging.h"
#include "brellow/platform/ending_signals.h"

namespace brellow {
namespace {

// Stops at the first NUL, so the whole C string becomes zeros and reads as empty afterwards.
void wipe(char* text) {
  // volatile: the compiler may not drop writes to memory nobody reads afterwards.
  for (volatile char* c = text; *c != '\0'; ++c) *c = '\0';
}

// The argument holds the password: as a value of its own, or after "--option=".
char* password_in(char* argument, const std::string& password) {
  const std::string_view text(argument);
  if (text == password) return argument;
  // Example with password "abc": the argument "abc" is wiped whole. "--amazon_password=abc"
  // returns the pointer just after '=', so only "abc" is zeroed and the option name stays. Any
  // argument with that value matches, whichever option it belongs to.
  const auto equals = text.find('=');
  if (text.starts_with("--") && equals != std::string_view::npos &&
      text.substr(equals + 1) == password)
    return argument + equals + 1;
  return nullptr;
}

bool wipe_password(int argc, char** argv, const std::optional<std::string>& password) {
  // An empty password would equal an empty argument, so nothing is wiped then.
  if (!password || password->empty()) return false;
  bool wiped = false;
  // Starts at 1 because argv[0] is the program's name.
  for (int i = 1; i < argc; ++i) {
    if (char* value = password_in(argv[i], *password)) {
      wipe(value);
      wiped = true;
    }
  }
  return wiped;
}

void take_from_environment(const char* variable, std::optional<std::string>& password) {
  char* value = std::getenv(variable);
  if (value == nullptr) return;
  // A password already given keeps precedence, but the variable is still wiped and removed either
  // way.
  if (!password && *value != '\0') password = std::string(value);
  wipe(value);
  ::unsetenv(variable);
}

}  // namespace

void protect_process() {
  ::umask(077);
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  vaskel::install_ending_signal_handlers();
}

void end_console_program_on_signals() {
  vaskel::end_on_ending_signals([](const std::string& line) {
    root_logger()->error(line);
    // Every registered spdlog logger is flushed so that the line reaches the log file before the
    // process ends.
    spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
  });
}

void hide_command_line_passwords(int argc, char** argv, const RunSettings& settings,
                                 spdlog::logger& log) {
  std::vector<std::string> variables;
  if (wipe_password(argc, argv, settings.amazon_password))
    variables.emplace_back(AMAZON_PASSWORD_VARIABLE);
  if (wipe_password(argc, argv, settings.mint_password))
    variables.emplace_back(MINT_PASSWORD_VARIABLE);
  if (variables.empty()) return;
  log.warn(
      "A password on the command line can be seen by other programs while brellow starts; "
      "leave it out to be asked for it, or set {}.",
      variables.size() == 1 ? variables[0] : variables[0] + " and " + variables[1]);
}

void take_passwords_from_environment(RunSettings& settings) {
  take_from_environment(AMAZON_PASSWORD_VARIABLE, settings.amazon_password);
  take_from_environment(MINT_PASSWORD_VARIABLE, settings.mint_password);
}

}  // namespace brellow
