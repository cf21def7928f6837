#pragma once

// The console front-end: one tagging run from the command line, then either the proposed
// updates printed (--dry_run) or every update sent to the ledger. Returns the exit status.

#include <optional>
#include <string>
#include <string_view>

#include "brellow/session/args.h"
#include "brellow/platform/command_line.h"
#include "brellow/session/tagging_session.h"

namespace brellow {

inline constexpr std::string_view CLI_PROGRAM = "brellow-cli";

struct CliSettings : RunSettings {
  using RunSettings::RunSettings;
  bool dry_run = false;
  bool json = false;
  // Amazon spend and refunds by month are written here once the reports are read.
  std::optional<std::string> stats_csv;
};

// The console program's options, in help order: the common ones, --dry_run and --json, the
// ledger options, --stats_csv, --version. The help, the manual page and the completion all come
// from here.
void define_cli_args(CommandLineParser& parser, CliSettings& settings);

int run_brellow_cli(int argc, char** argv);
// The same with the session's parts given, so a test can run the console program on a
// fake order source and ledger.
int run_brellow_cli(int argc, char** argv, const SessionParts& parts);

}  // namespace brellow
