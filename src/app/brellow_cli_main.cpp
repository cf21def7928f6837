#include "brellow_cli.h"

int main(int argc, char** argv) {
  return brellow::run_brellow_cli(argc, argv);
}
