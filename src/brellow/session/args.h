#pragma once

// The run settings: the one record of every option of a tagging run. The command line
// pre-fills it, the desktop form edits it in place and each run reads it when it starts.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brellow/build_settings.h"
#include "brellow/engine/amazon/report_stream.h"
#include "brellow/engine/base/calendar.h"
#include "brellow/engine/tagging/tagging_run.h"
#include "brellow/platform/command_line.h"
#include "brellow/platform/paths.h"
#include "brellow/sources/amazon/export_order_source.h"

namespace brellow {

inline constexpr std::string_view VERSION = build_settings::kVersion;
inline constexpr std::string_view PROGRAM_DESCRIPTION =
    "Tag Amazon payments in YNAB, Actual Budget, statement files or Mint with itemized Amazon "
    "history.";
// The help's closing part: what the programs read from the environment.
inline constexpr std::string_view ENVIRONMENT_HELP =
    "environment:\n"
    "  BRELLOW_AMAZON_PASSWORD\n"
    "                        The Amazon password, when --amazon_password is not given; safer\n"
    "                        than the option, which other programs can see.\n"
    "  BRELLOW_MINT_PASSWORD The Mint password, when --mint_password is not given.\n"
    "  BRELLOW_ACTUAL_PASSWORD\n"
    "                        The Actual Budget server's password (--ledger actual).\n"
    "  BRELLOW_ACTUAL_ENCRYPTION_PASSWORD\n"
    "                        The key of an end-to-end encrypted Actual budget.\n"
    "  BRELLOW_YNAB_TOKEN    The YNAB personal access token (--ledger ynab).\n"
    "  BRELLOW_CHROME_NO_SANDBOX\n"
    "                        1: start Chromium without its sandbox, where it cannot run with\n"
    "                        it (as root it always runs without).\n";
inline constexpr int DEFAULT_ORDER_HISTORY_DAYS = 90;

// Every field holds its default until the command line or the form changes it. The one
// record is shared by reference, never copied. The update computation's options are its
// first part.
struct RunSettings : TaggingRunOptions {
  // Date defaults count from today, which the caller supplies.
  explicit RunSettings(Date today);
  RunSettings& operator=(const RunSettings&) = delete;

  // Both Amazon credentials, and both Mint credentials, hold text.
  bool has_amazon_credentials() const;
  bool has_mint_credentials() const;
  // The Items and Orders reports are chosen, so the run reads local reports.
  bool reads_local_reports() const { return items_csv && orders_csv; }
  // An Amazon data export is given, so the run reads the history from it instead of
  // reports or fetching.
  bool reads_amazon_export() const { return amazon_export.has_value(); }
  // A snapshot epoch is given, so the run reads Mint's data from a local snapshot.
  bool reads_snapshot() const { return pickled_epoch && *pickled_epoch != 0; }

  // A run's own copy, taken when it starts: the run reads it while the form goes on
  // editing the original. Report streams are shared, so replacing the form's stream
  // never ends a read the run is still doing.
  std::unique_ptr<RunSettings> copy_for_run() const {
    return std::unique_ptr<RunSettings>(new RunSettings(*this));
  }

  std::optional<std::string> amazon_email;
  std::optional<std::string> amazon_password;
  Date order_history_start_date;
  Date order_history_end_date;
  std::string report_download_location = default_report_download_directory().string();
  std::optional<ReportStream> items_csv;
  std::optional<ReportStream> orders_csv;
  std::optional<ReportStream> refunds_csv;
  std::optional<std::string> mint_email;
  std::optional<std::string> mint_password;
  std::string mint_mfa_method = "sms";
  bool mint_wait_for_sync = false;
  // None: the browser works with a temporary profile.
  std::optional<std::string> session_path = default_session_directory().string();
  bool headless = false;
  bool save_pickle_backup = false;
  std::optional<std::int64_t> pickled_epoch;
  std::string mint_pickle_location = default_snapshot_directory().string();
  // The desktop program has no console to prompt on; nothing sets this.
  bool prompt_retag = false;
  // Where the person keeps their finances: a key of the ledger registry.
  std::string ledger = "mint";
  // Actual Budget: the sync server, the budget (name or sync id) and the accounts to read
  // (comma-separated names; none: every open on-budget account). Its secrets come from the
  // environment or a prompt, never from here.
  std::optional<std::string> actual_server_url;
  std::optional<std::string> actual_budget;
  std::optional<std::string> actual_accounts;

  // The statement ledger: a statement file in, an enriched copy out.
  std::optional<std::string> statement;
  std::optional<std::string> statement_output;
  // qif, hledger, beancount or csv; empty: from the output's extension.
  std::string statement_format;
  std::string statement_account = "Liabilities:Credit Card";
  // "date=Transaction Date,description=Description,amount=Amount" (names or 1-based numbers).
  std::optional<std::string> statement_columns;
  // "MM/DD/YYYY", "DD/MM/YYYY", "YYYY-MM-DD" ...; none: the usual US and ISO forms.
  std::optional<std::string> statement_date_format;
  // negative or positive: the sign of purchases in a CSV statement; empty: from its shape.
  std::string statement_sign;
  // An existing output file may be replaced.
  bool overwrite = false;
  // YNAB: the budget by name or id (none: the last used one), and the accounts to read by
  // name, comma-separated (none: every open on-budget account). The access token is never
  // a setting: it comes from the environment or is asked for.
  std::optional<std::string> ynab_budget;
  std::optional<std::string> ynab_accounts;
  // Amazon's data export: the zip file as downloaded or the folder it unpacks to.
  std::optional<std::string> amazon_export;
  // Its account's label (empty: the file's name), then the exports of the household's
  // other accounts (--amazon_export given again), in the order given.
  std::string amazon_export_label;
  std::vector<AmazonExportChoice> more_amazon_exports;
  // Monarch: the accounts to read by name, comma-separated (none: every account). The
  // person signs in in the browser; no Monarch secret is ever a setting.
  std::optional<std::string> monarch_accounts;

 protected:
  RunSettings(const RunSettings&) = default;
};

// Registers the options every front-end shares, binding each to its field of `settings`.
// A front-end with options of its own derives its record from RunSettings and adds them
// to the same parser afterwards.
void define_common_args(CommandLineParser& parser, RunSettings& settings);
// The options of order sources and ledgers; they follow every front-end's own options,
// so the first version's help order stays.
void define_ledger_args(CommandLineParser& parser, RunSettings& settings);
// --version ("brellow 1.29"): the last option of every front-end, after the ledger options.
void define_version_arg(CommandLineParser& parser);
// The common options, --prompt_retag (which the desktop program accepts and ignores), the
// ledger options, then --version.
void define_gui_args(CommandLineParser& parser, RunSettings& settings);

// Settings field name -> help text, one entry per option in definition order ("help"
// included); the form's tooltips come from here.
using NameToHelp = std::vector<std::pair<std::string, std::string>>;
NameToHelp get_name_to_help_dict(const CommandLineParser& parser);

// Handlers for the settings' own kinds of value.
ValueHandler store_date(Date& target);
// Opens the file now, so a file that cannot be opened is a command-line error.
ValueHandler store_report_stream(std::optional<ReportStream>& target);
// --amazon_export: "label=path" or a path, of a file or folder that exists now (anything
// else is a command-line error); the first sets amazon_export, the others follow it.
ValueHandler store_amazon_export(RunSettings& settings);

}  // namespace brellow
