/*
 * Declares every command-line option and writes each parsed value straight into a RunSettings.
 * Each define_* helper adds one group of options to the parser. define_common_args and
 * define_ledger_args are the two large groups, and define_gui_args combines them with the GUI's
 * extra flag and the version option. The value handlers here capture their target fields by
 * reference, so the settings object must outlive parsing. Each handler returns a rejection message
 * for bad text, or nothing once it has stored the value.
 */
#include "brellow/engine/program/args.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <exception>

#include "brellow/engine/base/iso_currency.h"

namespace brellow {
namespace {

// The number that `text` spells when it is a run of min_digits to max_digits digits.
std::optional<unsigned> digit_run(std::string_view text, std::size_t min_digits,
                                  std::size_t max_digits) {
  // all_of is true for an empty text, so an empty part is rejected only through min_digits below.
  const bool all_digits =
      std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
  // Example: with bounds 4 and 4, "2024" passes while "024" and "20245" fail; a sign or a space
  // also fails the digit test.
  if (!all_digits || text.size() < min_digits || text.size() > max_digits) return std::nullopt;
  unsigned number = 0;
  // Parsing cannot fail here because the callers allow at most four digits, which always fit in
  // unsigned.
  std::from_chars(text.data(), text.data() + text.size(), number);
  return number;
}

// Gives the build's website name so help texts quote the same prefix the tagger looks for.
std::string website_name() {
  return build_settings::kAmazonWebsiteName;
}

// Options for getting order history. The two dates replace the defaults set by RunSettings'
// constructor. Each report option opens its file as soon as it is parsed, so an unreadable report
// is rejected on the command line.
void define_order_history_args(CommandLineParser& parser, RunSettings& s) {
  parser.add(value_option("--amazon_email", store_text(s.amazon_email),
                          "Amazon e-mail. If not provided, you will be prompted for it."));
  // secret() wraps the option the same way as the ledger password below.
  parser.add(
      secret(value_option("--amazon_password", store_text(s.amazon_password),
                          "Amazon password. If not provided, you will be prompted for it.")));
  parser.add(value_option("--order_history_start_date", store_date(s.order_history_start_date),
                          "The start date for fetching Amazon order history. Defaults to 90 days "
                          "ago from today. Format: YYYY-MM-DD"));
  parser.add(value_option("--order_history_end_date", store_date(s.order_history_end_date),
                          "The end date for fetching Amazon order history. Defaults to today. "
                          "Format: YYYY-MM-DD"));
  parser.add(value_option("--report_download_location", store_text(s.report_download_location),
                          "Where to place the downloaded reports."));
  parser.add(value_option("--items_csv", store_report_stream(s.items_csv),
                          "The \"Items\" Order History Report from Amazon. If not present, will "
                          "try to fetch order history for you. See --amazon_email."));
  parser.add(value_option("--orders_csv", store_report_stream(s.orders_csv),
                          "The \"Orders and Shipments\" Order History Report from Amazon"));
  parser.add(value_option("--refunds_csv", store_report_stream(s.refunds_csv),
                          "The \"Refunds\" Order History Report from Amazon. This is optional."));
}

// Login and browser-session options for the ledger service. The MFA method accepts only "sms" or
// "email", and the flags take no value.
void define_mint_login_args(CommandLineParser& parser, RunSettings& s) {
  parser.add(value_option(
      "--mint_email", store_text(s.mint_email),
      "Mint e-mail address for login. If not provided here, will be prompted for user."));
  parser.add(
      secret(value_option("--mint_password", store_text(s.mint_password),
                          "Mint password for login. If not provided here, will be prompted for.")));
  parser.add(choice_option("--mint_mfa_method", s.mint_mfa_method, {"sms", "email"},
                           "The Mint MFA method (2factor auth codes)."));
  parser.add(flag_option("--mint_wait_for_sync", s.mint_wait_for_sync,
                         "Wait for Mint accounts to sync, up to 5 minutes. By default, do not "
                         "wait for accounts to sync with the backing financial institutions."));
  parser.add(optional_value_option(
      "--session-path", s.session_path,
      "Directory to save browser session, including cookies. Use to prevent repeated MFA "
      "prompts. Defaults to ~/.vaskel/session. Set to None to use a temporary profile."));
  parser.add(flag_option("--headless", s.headless,
                         "Whether to execute chromedriver with no visible window."));
}

// Options that shape the description written on matched lines. The refund help embeds
// website_name(), so its example prefix follows the build setting.
void define_description_args(CommandLineParser& parser, RunSettings& s) {
  parser.add(value_option(
      "--description_prefix_override", store_text(s.description_prefix_override),
      "The prefix to use when updating the description for each Mint transaction. By default, "
      "the 'Website' value from Amazon Items/Orders csv is used. If a string is provided, use "
      "this instead for all matched transactions. If given, this is used in conjunction with "
      "amazon_domains to detect if a transaction has already been tagged by this tool."));
  parser.add(value_option(
      "--description_return_prefix_override", store_text(s.description_return_prefix_override),
      fmt::format("The prefix to use when updating the description for each Mint refund. By "
                  "default, the 'Website' value from Amazon Items/Orders csv is used with refund "
                  "appended (e.g. '{} Refund: ...'. If a string is provided here, use this "
                  "instead for all matched refunds. If given, this is used in conjunction with "
                  "amazon_domains to detect if a refund has already been tagged by this tool.",
                  website_name())));
  parser.add(value_option(
      "--amazon_domains", store_text(s.amazon_domains),
      "A list of all valid Amazon domains/websites. These should match the website column from "
      "Items/Orders and is used to detect if a transaction has already been tagged by this "
      "tool."));
}

// Itemizing and category options. The count option uses store_whole_number, the same handler as
// the day-count and epoch options.
void define_itemize_args(CommandLineParser& parser, RunSettings& s) {
  parser.add(flag_option(
      "--verbose_itemize", s.verbose_itemize,
      "Itemize everything, instead of the default behavior, which is to not itemize out "
      "shipping/promos/etc if there is only one item per Mint transaction. Will also remove "
      "free shipping."));
  parser.add(flag_option("--no_itemize", s.no_itemize,
                         "Do not split Mint transactions into individual items with attempted "
                         "categorization."));
  parser.add(value_option("--num_updates", store_whole_number(s.num_updates),
                          "Only send the first N updates to Mint (or print N updates at dry "
                          "run). If not present, all updates are sent or printed."));
  // The help is formatted with website_name(), so the quoted prefix matches the one the build
  // detects.
  parser.add(flag_option(
      "--retag_changed", s.retag_changed,
      fmt::format("For transactions that have been previously tagged by this script, override "
                  "any edits (like adjusting the category). This feature works by looking for "
                  "\"{}: \" at the start of a transaction. If the user changes the description, "
                  "then the tagger won't know to leave it alone.",
                  website_name())));
  parser.add(flag_option(
      "--no_tag_categories", s.no_tag_categories,
      "Do not update Mint categories. This is useful as Amazon doesn't provide the best "
      "categorization and it is pretty common user behavior to manually change the categories. "
      "This flag prevents tagger from wiping out that user work."));
  parser.add(flag_option(
      "--do_not_predict_categories", s.do_not_predict_categories,
      "Do not attempt to predict custom category tagging based on any tagging overrides. By "
      "default (no arg) tagger will attempt to find items that you have manually changed "
      "categories for."));
}

// Options choosing which ledger transactions are considered. The merchant and category filters are
// stored as the raw comma-separated text given.
void define_mint_input_args(CommandLineParser& parser, RunSettings& s) {
  parser.add(value_option(
      "--max_days_between_payment_and_shipping",
      store_whole_number(s.max_days_between_payment_and_shipping),
      "How many days are allowed to pass between when Amazon has shipped an order and when the "
      "payment has posted to your bank account (as per Mint's view)."));
  parser.add(value_option("--mint_input_merchant_filter", store_text(s.mint_input_merchant_filter),
                          "Only consider Mint transactions that have one of these strings in the "
                          "merchant field. Case-insensitive comma-separated."));
  parser.add(flag_option(
      "--mint_input_include_mmerchant", s.mint_input_include_mmerchant,
      "Consider using the mmerchant field when determining if a transaction is an Amazon "
      "purchase. This can be necessary when your bank renames transactions to \"Debit card "
      "payment\". Mint sometimes auto-recovers these into \"Amazon\", and flipping this flag "
      "will help match these. To know if you should use it, find a transaction in the Mint "
      "tool, and click on the details. Look for \"Appears on your BANK ACCOUNT NAME statement "
      "as NOT USEFUL NAME on DATE\"."));
  parser.add(flag_option(
      "--mint_input_include_merchant", s.mint_input_include_merchant,
      "Consider using the merchant field when determining if a transaction is an Amazon "
      "purchase. This is similar to --mint_input_include_mmerchant but also includes any user "
      "edits to the transaction name."));
  parser.add(value_option(
      "--mint_input_categories_filter", store_text(s.mint_input_categories_filter),
      "Only consider Mint transactions that match one of the given categories here. Comma "
      "separated list of Mint categories."));
}

// Snapshot options. Saving is a plain flag, and the epoch is parsed as a whole number.
void define_snapshot_args(CommandLineParser& parser, RunSettings& s) {
  parser.add(flag_option(
      "--save_pickle_backup", s.save_pickle_backup,
      "Saves a backup of your Mint transactions to a local JSON snapshot file, just in case "
      "anything goes wrong or for rapid development so you don't have to download from Mint "
      "every time the tool is run. Off by default to prevent storing sensitive information "
      "locally without a user knowing it."));
  parser.add(value_option("--pickled_epoch", store_whole_number(s.pickled_epoch),
                          "Do not fetch categories or transactions from Mint. Use this pickled "
                          "epoch instead. If coupled with --dry_run, no connection to Mint is "
                          "established."));
  parser.add(value_option("--mint_pickle_location", store_text(s.mint_pickle_location),
                          "Where to store the fetched Mint pickles (for backup)."));
}

// Options of the statement ledger. The output format is limited to the four listed names and the
// sign to "negative" or "positive". The rest are stored as text.
void define_statement_args(CommandLineParser& parser, RunSettings& s) {
  parser.add(value_option("--statement", store_text(s.statement),
                          "Statement ledger: the bank or card statement file to read (OFX or QFX, "
                          "QIF, or CSV; recognised by its content). It is never changed."));
  parser.add(value_option("--statement_output", store_text(s.statement_output),
                          "Statement ledger: the enriched statement file to write, with every "
                          "line of the statement and the accepted updates applied."));
  parser.add(choice_option("--statement_format", s.statement_format,
                           {"qif", "hledger", "beancount", "csv"},
                           "Statement ledger: the output's format. By default from the output's "
                           "extension: .qif, .journal/.hledger/.ledger, .beancount, .csv."));
  parser.add(value_option("--statement_account", store_text(s.statement_account),
                          "Statement ledger: the account of the statement in journal output. "
                          "Defaults to \"Liabilities:Credit Card\"."));
  parser.add(value_option(
      "--statement_columns", store_text(s.statement_columns),
      "Statement ledger: the columns of a CSV statement whose header is not recognised, e.g. "
      "\"date=Transaction Date,description=Description,amount=Amount\" (also debit, credit, "
      "memo; a column by its header or its number counting from 1)."));
  parser.add(value_option("--statement_date_format", store_text(s.statement_date_format),
                          "Statement ledger: the dates of a CSV or QIF statement, e.g. DD/MM/YYYY "
                          "or YYYY-MM-DD. By default the usual US (MM/DD/YYYY) and ISO forms."));
  parser.add(choice_option("--statement_sign", s.statement_sign, {"negative", "positive"},
                           "Statement ledger: whether purchases are negative or positive in a CSV "
                           "statement's single amount column, when its header does not say."));
  parser.add(flag_option("--overwrite", s.overwrite,
                         "Statement ledger: replace the output file when it exists already."));
}

// Only the server address, budget and account list are options here; no password is read by these
// handlers.
void define_actual_args(CommandLineParser& parser, RunSettings& s) {
  parser.add(value_option("--actual_server_url", store_text(s.actual_server_url),
                          "Actual Budget: the address of your sync server, e.g. "
                          "http://localhost:5006. Its password comes from the environment "
                          "variable BRELLOW_ACTUAL_PASSWORD or is asked for."));
  parser.add(value_option("--actual_budget", store_text(s.actual_budget),
                          "Actual Budget: the budget's name or its sync id (Settings, Advanced). "
                          "An end-to-end encrypted budget's password comes from "
                          "BRELLOW_ACTUAL_ENCRYPTION_PASSWORD or is asked for."));
  parser.add(value_option("--actual_accounts", store_text(s.actual_accounts),
                          "Actual Budget: the accounts to read, as a comma-separated list of "
                          "names. Defaults to every open on-budget account."));
}

// Only the budget and account names are options; no token is read by these handlers.
void define_ynab_args(CommandLineParser& parser, RunSettings& s) {
  parser.add(value_option("--ynab_budget", store_text(s.ynab_budget),
                          "YNAB: the budget to tag, by name or id. Defaults to the budget used "
                          "last. The personal access token is read from BRELLOW_YNAB_TOKEN, or "
                          "you will be prompted for it."));
  parser.add(value_option("--ynab_accounts", store_text(s.ynab_accounts),
                          "YNAB: the accounts whose transactions are tagged, by name, "
                          "comma-separated. Defaults to every open on-budget account."));
}

// store_existing_path checks the export path while the command line is parsed.
void define_order_source_args(CommandLineParser& parser, RunSettings& s) {
  parser.add(value_option(
      "--amazon_export", store_existing_path(s.amazon_export),
      "Amazon's data export of your orders (Request Your Data, Your Orders): the zip file as "
      "downloaded, or the folder it unpacks to. Used instead of the order history reports or "
      "fetching them."));
  // The export replaces both report files and fetching: options of either make no sense
  // with it.
  parser.forbid_together(
      "--amazon_export",
      {"--items_csv", "--orders_csv", "--refunds_csv", "--amazon_email", "--amazon_password",
       "--order_history_start_date", "--order_history_end_date", "--report_download_location"});
}

// The handler looks the text up in the known ISO table and rejects unknown codes, listing every
// known code in the message.
void define_currency_args(CommandLineParser& parser, RunSettings& s) {
  parser.add(value_option(
      "--currency",
      [&s](const std::optional<std::string>& value) -> Rejection {
        const IsoCurrency* currency = find_iso_currency(*value);
        if (!currency) {
          return fmt::format("not a currency code brellow knows; use one of {}",
                             known_currency_codes());
        }
        // Stores the code as the table spells it, not the typed text.
        s.currency = std::string(currency->code);
        return std::nullopt;
      },
      "The currency of the run, as an ISO 4217 code (GBP, EUR, JPY ...). Defaults to the "
      "currency your ledger states (a YNAB budget's, an OFX statement's), else to the one "
      "your Amazon data export is in. Amounts are never converted between currencies."));
}

}  // namespace

// Before parsing, the end date is today and the start is DEFAULT_ORDER_HISTORY_DAYS earlier. The
// date options overwrite either one when given.
RunSettings::RunSettings(Date today)
    : order_history_start_date(add_days(today, -DEFAULT_ORDER_HISTORY_DAYS)),
      order_history_end_date(today) {}

namespace {
// An absent value and an empty one both count as missing.
bool has_text(const std::optional<std::string>& text) {
  return text && !text->empty();
}
}  // namespace

// Both e-mail and password must be non-empty; one without the other counts as no credentials.
bool RunSettings::has_amazon_credentials() const {
  return has_text(amazon_email) && has_text(amazon_password);
}

bool RunSettings::has_mint_credentials() const {
  return has_text(mint_email) && has_text(mint_password);
}

// Adds the groups in this order and then the epilogue text on environment variables.
void define_common_args(CommandLineParser& parser, RunSettings& settings) {
  define_order_history_args(parser, settings);
  define_mint_login_args(parser, settings);
  define_description_args(parser, settings);
  define_itemize_args(parser, settings);
  define_mint_input_args(parser, settings);
  define_snapshot_args(parser, settings);
  parser.set_epilogue(std::string(ENVIRONMENT_HELP));
}

// The GUI gets the common and ledger options and the version option. prompt_retag is declared with
// the default false passed explicitly, so the setting exists but stays off.
void define_gui_args(CommandLineParser& parser, RunSettings& settings) {
  define_common_args(parser, settings);
  parser.add(flag_option("--prompt_retag", settings.prompt_retag,
                         "Unsupported for gui; but must be defined to false.", false));
  define_ledger_args(parser, settings);
  define_version_arg(parser);
}

void define_version_arg(CommandLineParser& parser) {
  // The version text is the program name, VERSION and a newline.
  parser.add(version_option(fmt::format("{} {}\n", parser.program(), VERSION)));
}

// The ledger choice is limited to LEDGER_NAMES, followed by the category map file and each
// ledger's own group. When built through define_gui_args, the names that define_order_source_args
// forbids alongside the export are already declared by define_common_args.
void define_ledger_args(CommandLineParser& parser, RunSettings& s) {
  parser.add(choice_option("--ledger", s.ledger, LEDGER_NAMES,
                           "Where your finances are kept: mint (the default), actual (Actual "
                           "Budget), ynab or statement (a statement file in, an enriched file "
                           "out)."));
  parser.add(value_option(
      "--category_map", store_text(s.category_map),
      "A CSV file of two columns: a category name brellow proposes, and the category of your "
      "ledger to use for it. Proposed names that are neither in your ledger nor in this file "
      "keep the transaction's category and are listed in the statistics."));
  define_statement_args(parser, s);
  define_actual_args(parser, s);
  define_ynab_args(parser, s);
  define_order_source_args(parser, s);
  define_currency_args(parser, s);
}

// One pair of field name and help text for each option, in the order the parser lists them.
NameToHelp get_name_to_help_dict(const CommandLineParser& parser) {
  NameToHelp help;
  for (const auto& option : parser.options()) help.emplace_back(field_name(option), option.help);
  return help;
}

// Strict YYYY-MM-DD reading: a four-digit year, then a month and a day of one or two digits each,
// split at the first two hyphens. A third hyphen lands in the day part and fails the digit test.
std::optional<Date> parse_settings_date(std::string_view text) {
  const auto first_hyphen = text.find('-');
  if (first_hyphen == std::string_view::npos) return std::nullopt;
  const auto second_hyphen = text.find('-', first_hyphen + 1);
  if (second_hyphen == std::string_view::npos) return std::nullopt;
  const auto year = digit_run(text.substr(0, first_hyphen), 4, 4);
  const auto month =
      digit_run(text.substr(first_hyphen + 1, second_hyphen - first_hyphen - 1), 1, 2);
  const auto day = digit_run(text.substr(second_hyphen + 1), 1, 2);
  // Any part that is not digits, or is outside its length bounds, rejects the whole text.
  if (!year || !month || !day) return std::nullopt;
  const Date date{std::chrono::year(static_cast<int>(*year)), std::chrono::month(*month),
                  std::chrono::day(*day)};
  // Digit checks alone let month 13 or day 31 of a 30-day month through; ok() rejects any date
  // that is not on the calendar.
  if (!date.ok()) return std::nullopt;
  return date;
}

// The handler leaves target unchanged when the text is rejected.
ValueHandler store_date(Date& target) {
  return [&target](const std::optional<std::string>& value) -> Rejection {
    const auto date = parse_settings_date(*value);
    if (!date) return "not a calendar date of the form YYYY-MM-DD";
    target = *date;
    return std::nullopt;
  };
}

// The report is opened while parsing. Any exception's message becomes the rejection, and target
// keeps its earlier value.
ValueHandler store_report_stream(std::optional<ReportStream>& target) {
  return [&target](const std::optional<std::string>& value) -> Rejection {
    try {
      target = ReportStream::open(*value);
    } catch (const std::exception& failure) {
      return failure.what();
    }
    return std::nullopt;
  };
}

// The error_code overload of exists does not throw. A failure to check gives the system's message,
// a missing path gives a fixed one, and the path is stored exactly as typed.
ValueHandler store_existing_path(std::optional<std::string>& target) {
  return [&target](const std::optional<std::string>& value) -> Rejection {
    std::error_code error;
    if (!std::filesystem::exists(*value, error)) {
      return error ? error.message() : std::string("no such file or folder");
    }
    target = *value;
    return std::nullopt;
  };
}

}  // namespace brellow
