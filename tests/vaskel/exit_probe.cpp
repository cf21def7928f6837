// Starts a browser and ends the process without closing it, so that a test can see
// whether the process-exit actions end the browser and its driver.

#include <cstdlib>
#include <iostream>

#include "brellow/browser/chrome.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  vaskel::set_additional_chrome_arguments({"disable-quic", "no-first-run",
                                           "disable-background-networking",
                                           "disable-component-update", "disable-sync"});
  auto driver = vaskel::start_chrome(vaskel::acquire_chrome_driver(argv[1]), true,
                                     std::filesystem::path(argv[1]));
  std::cout << driver->driver_pid() << std::endl;
  driver.release();  // never closed: only the exit actions are left to end it
  std::exit(0);
}
