/*
 * Turns RunSettings into each ledger's options struct, and registers the command-line options that
 * fill those settings. The *_options builders copy settings across: an absent optional text
 * becomes an empty string, and the tagged-description lists come from the order-source domains
 * plus the two description prefix overrides. The define_*_args functions bind each option to a
 * member of the RunSettings they are given, so parsing writes straight into the settings that the
 * builders read afterwards.
 */
#include "brellow/session/ledger_options.h"

#include <utility>

#include "brellow/engine/base/text.h"
#include "brellow/engine/ledger/account_choice.h"
#include "brellow/platform/endpoints.h"

namespace brellow {
namespace {

// Returns an owned string, so the trimmed budget can be moved into the options.
std::string trimmed(std::string_view text) {
  return std::string(trim(text));
}

// Lower-cased prefixes for matching descriptions: each non-empty comma-separated domain, then each
// override that holds text. For example, "Shop.COM,b.de" gives "shop.com" and "b.de", and any
// empty entry split_at_commas yields is dropped.
std::vector<std::string> tagged_prefixes(const RunSettings& settings) {
  std::vector<std::string> prefixes;
  for (const std::string& domain : split_at_commas(to_lower_ascii(settings.amazon_domains))) {
    if (!domain.empty()) prefixes.push_back(domain);
  }
  for (const auto& prefix :
       {settings.description_prefix_override, settings.description_return_prefix_override}) {
    if (prefix && !prefix->empty()) prefixes.push_back(to_lower_ascii(*prefix));
  }
  return prefixes;
}

// Unlike tagged_prefixes, this keeps the case as written and filters no entries, and it adds an
// override whenever it is present; actual_ledger_options uses this list.
std::vector<std::string> tagged_starts_of(const RunSettings& settings) {
  std::vector<std::string> starts = split_at_commas(settings.amazon_domains);
  if (settings.description_prefix_override) starts.push_back(*settings.description_prefix_override);
  if (settings.description_return_prefix_override) {
    starts.push_back(*settings.description_return_prefix_override);
  }
  return starts;
}

}  // namespace

// Copies the sign-in settings. An absent email or password becomes an empty string, and
// session_path is set only when given, so the struct's own default stays otherwise.
MintClientOptions mint_client_options(const RunSettings& settings) {
  MintClientOptions options;
  options.email = settings.mint_email.value_or("");
  options.password = settings.mint_password.value_or("");
  if (settings.session_path) options.session_path = *settings.session_path;
  options.headless = settings.headless;
  options.mfa_method = settings.mint_mfa_method;
  options.wait_for_sync = settings.mint_wait_for_sync;
  return options;
}

MintLedgerOptions mint_ledger_options(const RunSettings& settings) {
  MintLedgerOptions options;
  options.has_credentials = settings.has_mint_credentials();
  // The snapshot epoch is passed only when the run reads a snapshot, and otherwise the struct's
  // default is kept; has_credentials tells the ledger whether an email and password are at hand.
  if (settings.reads_snapshot()) options.snapshot_epoch = settings.pickled_epoch;
  options.save_snapshot = settings.save_pickle_backup;
  options.snapshot_folder = settings.mint_pickle_location;
  return options;
}

StatementLedgerOptions statement_ledger_options(const RunSettings& settings) {
  StatementLedgerOptions options;
  options.input = settings.statement.value_or("");
  options.output = settings.statement_output.value_or("");
  options.format = settings.statement_format;
  options.account = settings.statement_account;
  options.overwrite = settings.overwrite;
  options.read.columns = settings.statement_columns.value_or("");
  options.read.date_format = settings.statement_date_format.value_or("");
  // statement_sign holds the raw choice text, "negative" or "positive" when given, and is turned
  // into the reader's value here.
  options.read.purchase_sign = parse_purchase_sign(settings.statement_sign);
  return options;
}

ActualLedgerOptions actual_ledger_options(const RunSettings& settings) {
  ActualLedgerOptions options;
  options.server_url = settings.actual_server_url.value_or("");
  options.budget = settings.actual_budget.value_or("");
  options.accounts = settings.actual_accounts;
  // keep_categories copies no_tag_categories as is, while ynab_ledger_options and
  // monarch_ledger_options store its negation as change_categories; in each case, setting the flag
  // means categories are left alone.
  options.keep_categories = settings.no_tag_categories;
  options.tagged_starts = tagged_starts_of(settings);
  return options;
}

YnabLedgerOptions ynab_ledger_options(const RunSettings& settings) {
  YnabLedgerOptions options;
  // The API address comes from the endpoints in force rather than from the settings. Every
  // trailing slash is stripped, so for example "x/v1//" becomes "x/v1".
  options.api.base_url = vaskel::current_endpoints().ynab_api_url;
  while (options.api.base_url.ends_with('/')) options.api.base_url.pop_back();
  // A budget that is absent or only whitespace leaves options.budget at its default, which the
  // option's help describes as the budget used last.
  if (settings.ynab_budget) {
    if (std::string budget = trimmed(*settings.ynab_budget); !budget.empty()) {
      options.budget = std::move(budget);
    }
  }
  options.accounts = account_names(settings.ynab_accounts);
  options.tagged_prefixes = tagged_prefixes(settings);
  options.change_categories = !settings.no_tag_categories;
  return options;
}

// Each option writes through a reference into s, so s must still be alive when the parser parses.
// The help strings are also what the manual page prints under OPTIONS.
void define_statement_args(CommandLineParser& parser, RunSettings& s) {
  parser.add(value_option("--statement", store_text(s.statement),
                          "Statement ledger: the bank or card statement file to read (OFX or QFX, "
                          "QIF, or CSV; recognised by its content). It is never changed."));
  parser.add(value_option("--statement_output", store_text(s.statement_output),
                          "Statement ledger: the enriched statement file to write, with every "
                          "line of the statement and the accepted updates applied."));
  // The listed words become the option's choices, which the bash completion offers after this
  // option.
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

// Only the server, the budget and the accounts are options here; the passwords named in the help
// are not among the settings these options set.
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

void define_ynab_args(CommandLineParser& parser, RunSettings& s) {
  parser.add(value_option("--ynab_budget", store_text(s.ynab_budget),
                          "YNAB: the budget to tag, by name or id. Defaults to the budget used "
                          "last. The personal access token is read from BRELLOW_YNAB_TOKEN, or "
                          "you will be prompted for it."));
  parser.add(value_option("--ynab_accounts", store_text(s.ynab_accounts),
                          "YNAB: the accounts whose transactions are tagged, by name, "
                          "comma-separated. Defaults to every open on-budget account."));
}

// session_path is passed as the optional itself, whereas mint_client_options copies it only when
// it is present.
MonarchLedgerOptions monarch_ledger_options(const RunSettings& settings) {
  MonarchLedgerOptions options;
  options.accounts = account_names(settings.monarch_accounts);
  options.change_categories = !settings.no_tag_categories;
  options.session_path = settings.session_path;
  options.headless = settings.headless;
  return options;
}

// This ledger's only option; its row uses no_credentials, so the run asks for no sign-in fields
// for it.
void define_monarch_args(CommandLineParser& parser, RunSettings& s) {
  parser.add(value_option("--monarch_accounts", store_text(s.monarch_accounts),
                          "Monarch: the accounts whose transactions are tagged, by name, "
                          "comma-separated. Defaults to every account. You sign in to Monarch "
                          "in the browser window brellow opens."));
}

}  // namespace brellow
