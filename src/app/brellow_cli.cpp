#include "brellow_cli.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "brellow/engine/program/args.h"
#include "brellow/engine/program/command_line.h"
#include "brellow/engine/program/logging.h"
#include "brellow/engine/tagging/dry_run_report.h"
#include "brellow/engine/tagging/tagging_run.h"
#include "brellow/services/console.h"
#include "brellow/services/console_progress.h"
#include "brellow/services/export_order_source.h"
#include "brellow/services/mint_client.h"
#include "brellow/services/mint_data_source.h"
#include "brellow/services/order_history.h"

namespace brellow {
namespace {

struct CliSettings : RunSettings {
  using RunSettings::RunSettings;
  bool dry_run = false;
  bool json = false;
};

void report_error(const std::string& message) {
  get_logger(TAGGER_LOG)->error(message);
}

bool is_empty(const std::optional<std::string>& text) {
  return !text || text->empty();
}

// The run stops on empty credentials; on a console the person can still type them.
void ask_missing_credentials(RunSettings& settings) {
  const bool fetches_reports = !settings.reads_local_reports() && !settings.reads_amazon_export();
  if (fetches_reports && is_empty(settings.amazon_email)) {
    settings.amazon_email = prompt_line("Amazon email: ");
  }
  if (fetches_reports && is_empty(settings.amazon_password)) {
    settings.amazon_password = prompt_secret("Amazon password: ");
  }
  if (settings.reads_snapshot()) return;
  if (is_empty(settings.mint_email)) settings.mint_email = prompt_line("Mint email: ");
  if (is_empty(settings.mint_password)) settings.mint_password = prompt_secret("Mint password: ");
}

MintClientOptions client_options(const RunSettings& settings, const ProgressFactory& progress) {
  MintClientOptions options = mint_client_options(settings);
  options.mfa_input_callback = [](const std::string& prompt) {
    return prompt_line(prompt).value_or("");
  };
  options.progress_factory = progress;
  return options;
}

void print_dry_run(const CliSettings& settings, const UpdatesResult& result) {
  if (settings.json) {
    write_dry_run_json(std::cout, result);
  } else {
    std::fputs(dry_run_text(result).c_str(), stdout);
  }
  std::fflush(stdout);
}

int send(const CliSettings& settings, const UpdatesResult& result, MintClient& client,
         const ProgressFactory& progress) {
  try {
    const auto sink = progress("Sending updates to Mint", static_cast<int>(result.updates.size()));
    const int sent = client.send_updates(result.updates, *sink, settings.no_tag_categories);
    fmt::print("All done! {} newly tagged Mint transactions\n", sent);
    client.close();
    return 0;
  } catch (const std::exception& failure) {
    report_error(fmt::format("Internal error while sending updates: {}", failure.what()));
    return 1;
  }
}

int run(CliSettings& settings) {
  ask_missing_credentials(settings);

  const ProgressFactory progress = console_progress_factory(stderr, isatty(STDERR_FILENO) != 0);
  MintClient client(client_options(settings, progress));
  MintClientDataSource mint(client);
  BrowserReportFetcher fetcher;

  UpdatesResult result;
  try {
    if (settings.reads_amazon_export()) {
      const auto source = make_export_order_source(settings);
      result =
          create_updates_from_source(settings, *source, mint, report_error, progress, progress);
    } else {
      result = create_updates(settings, mint, fetcher, report_error, progress, progress);
    }
  } catch (const std::exception& failure) {
    report_error(fmt::format("Internal error while creating updates: {}", failure.what()));
    return 1;
  }
  if (!result.success) return 1;

  if (settings.dry_run) {
    print_dry_run(settings, result);
    client.close();
    return 0;
  }
  return send(settings, result, client, progress);
}

}  // namespace

int run_brellow_cli(int argc, char** argv) {
  try {
    start_logging(log_directory(), local_time(std::time(nullptr)));
  } catch (const LogSetupError& failure) {
    root_logger()->error(failure.what());
    return 1;
  }

  CliSettings settings(local_today());
  CommandLineParser parser("brellow-cli", std::string(PROGRAM_DESCRIPTION));
  define_common_args(parser, settings);
  parser.add(flag_option("--dry_run", settings.dry_run,
                         "Do not modify Mint; print the proposed updates instead."));
  parser.add(flag_option("--json", settings.json,
                         "With --dry_run, print the proposed updates, the unmatched orders and "
                         "refunds and the statistics as one JSON document on standard output."));
  const auto parsed = parser.parse(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.parsed()) {
    const bool help = parsed.outcome == ParseResult::Outcome::kHelp;
    std::fputs(parsed.message.c_str(), help ? stdout : stderr);
    return parsed.exit_status();
  }
  return run(settings);
}

}  // namespace brellow
