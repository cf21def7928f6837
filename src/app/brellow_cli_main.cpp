/*
 * Sets up process protection and signal handling, runs the console program, then holds for any
 * signal-driven ending before returning its status.
 */
#include "brellow/session/process_start.h"
#include "brellow_cli.h"
#include "brellow/platform/ending_signals.h"

int main(int argc, char** argv) {
  brellow::protect_process();
  brellow::end_console_program_on_signals();
  const int status = brellow::run_brellow_cli(argc, argv);
  vaskel::hold_while_ending_after_signal();
  return status;
}
