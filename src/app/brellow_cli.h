#pragma once

// The console front-end: one tagging run from the command line, then either the proposed
// updates printed (--dry_run) or every update sent to the ledger. Returns the exit status.

#include "brellow/services/tagging_session.h"

namespace brellow {

int run_brellow_cli(int argc, char** argv);
// The same with the session's parts given, so a test can run the console program on a
// fake order source and ledger.
int run_brellow_cli(int argc, char** argv, const SessionParts& parts);

}  // namespace brellow
