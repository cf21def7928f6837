/*
 * Logs one line, runs the process-exit actions and flushes every output before ending the process
 * with status 1 from any thread.
 */
#include "brellow/platform/program_end.h"

#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "brellow/platform/exit_actions.h"

namespace brellow {

void end_program_with_status_1(spdlog::logger& log, spdlog::level::level_enum level,
                               const std::string& line) {
  log.log(level, line);
  try {
    vaskel::run_process_exit_actions_now();
  } catch (...) {
    // Nothing may keep the process from ending.
  }
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // std::_Exit runs no atexit handlers and no static destructors, which is why the exit actions
  // and the flushes are done by hand above.
  std::_Exit(1);
}

}  // namespace brellow
