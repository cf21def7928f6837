#include "brellow/services/process_start.h"
#include "brellow_cli.h"

int main(int argc, char** argv) {
  brellow::protect_process();
  brellow::end_console_program_on_signals();
  return brellow::run_brellow_cli(argc, argv);
}
