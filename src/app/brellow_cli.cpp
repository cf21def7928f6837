/*
 * Runs the console program: it starts logging, parses the command line into CliSettings, then
 * drives a TaggingSession that first builds the proposed updates and then prints them or sends
 * them. The session reaches the console through SessionHooks for prompts, progress and critical
 * messages. Errors go to the tagger log and become exit statuses: 1 for a failed run, and the
 * parser's own status for help or a bad command line. The session is closed after a dry run, after
 * a failed statistics write and after a completed send.
 */
#include "brellow_cli.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "brellow/engine/ledger/ledger.h"
#include "brellow/session/ledger_registry.h"
#include "brellow/session/args.h"
#include "brellow/platform/command_line.h"
#include "brellow/platform/log_files.h"
#include "brellow/engine/tagging/dry_run_report.h"
#include "brellow/engine/tagging/monthly_totals.h"
#include "brellow/engine/base/fatal_run_error.h"
#include "brellow/platform/console.h"
#include "brellow/platform/console_progress.h"
#include "brellow/session/process_start.h"
#include "brellow/session/run_failure_text.h"
#include "brellow/session/tagging_session.h"

namespace brellow {
namespace {

void report_error(const std::string& message) {
  get_logger(TAGGER_LOG)->error(message);
}

SessionHooks console_hooks(const ProgressFactory& progress) {
  SessionHooks hooks;
  // Secret prompts go to prompt_secret and all others to prompt_line, and their results are
  // returned unchanged.
  hooks.ask = [](const std::string& prompt, bool secret) {
    return secret ? prompt_secret(prompt) : prompt_line(prompt);
  };
  hooks.ask_one_time_code = [](const std::string& prompt) {
    // An unanswered one-time-code prompt becomes an empty code.
    return prompt_line(prompt).value_or("");
  };
  hooks.progress = progress;
  hooks.on_critical = report_error;
  return hooks;
}

void print_dry_run(const CliSettings& settings, const UpdatesResult& result) {
  if (settings.json) {
    write_dry_run_json(std::cout, result);
  } else {
    std::fputs(dry_run_text(result).c_str(), stdout);
  }
  std::fflush(stdout);
}

// The monthly figures of the statistics chart as CSV; false after saying why it failed.
bool write_stats_csv(const std::string& path, const UpdatesResult& result) {
  const std::string csv = monthly_totals_csv(monthly_totals(result.orders, result.refunds));
  // Each step runs only while the stream is still good, and close flushes, so failing to open,
  // write or flush all end in the one error branch below.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (file) file << csv;
  if (file) file.close();
  if (!file) {
    report_error(
        fmt::format("Could not write the statistics to '{}': {}. Check that its folder "
                    "exists and can be written to.",
                    path, std::strerror(errno)));
    return false;
  }
  return true;
}

int send(const CliSettings& settings, TaggingSession& session, const UpdatesResult& result,
         const ProgressFactory& progress) {
  try {
    // The progress sink is sized to the number of updates about to be sent.
    const auto sink = progress(fmt::format("Sending updates to {}", ledger_display_name(settings.ledger)),
                               static_cast<int>(result.updates.size()));
    // apply returns how many updates went out, and that count goes into the closing message.
    const int sent = session.apply(result.updates, *sink);
    fmt::print("{}\n", all_done_text(settings.ledger, sent));
    session.close();
    return 0;
  } catch (const FatalRunError&) {
    return 1;  // its line is logged
  } catch (const LedgerApplyError& stopped) {
    report_error(stopped.what());  // says what was sent and why the next one failed
    return 1;
  } catch (...) {
    report_error(run_failure_text(RunStage::kSending, std::current_exception()));
    return 1;
  }
}

int run(CliSettings& settings, const SessionParts& parts) {
  // The factory is told whether stderr is a terminal, and its sinks draw there.
  const ProgressFactory progress = console_progress_factory(stderr, isatty(STDERR_FILENO) != 0);
  TaggingSession session(settings, console_hooks(progress), parts);

  UpdatesResult result;
  try {
    result = session.create_updates();
  } catch (const FatalRunError&) {
    return 1;  // its line is logged
  } catch (...) {
    report_error(run_failure_text(RunStage::kCreating, std::current_exception()));
    return 1;
  }
  // An unsuccessful result ends with 1 before anything is written or sent.
  if (!result.success) return 1;
  // Before anything is sent, so a failure here changes nothing in the ledger.
  if (settings.stats_csv && !write_stats_csv(*settings.stats_csv, result)) {
    session.close();
    return 1;
  }

  if (settings.dry_run) {
    print_dry_run(settings, result);
    session.close();
    return 0;
  }
  // send closes the session only when every update has been applied.
  return send(settings, session, result, progress);
}

}  // namespace

void define_cli_args(CommandLineParser& parser, CliSettings& settings) {
  define_common_args(parser, settings);
  parser.add(flag_option("--dry_run", settings.dry_run,
                         "Do not modify your ledger; print the proposed updates instead."));
  parser.add(flag_option("--json", settings.json,
                         "With --dry_run, print the proposed updates, the unmatched orders and "
                         "refunds and the statistics as one JSON document on standard output."));
  define_ledger_args(parser, settings);
  parser.add(value_option("--stats_csv", store_text(settings.stats_csv),
                          "Write the Amazon spend and refunds of each month in the reports' "
                          "range to this CSV file (month,spend,refunds; dollars)."));
  define_version_arg(parser);
}

int run_brellow_cli(int argc, char** argv) {
  return run_brellow_cli(argc, argv, real_session_parts());
}

int run_brellow_cli(int argc, char** argv, const SessionParts& parts) {
  // Logging starts before parsing, so later failures have a log to go to; if logging cannot start,
  // the root logger gets the message.
  try {
    start_logging(log_directory(), local_time(std::time(nullptr)));
  } catch (const LogSetupError& failure) {
    root_logger()->error(failure.what());
    return 1;
  }

  CliSettings settings(local_today());
  CommandLineParser parser{std::string(CLI_PROGRAM), std::string(PROGRAM_DESCRIPTION)};
  define_cli_args(parser, settings);
  // argv[0] is the program's name and is left out of the arguments.
  const auto parsed = parser.parse(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.parsed()) {
    const bool help = parsed.outcome == ParseResult::Outcome::kHelp;
    std::fputs(parsed.message.c_str(), help ? stdout : stderr);
    // Help goes to stdout and errors go to stderr, with the exit status taken from the parser.
    return parsed.exit_status();
  }
  // Runs only after a successful parse, because it works from the parsed settings.
  hide_command_line_passwords(argc, argv, settings, *root_logger());
  take_passwords_from_environment(settings);
  return run(settings, parts);
}

}  // namespace brellow
