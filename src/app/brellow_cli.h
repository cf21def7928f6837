#pragma once

// The console front-end: one tagging run from the command line, then either the proposed
// updates printed (--dry_run) or every update sent to Mint. Returns the exit status.

namespace brellow {

int run_brellow_cli(int argc, char** argv);

}  // namespace brellow
