// Opens an Actual Budget ledger's session, says the folder of the budget's local copy and
// then ends as asked, so a test can see the copy go with the program however it ends:
//   actual_exit_probe <server url> <budget> return|wait|abort
// return: main returns with the session open; wait: until a signal (Ctrl-C) ends it;
// abort: the program aborts. The server's password comes from BRELLOW_ACTUAL_PASSWORD.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "brellow/ledgers/actual/actual_ledger.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  brellow::ActualLedgerOptions options;
  options.server_url = argv[1];
  options.budget = argv[2];
  // Never closed nor destroyed: only the program's ending may remove the copy.
  auto* ledger = new brellow::ActualLedger(options, brellow::SessionHooks{});
  ledger->categories();
  std::printf("folder %s\n", ledger->data_folder()->c_str());
  std::fflush(stdout);
  const std::string mode = argv[3];
  if (mode == "wait") {
    for (;;) pause();
  }
  if (mode == "abort") std::abort();
  return 0;
}
