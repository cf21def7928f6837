/*
 * Registers the command-line options of the tagging programs, binding each option to a RunSettings
 * field. Each handler parses one option's text, stores it and returns either nullopt or a message
 * rejecting the value. The handlers capture references to the settings, so the record must outlive
 * the parser that uses them. define_common_args groups the shared options. define_ledger_args adds
 * the ledger choice, every registry entry's own options, the order-source options and the
 * currency, in that order. The definition order is the order of the help text and of
 * get_name_to_help_dict.
 */
#include "brellow/session/args.h"

#include "brellow/session/ledger_registry.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <exception>

#include "brellow/engine/base/iso_currency.h"

namespace brellow {
namespace {

// The website name comes from the build settings and feeds the help texts that quote the
// description prefix.
std::string website_name() {
  return build_settings::kAmazonWebsiteName;
}

// The date options go through store_date, and the three report options open their files as soon as
// each value is parsed.
void define_order_history_args(CommandLineParser& parser, RunSettings& s) {
  parser.add(value_option("--amazon_email", store_text(s.amazon_email),
                          "Amazon e-mail. If not provided, you will be prompted for it."));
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

// The MFA method is limited to the two listed choices; the session path may be given with or
// without a value.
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

// These options control the description prefixes, and the domains used to detect transactions that
// are already tagged.
void define_description_args(CommandLineParser& parser, RunSettings& s) {
  parser.add(value_option(
      "--description_prefix_override", store_text(s.description_prefix_override),
      "The prefix to use when updating the description of each transaction in your ledger. By "
      "default, the 'Website' value from Amazon Items/Orders csv is used. If a string is provided, "
      "use "
      "this instead for all matched transactions. If given, this is used in conjunction with "
      "amazon_domains to detect if a transaction has already been tagged by this tool."));
  parser.add(value_option(
      "--description_return_prefix_override", store_text(s.description_return_prefix_override),
      fmt::format(
          "The prefix to use when updating the description of each refund in your ledger. By "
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

// These options control how matched orders are itemized and categorized, and how many updates are
// sent.
void define_itemize_args(CommandLineParser& parser, RunSettings& s) {
  parser.add(flag_option(
      "--verbose_itemize", s.verbose_itemize,
      "Itemize everything, instead of the default behavior, which is to not itemize out "
      "shipping/promos/etc if there is only one item per transaction. Will also remove "
      "free shipping."));
  parser.add(flag_option("--no_itemize", s.no_itemize,
                         "Do not split your ledger's transactions into individual items with "
                         "attempted categorization."));
  parser.add(value_option("--num_updates", store_whole_number(s.num_updates),
                          "Only send the first N updates to your ledger (or print N updates at "
                          "dry run). If not present, all updates are sent or printed."));
  parser.add(flag_option(
      "--retag_changed", s.retag_changed,
      fmt::format("For transactions that have been previously tagged by this script, override "
                  "any edits (like adjusting the category). This feature works by looking for "
                  "\"{}: \" at the start of a transaction. If the user changes the description, "
                  "then the tagger won't know to leave it alone.",
                  website_name())));
  parser.add(flag_option(
      "--no_tag_categories", s.no_tag_categories,
      "Do not update the categories in your ledger. This is useful as Amazon doesn't provide the "
      "best "
      "categorization and it is pretty common user behavior to manually change the categories. "
      "This flag prevents tagger from wiping out that user work."));
  parser.add(flag_option(
      "--do_not_predict_categories", s.do_not_predict_categories,
      "Do not attempt to predict custom category tagging based on any tagging overrides. By "
      "default (no arg) tagger will attempt to find items that you have manually changed "
      "categories for."));
  parser.add(flag_option(
      "--no_partial_payments", s.no_partial_payments,
      "Do not match a card charge smaller than its order. By default an order paid partly with "
      "a gift card (\"Gift Certificate/Card and Visa - 1234\") may match a smaller charge "
      "within the date window when nothing matches exactly; its note names what the gift card "
      "paid and a split gets a line for that part."));
}

// These options filter which ledger transactions are considered as Amazon purchases.
void define_mint_input_args(CommandLineParser& parser, RunSettings& s) {
  parser.add(value_option(
      "--max_days_between_payment_and_shipping",
      store_whole_number(s.max_days_between_payment_and_shipping),
      "How many days are allowed to pass between when Amazon has shipped an order and when the "
      "payment has posted to your bank account (as per your ledger's view)."));
  parser.add(
      value_option("--mint_input_merchant_filter", store_text(s.mint_input_merchant_filter),
                   "Only consider transactions of your ledger whose merchant (the bank's own "
                   "text: Mint's original description, the payee YNAB or Actual imported, "
                   "the statement's description) holds one of these strings. "
                   "Case-insensitive comma-separated."));
  parser.add(flag_option(
      "--mint_input_include_mmerchant", s.mint_input_include_mmerchant,
      "Consider using the mmerchant field (the merchant as your ledger shows it: Mint's edited "
      "merchant, the payee in YNAB or Actual) when determining if a transaction is an Amazon "
      "purchase. This can be necessary when your bank renames transactions to \"Debit card "
      "payment\" and the ledger recovers these into \"Amazon\"; flipping this flag will help "
      "match these. To know if you should use it, compare a transaction's payee or merchant "
      "with the text your bank gave it (in Mint: \"Appears on your BANK ACCOUNT NAME statement "
      "as NOT USEFUL NAME on DATE\")."));
  parser.add(flag_option(
      "--mint_input_include_merchant", s.mint_input_include_merchant,
      "Consider using the merchant field when determining if a transaction is an Amazon "
      "purchase. This is similar to --mint_input_include_mmerchant but also includes any user "
      "edits to the transaction name."));
  parser.add(value_option(
      "--mint_input_categories_filter", store_text(s.mint_input_categories_filter),
      "Only consider transactions of your ledger that match one of the given categories here. "
      "Comma separated list of your ledger's categories."));
}

// These options control saving a snapshot of Mint's data and reading one back in place of
// fetching.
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

void define_order_source_args(CommandLineParser& parser, RunSettings& s) {
  // Each use of the option adds one export through store_amazon_export, so repeating it builds the
  // household list.
  parser.add(value_option(
      "--amazon_export", store_amazon_export(s),
      "Amazon's data export of your orders (Request Your Data, Your Orders): the zip file as "
      "downloaded, or the folder it unpacks to. Used instead of the order history reports or "
      "fetching them. Give it again for each account of a household paying from the same "
      "cards, optionally labelled (--amazon_export Robin=robin.zip --amazon_export "
      "Sam=sam.zip; the label defaults to the file's name): the orders of all compete for "
      "the same transactions and each note names its account."));
  // The export replaces both report files and fetching: options of either make no sense
  // with it.
  parser.forbid_together(
      "--amazon_export",
      {"--items_csv", "--orders_csv", "--refunds_csv", "--amazon_email", "--amazon_password",
       "--order_history_start_date", "--order_history_end_date", "--report_download_location"});
}

void define_currency_args(CommandLineParser& parser, RunSettings& s) {
  parser.add(value_option(
      "--currency",
      [&s](const std::optional<std::string>& value) -> Rejection {
        // The stored code is the table entry's own code, not the text as typed.
        const IsoCurrency* currency = find_iso_currency(*value);
        if (!currency) {
          // An unknown code is rejected with the full list of known codes, and s.currency keeps
          // its earlier value.
          return fmt::format("not a currency code brellow knows; use one of {}",
                             known_currency_codes());
        }
        s.currency = std::string(currency->code);
        return std::nullopt;
      },
      "The currency of the run, as an ISO 4217 code (GBP, EUR, JPY ...). Defaults to the "
      "currency your ledger states (a YNAB budget's, an OFX statement's), else to the one "
      "your Amazon data export is in. Amounts are never converted between currencies."));
}

}  // namespace

// The start date is today minus DEFAULT_ORDER_HISTORY_DAYS (90 days) and the end date is today, so
// by default the window covers the last 90 days.
RunSettings::RunSettings(Date today)
    : order_history_start_date(add_days(today, -DEFAULT_ORDER_HISTORY_DAYS)),
      order_history_end_date(today) {}

namespace {
// An absent value and an empty one both count as no text.
bool has_text(const std::optional<std::string>& text) {
  return text && !text->empty();
}
}  // namespace

// Only the email and password together count as credentials; either one alone does not.
bool RunSettings::has_amazon_credentials() const {
  return has_text(amazon_email) && has_text(amazon_password);
}

bool RunSettings::has_mint_credentials() const {
  return has_text(mint_email) && has_text(mint_password);
}

// The call order sets the help order. The environment help is set as the closing part of the help.
void define_common_args(CommandLineParser& parser, RunSettings& settings) {
  define_order_history_args(parser, settings);
  define_mint_login_args(parser, settings);
  define_description_args(parser, settings);
  define_itemize_args(parser, settings);
  define_mint_input_args(parser, settings);
  define_snapshot_args(parser, settings);
  parser.set_epilogue(std::string(ENVIRONMENT_HELP));
}

void define_gui_args(CommandLineParser& parser, RunSettings& settings) {
  define_common_args(parser, settings);
  // This option is registered before the ledger options so that the desktop program's help and
  // tooltip order match.
  parser.add(flag_option("--prompt_retag", settings.prompt_retag,
                         "Unsupported for gui; but must be defined to false.", false));
  define_ledger_args(parser, settings);
  define_version_arg(parser);
}

void define_version_arg(CommandLineParser& parser) {
  // The version text is the parser's program name, a space, VERSION and a newline.
  parser.add(version_option(fmt::format("{} {}\n", parser.program(), VERSION)));
}

void define_ledger_args(CommandLineParser& parser, RunSettings& s) {
  // The accepted values are the ledger registry's keys, so adding a registry entry adds a choice.
  parser.add(choice_option("--ledger", s.ledger, ledger_keys(),
                           "Where your finances are kept: mint (the default), actual (Actual "
                           "Budget), ynab, statement (a statement file in, an enriched file "
                           "out) or monarch (Monarch Money, signed in through your browser)."));
  parser.add(value_option(
      "--category_map", store_text(s.category_map),
      "A CSV file of two columns: a category name brellow proposes, and the category of your "
      "ledger to use for it. Proposed names that are neither in your ledger nor in this file "
      "keep the transaction's category and are listed in the statistics."));
  // Each registry entry adds its own options, in registry order, after --ledger and
  // --category_map.
  for (const LedgerEntry& ledger : ledger_registry()) ledger.define_args(parser, s);
  define_order_source_args(parser, s);
  define_currency_args(parser, s);
}

NameToHelp get_name_to_help_dict(const CommandLineParser& parser) {
  NameToHelp help;
  // There is one pair per registered option, in registration order, keyed by field_name of that
  // option.
  for (const auto& option : parser.options()) help.emplace_back(field_name(option), option.help);
  return help;
}

// A value that does not parse as an ISO date is rejected and leaves the target unchanged.
ValueHandler store_date(Date& target) {
  return [&target](const std::optional<std::string>& value) -> Rejection {
    const auto date = parse_iso_date(*value);
    if (!date) return "not a calendar date of the form YYYY-MM-DD";
    target = *date;
    return std::nullopt;
  };
}

ValueHandler store_report_stream(std::optional<ReportStream>& target) {
  return [&target](const std::optional<std::string>& value) -> Rejection {
    try {
      // The file is opened at once, and any exception's message becomes the rejection. Giving the
      // option again replaces the earlier stream.
      target = ReportStream::open(*value);
    } catch (const std::exception& failure) {
      return failure.what();
    }
    return std::nullopt;
  };
}

// A path that exists as given wins over a label, so a file whose name holds '=' is read.
ValueHandler store_amazon_export(RunSettings& s) {
  // For example, if no file named "robin=robin.zip" exists, the label becomes "robin" and the path
  // "robin.zip". The check equals > 0 keeps a value starting with '=' whole as a path. A value
  // without '=' leaves the label empty.
  return [&s](const std::optional<std::string>& value) -> Rejection {
    std::error_code error;
    std::string label;
    std::string path = *value;
    const std::size_t equals = value->find('=');
    if (!std::filesystem::exists(path, error) && equals != std::string::npos && equals > 0) {
      label = value->substr(0, equals);
      path = value->substr(equals + 1);
    }
    // exists reports a missing path without an error code, so a missing path gets the plain
    // message. Other filesystem failures, such as a denied permission, give their own message.
    if (!std::filesystem::exists(path, error)) {
      return error ? error.message() : std::string("no such file or folder");
    }
    // The first export fills the main fields, and later ones are appended to more_amazon_exports
    // in the order given.
    if (!s.amazon_export) {
      s.amazon_export = path;
      s.amazon_export_label = label;
    } else {
      s.more_amazon_exports.push_back({label, path});
    }
    return std::nullopt;
  };
}

}  // namespace brellow
