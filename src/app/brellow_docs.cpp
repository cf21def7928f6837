// Writes the manual pages and bash completions at build time from the programs' own option
// tables: brellow-docs {man|completion} {brellow|brellow-cli} OUTPUT

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "brellow/engine/base/calendar.h"
#include "brellow/session/args.h"
#include "brellow/platform/command_line.h"
#include "brellow/session/option_docs.h"
#include "brellow_cli.h"

namespace brellow {
namespace {

// The folder that the manual pages' examples pass to the report and pickle options.
constexpr const char* kSamplesPath = "/usr/share/brellow/samples";

// One option per line, continued with backslashes, so the page keeps its width.
std::string samples_example(const std::string& program, const std::string& extra) {
  const std::string samples = kSamplesPath;
  std::string text = program;
  // Each argument starts a new line after a backslash and four spaces; extra is appended to the
  // last line, as " --dry_run" is for the console page.
  for (const std::string& argument :
       {"--items_csv " + samples + "/Items.csv", "--orders_csv " + samples + "/Orders.csv",
        "--refunds_csv " + samples + "/Refunds.csv", std::string("--pickled_epoch 1711929600"),
        "--mint_pickle_location " + samples}) {
    text += " \\\n    " + argument;
  }
  return text + extra;
}

// Only the prose of the desktop program's page; manual_page combines it with the options taken
// from the parser.
ManualText gui_manual() {
  return ManualText{
      .version = std::string(VERSION),
      .description =
          "brellow reads your Amazon order history (the Items, Orders and Refunds reports, "
          "chosen as files or fetched through Chromium), finds the transaction of your "
          "finance program that paid for each shipment or refund, and proposes a clear "
          "description, a note with the order's details and, for orders of several items, a "
          "split into one line per item with a predicted category.\n\n"
          "This is the desktop program: the options pre-fill its form, Start Tagging shows "
          "the proposals for review, and only the ones you keep are sent.",
      .examples = "Open the window on the bundled sample data, which needs no network:\n\n" +
                  samples_example("brellow", ""),
      .see_also = "brellow-cli"};
}

ManualText cli_manual() {
  return ManualText{
      .version = std::string(VERSION),
      .description =
          "brellow-cli runs one tagging run from the console: it reads your Amazon order "
          "history, matches each shipment and refund to a transaction of your finance "
          "program and either prints the proposed updates (--dry_run, with --json as one JSON "
          "document) or sends every update.\n\n"
          "It ends with status 0 on success, 1 when the run fails and 2 for a command-line "
          "error.",
      .examples = "Print the proposals for the bundled sample data, which needs no network:\n\n" +
                  samples_example("brellow-cli", " --dry_run"),
      .see_also = "brellow"};
}

// Closing before the check means a failed flush also counts; returns 1 on any failure and 0
// otherwise.
int write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::cerr << "brellow-docs: cannot write " << path << "\n";
    return 1;
  }
  return 0;
}

// Builds the chosen program's parser with the same option definers the program itself uses, so
// pages and completions list the same options. CliSettings derives from RunSettings, so one object
// serves both definers.
int run(const std::string& kind, const std::string& program, const std::string& output) {
  CliSettings settings(local_today());
  CommandLineParser parser(program, std::string(PROGRAM_DESCRIPTION));
  ManualText manual;
  if (program == "brellow") {
    define_gui_args(parser, settings);
    manual = gui_manual();
  } else if (program == CLI_PROGRAM) {
    define_cli_args(parser, settings);
    manual = cli_manual();
  } else {
    std::cerr << "brellow-docs: unknown program " << program << "\n";
    // An unknown program or kind returns 2, the same status as a usage error.
    return 2;
  }
  if (kind == "man") return write(output, manual_page(parser, manual));
  if (kind == "completion") return write(output, bash_completion(parser));
  std::cerr << "brellow-docs: unknown kind " << kind << " (man or completion)\n";
  return 2;
}

}  // namespace
}  // namespace brellow

// Needs exactly three arguments: the kind, the program and the output path.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: brellow-docs {man|completion} {brellow|brellow-cli} OUTPUT\n";
    return 2;
  }
  return brellow::run(argv[1], argv[2], argv[3]);
}
