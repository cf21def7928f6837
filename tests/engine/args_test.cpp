/*
 * Tests the command-line layer that fills a RunSettings from program arguments. Each test builds a
 * CommandLineParser whose options write straight into a settings object, parses an argument
 * vector, and checks either the stored fields or the ParseResult's exit status and message.
 * Parameterized suites cover accepted spellings and rejected values. Separate tests cover report
 * files opened during parsing, options that exclude one another, the help map, the statement
 * options, and a front-end that adds its own option on top of the common set.
 */
#include "brellow/session/args.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "support/desktop_options.h"
#include "support/temp_dir.h"

namespace brellow {
namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string>;

// Fixing "today" makes the default end date and the derived start date the same on every run
// instead of following the clock.
constexpr Date kToday{2024y, std::chrono::March, 7d};

// One parser bound to one settings object: define_gui_args registers every option against fields
// of settings, so after parse the results are read from command_line.settings rather than from the
// ParseResult.
struct GuiCommandLine {
  // Declared before parser so settings is already constructed when the constructor body binds
  // options to it.
  RunSettings settings{kToday};
  CommandLineParser parser{"brellow", std::string(PROGRAM_DESCRIPTION)};
  GuiCommandLine() { define_gui_args(parser, settings); }
  ParseResult parse(const Args& args) { return parser.parse(args); }
};

TEST(RunSettingsTest, WithoutOptionsEveryFieldHasItsDefault) {
  GuiCommandLine command_line;
  // An empty argument vector must parse, so every field below holds its default.
  ASSERT_TRUE(command_line.parse({}).parsed());
  const RunSettings& s = command_line.settings;
  // The default start is 90 days before kToday, counting the leap day of that year.
  EXPECT_EQ(s.order_history_start_date, (Date{2023y, std::chrono::December, 8d}));
  EXPECT_EQ(s.order_history_end_date, kToday);
  EXPECT_EQ(s.amazon_email, std::nullopt);
  EXPECT_EQ(s.amazon_password, std::nullopt);
  // The report options test false when no file was given; they are only filled when a path is
  // parsed.
  EXPECT_FALSE(s.items_csv || s.orders_csv || s.refunds_csv);
  EXPECT_EQ(s.mint_mfa_method, "sms");
  EXPECT_EQ(s.mint_input_merchant_filter, "amazon,amzn");
  EXPECT_EQ(s.max_days_between_payment_and_shipping, 3);
  EXPECT_EQ(s.num_updates, 0);
  EXPECT_EQ(s.pickled_epoch, std::nullopt);
  // Only the start and the comma count are checked: 15 commas means 16 domains in the default
  // list.
  EXPECT_EQ(s.amazon_domains.substr(0, 24), "amazon.com,amazon.cn,ama");
  EXPECT_EQ(std::count(s.amazon_domains.begin(), s.amazon_domains.end(), ','), 15);
  EXPECT_EQ(s.report_download_location, (TAGGER_BASE_PATH() / "Amazon Order Reports").string());
  EXPECT_EQ(s.session_path, (TAGGER_BASE_PATH() / ".vaskel" / "session").string());
  EXPECT_EQ(s.mint_pickle_location, (TAGGER_BASE_PATH() / "Mint Backup").string());
  // Every flag defaults to off.
  EXPECT_FALSE(s.headless || s.no_itemize || s.save_pickle_backup || s.prompt_retag);
}

// One accepted argument vector plus a check run on the settings it produced; label also becomes
// the test name through the generator lambda, so it must stay a valid gtest name of letters,
// digits and underscores.
struct AcceptedCase {
  std::string label;
  Args args;
  std::function<void(const RunSettings&)> check;
  // Lets gtest print the label instead of a byte dump of the struct when a case fails.
  friend void PrintTo(const AcceptedCase& c, std::ostream* os) { *os << '"' << c.label << '"'; }
};

class AcceptedSettings : public ::testing::TestWithParam<AcceptedCase> {};

// The assert stops a failed parse from running the check on half-filled settings, and it prints
// the parser's message.
TEST_P(AcceptedSettings, AreStored) {
  GuiCommandLine command_line;
  const ParseResult result = command_line.parse(GetParam().args);
  ASSERT_TRUE(result.parsed()) << result.message;
  GetParam().check(command_line.settings);
}

// Options take a value either as the next argument or after '=', and any unique prefix of an
// option name is accepted.
INSTANTIATE_TEST_SUITE_P(
    RunSettingsTest, AcceptedSettings,
    ::testing::Values(
        AcceptedCase{
            "ZeroPaddedDate",
            {"--order_history_start_date", "2021-02-03"},
            [](const RunSettings& s) {
              // Zero-padded month and day.
              EXPECT_EQ(s.order_history_start_date, (Date{2021y, std::chrono::February, 3d}));
            }},
        AcceptedCase{"ShortDate",
                     {"--order_history_end_date=2020-3-7"},
                     [](const RunSettings& s) {
                       // The '=' form with single-digit month and day is accepted.
                       EXPECT_EQ(s.order_history_end_date, (Date{2020y, std::chrono::March, 7d}));
                     }},
        AcceptedCase{
            "LeapDay",
            {"--order_history_end_date=2024-02-29"},
            [](const RunSettings& s) {
              // The leap day is accepted only in a leap year; the rejected suite has the same day
              // in a common year.
              EXPECT_EQ(s.order_history_end_date, (Date{2024y, std::chrono::February, 29d}));
            }},
        AcceptedCase{"AbbreviatedNumber",
                     {"--num", "5"},
                     [](const RunSettings& s) { EXPECT_EQ(s.num_updates, 5); }},
        AcceptedCase{
            "SignedNumber",
            {"--max_days_between_payment_and_shipping", "+4"},
            [](const RunSettings& s) { EXPECT_EQ(s.max_days_between_payment_and_shipping, 4); }},
        AcceptedCase{"EpochBeyond32Bits",
                     {"--pickled_epoch", "4294967296"},
                     [](const RunSettings& s) { EXPECT_EQ(s.pickled_epoch, 4294967296); }},
        AcceptedCase{"AbbreviatedFlag",
                     {"--no_i"},
                     [](const RunSettings& s) {
                       // "--no_i" is a unique prefix of --no_itemize, so only that flag is set;
                       // "--no_" alone is rejected as ambiguous.
                       EXPECT_TRUE(s.no_itemize);
                       EXPECT_FALSE(s.no_tag_categories);
                     }},
        AcceptedCase{"MfaMethod",
                     {"--mint_mfa_method", "email"},
                     [](const RunSettings& s) { EXPECT_EQ(s.mint_mfa_method, "email"); }},
        AcceptedCase{"PromptRetagStaysFalse",
                     {"--prompt_retag"},
                     [](const RunSettings& s) { EXPECT_FALSE(s.prompt_retag); }},
        AcceptedCase{"SessionPathLast",
                     {"--headless", "--session-path"},
                     [](const RunSettings& s) { EXPECT_EQ(s.session_path, std::nullopt); }},
        AcceptedCase{"SessionPathBeforeAnOption",
                     {"--session-path", "--headless"},
                     [](const RunSettings& s) {
                       // --session-path takes an optional value: when it is last or followed by
                       // another option it consumes nothing and clears the path to nullopt, and
                       // the next option is still parsed. A literal "None" is kept as text, not
                       // read as empty.
                       EXPECT_EQ(s.session_path, std::nullopt);
                       EXPECT_TRUE(s.headless);
                     }},
        AcceptedCase{"SessionPathNamedNone",
                     {"--session-path", "None"},
                     [](const RunSettings& s) { EXPECT_EQ(s.session_path, "None"); }},
        AcceptedCase{"AmazonExportFolder",
                     {"--amazon_export", "/"},
                     [](const RunSettings& s) {
                       // A single export without '=' has no label, and choosing an export turns
                       // off reading local report files.
                       EXPECT_EQ(s.amazon_export, "/");
                       EXPECT_TRUE(s.reads_amazon_export());
                       EXPECT_FALSE(s.reads_local_reports());
                       EXPECT_EQ(s.amazon_export_label, "");
                     }},
        AcceptedCase{
            "SeveralLabelledAmazonExports",
            {"--amazon_export", "Robin=/", "--amazon_export", "/", "--amazon_export=Sam=/tmp"},
            [](const RunSettings& s) {
              // The first --amazon_export fills amazon_export and amazon_export_label, splitting
              // the label off at '='; each later one is appended to more_amazon_exports in the
              // order given. In "--amazon_export=Sam=/tmp" the first '=' ends the option name and
              // the second separates label from path.
              EXPECT_EQ(s.amazon_export, "/");
              EXPECT_EQ(s.amazon_export_label, "Robin");
              ASSERT_EQ(s.more_amazon_exports.size(), 2u);
              EXPECT_EQ(s.more_amazon_exports[0].label, "");
              EXPECT_EQ(s.more_amazon_exports[1].label, "Sam");
              EXPECT_EQ(s.more_amazon_exports[1].path, "/tmp");
            }},
        AcceptedCase{"CurrencyCodeInAnyCase",
                     {"--currency", "gbp"},
                     [](const RunSettings& s) { EXPECT_EQ(s.currency, "GBP"); }},
        AcceptedCase{"Passwords",
                     {"--amazon_password", "a secret", "--mint_password=-also-"},
                     [](const RunSettings& s) {
                       // Values with spaces are taken whole, and a value beginning with '-' is
                       // accepted in the '=' form.
                       EXPECT_EQ(s.amazon_password, "a secret");
                       EXPECT_EQ(s.mint_password, "-also-");
                     }}),
    [](const auto& info) { return info.param.label; });

// error is the text expected right after the "brellow: error: " prefix, matched as a substring so
// trailing detail may follow.
struct RejectedCase {
  std::string label;
  Args args;
  std::string error;
  friend void PrintTo(const RejectedCase& c, std::ostream* os) { *os << '"' << c.label << '"'; }
};

class RejectedSettings : public ::testing::TestWithParam<RejectedCase> {};

// Every rejected vector must end as a usage error with exit status 2.
TEST_P(RejectedSettings, AreCommandLineErrors) {
  GuiCommandLine command_line;
  const ParseResult result = command_line.parse(GetParam().args);
  EXPECT_EQ(result.exit_status(), 2);
  // The message is printed on failure so the actual wording can be compared.
  EXPECT_NE(result.message.find("brellow: error: " + GetParam().error), std::string::npos)
      << result.message;
}

// Dates must be a real calendar day written as year-month-day with a four-digit year, at most two
// digits for month and day, '-' separators and nothing after. Choices are case-sensitive, unlike
// the currency code, which is upper-cased and must be known. Report files must exist and not be
// folders, exports must exist, and an ambiguous prefix names every option it could match.
INSTANTIATE_TEST_SUITE_P(
    RunSettingsTest, RejectedSettings,
    ::testing::Values(
        RejectedCase{"NoSuchDay",
                     {"--order_history_start_date", "2021-2-30"},
                     "argument --order_history_start_date: invalid value '2021-2-30'"},
        RejectedCase{"NoSuchMonth",
                     {"--order_history_end_date", "2021-13-01"},
                     "argument --order_history_end_date: invalid value '2021-13-01'"},
        RejectedCase{"NotLeapYear",
                     {"--order_history_end_date", "2023-02-29"},
                     "argument --order_history_end_date: invalid value '2023-02-29'"},
        RejectedCase{"TwoDigitYear",
                     {"--order_history_end_date", "21-2-3"},
                     "argument --order_history_end_date: invalid value '21-2-3'"},
        RejectedCase{"ThreeDigitDay",
                     {"--order_history_end_date", "2021-2-003"},
                     "argument --order_history_end_date: invalid value '2021-2-003'"},
        RejectedCase{"TrailingText",
                     {"--order_history_end_date", "2021-02-03T00:00"},
                     "argument --order_history_end_date: invalid value '2021-02-03T00:00'"},
        RejectedCase{"ExtraPart",
                     {"--order_history_end_date", "2021-02-03-04"},
                     "argument --order_history_end_date: invalid value '2021-02-03-04'"},
        RejectedCase{"SlashDate",
                     {"--order_history_end_date", "2021/02/03"},
                     "argument --order_history_end_date: invalid value '2021/02/03'"},
        RejectedCase{"UpperCaseChoice",
                     {"--mint_mfa_method", "EMAIL"},
                     "argument --mint_mfa_method: invalid choice 'EMAIL'"},
        RejectedCase{"NumberOutOfRange",
                     {"--num_updates", "99999999999"},
                     "argument --num_updates: invalid value '99999999999': out of range"},
        RejectedCase{"MissingReport",
                     {"--items_csv", "/nonexistent.csv"},
                     "argument --items_csv: invalid value '/nonexistent.csv'"},
        RejectedCase{"ReportIsAFolder", {"--refunds_csv", "/"}, "argument --refunds_csv"},
        RejectedCase{"MissingExport",
                     {"--amazon_export", "/nonexistent.zip"},
                     "argument --amazon_export: invalid value '/nonexistent.zip': no such file or "
                     "folder"},
        RejectedCase{"MissingLabelledExport",
                     {"--amazon_export", "/", "--amazon_export", "Sam=/nonexistent.zip"},
                     "argument --amazon_export: invalid value 'Sam=/nonexistent.zip': no such "
                     "file or folder"},
        RejectedCase{"UnknownCurrency",
                     {"--currency", "XYZ"},
                     "argument --currency: invalid value 'XYZ': not a currency code brellow knows"},
        RejectedCase{"AmbiguousPrefix",
                     {"--no_"},
                     "ambiguous option: --no_ could match --no_itemize, --no_tag_categories"}),
    [](const auto& info) { return info.param.label; });

// Report options open their file during parse and keep the stream in the settings; the same path
// may be given to two options.
TEST(RunSettingsTest, ReportFilesAreOpenedWhileParsing) {
  const test_support::TempDir folder;
  const auto items = folder.write("items.csv", "Order Date,Order ID\n");
  GuiCommandLine command_line;
  ASSERT_TRUE(
      command_line.parse({"--items_csv", items.string(), "--orders_csv", items.string()}).parsed());
  // Removing the file right after parsing proves the stream was opened by parse and not later.
  std::filesystem::remove(items);  // open streams outlive their file's name
  ASSERT_TRUE(command_line.settings.items_csv);
  EXPECT_EQ(command_line.settings.items_csv->path, items.string());
  std::string header;
  // The header is read back through the stored stream, not by reopening the path.
  std::getline(*command_line.settings.items_csv->stream, header);
  EXPECT_EQ(header, "Order Date,Order ID");
  EXPECT_TRUE(command_line.settings.orders_csv);
}

// An export conflicts with the report-file options and with options that fetch history, in either
// order and in either value form.
TEST(RunSettingsTest, AnExportTogetherWithReportFilesOrFetchingIsRefused) {
  const test_support::TempDir folder;
  const std::string report = folder.write("report.csv", "Order ID\n").string();
  for (const Args& args :
       std::vector<Args>{{"--amazon_export", "/", "--items_csv", report},
                         {"--orders_csv", report, "--amazon_export", "/"},
                         {"--refunds_csv", report, "--amazon_export=/"},
                         {"--amazon_export", "/", "--amazon_email", "a@b.c"},
                         {"--order_history_start_date", "2024-01-01", "--amazon_export", "/"}}) {
    GuiCommandLine command_line;
    const ParseResult result = command_line.parse(args);
    EXPECT_EQ(result.exit_status(), 2);
    // The error always names --amazon_export first and then the other option: when the export
    // comes first the other option sits at index 2, otherwise at index 0. For {"--refunds_csv",
    // report, "--amazon_export=/"} that is args[0], "--refunds_csv".
    EXPECT_THAT(result.message, testing::HasSubstr("brellow: error: argument --amazon_export: not "
                                                   "allowed with argument " +
                                                   args[args[0] == "--amazon_export" ? 2 : 0]));
  }
}

// The help map is iterated in definition order, so its names must equal "help" followed by the
// shared option list.
TEST(RunSettingsTest, HelpMapHasEveryOptionInDefinitionOrder) {
  GuiCommandLine command_line;
  const NameToHelp help = get_name_to_help_dict(command_line.parser);
  std::vector<std::string> names;
  for (const auto& [name, text] : help) names.push_back(name);
  std::vector<std::string> expected = {"help"};
  for (std::string flag : ::test_support::DESKTOP_OPTION_FLAGS) {
    std::replace(flag.begin(), flag.end(), '-', '_');  // --session-path keeps session_path
    expected.push_back(flag);
  }
  EXPECT_EQ(names, expected);
}

// Statement defaults are checked before parsing, then every statement option is set in one vector.
TEST(RunSettingsTest, StatementOptionsFillTheirFields) {
  GuiCommandLine command_line;
  const RunSettings& s = command_line.settings;
  EXPECT_EQ(s.statement_account, "Liabilities:Credit Card");
  EXPECT_EQ(s.statement_format, "");
  ASSERT_TRUE(
      command_line
          .parse({"--statement", "card.ofx", "--statement_output", "out.txt", "--statement_format",
                  "beancount", "--statement_account", "Visa", "--statement_columns",
                  "date=1,amount=2,description=3", "--statement_date_format", "DD/MM/YYYY",
                  "--statement_sign", "positive", "--overwrite"})
          .parsed());
  EXPECT_EQ(s.statement, "card.ofx");
  EXPECT_EQ(s.statement_output, "out.txt");
  EXPECT_EQ(s.statement_format, "beancount");
  EXPECT_EQ(s.statement_account, "Visa");
  EXPECT_EQ(s.statement_columns, "date=1,amount=2,description=3");
  EXPECT_EQ(s.statement_date_format, "DD/MM/YYYY");
  EXPECT_EQ(s.statement_sign, "positive");
  EXPECT_TRUE(s.overwrite);
  // A fresh parser, so failures are not mixed with the settings above; "ofx" is not an allowed
  // format and "both" not an allowed sign.
  GuiCommandLine refused;
  EXPECT_FALSE(refused.parse({"--statement_format", "ofx"}).parsed());
  EXPECT_FALSE(refused.parse({"--statement_sign", "both"}).parsed());
}

// The help texts that are put together from pieces.
struct HelpTextCase {
  // Option name as it appears in the help map; it also names the test instance.
  std::string field;
  std::string text;
  friend void PrintTo(const HelpTextCase& c, std::ostream* os) { *os << '"' << c.field << '"'; }
};

class ComposedHelpText : public ::testing::TestWithParam<HelpTextCase> {};

// The entry is looked up by name, so the test does not depend on where the option sits in the map.
TEST_P(ComposedHelpText, ReadsAsWritten) {
  GuiCommandLine command_line;
  const NameToHelp help = get_name_to_help_dict(command_line.parser);
  const auto entry = std::find_if(help.begin(), help.end(),
                                  [](const auto& e) { return e.first == GetParam().field; });
  ASSERT_NE(entry, help.end());
  EXPECT_EQ(entry->second, GetParam().text);
}

// Texts are compared exactly, including spacing and punctuation where pieces join.
INSTANTIATE_TEST_SUITE_P(
    RunSettingsTest, ComposedHelpText,
    ::testing::Values(
        HelpTextCase{
            "description_return_prefix_override",
            "The prefix to use when updating the description of each refund in your ledger. By "
            "default, the 'Website' value from Amazon Items/Orders csv is used with refund "
            "appended (e.g. 'Amazon.com Refund: ...'. If a string is provided here, use "
            "this instead for all matched refunds. If given, this is used in conjunction "
            "with amazon_domains to detect if a refund has already been tagged by this "
            "tool."},
        HelpTextCase{"retag_changed",
                     "For transactions that have been previously tagged by this script, override "
                     "any edits (like adjusting the category). This feature works by looking for "
                     "\"Amazon.com: \" at the start of a transaction. If the user changes the "
                     "description, then the tagger won't know to leave it alone."},
        HelpTextCase{"save_pickle_backup",
                     "Saves a backup of your Mint transactions to a local JSON snapshot file, just "
                     "in case anything goes wrong or for rapid development so you don't have to "
                     "download from Mint every time the tool is run. Off by default to prevent "
                     "storing sensitive information locally without a user knowing it."},
        HelpTextCase{"prompt_retag", "Unsupported for gui; but must be defined to false."}),
    [](const auto& info) { return info.param.field; });

// A console front-end shares the common options and adds its own to the same parser.
struct ConsoleSettings : RunSettings {
  using RunSettings::RunSettings;
  // Only this extra field is added; everything else comes from RunSettings and its constructor.
  bool dry_run = false;
};

// define_common_args registers only the shared options, so a front-end can add more to the same
// parser before parsing.
TEST(RunSettingsTest, AFrontEndCanAddOptionsOfItsOwn) {
  ConsoleSettings settings(kToday);
  // An empty description is allowed.
  CommandLineParser parser("brellow-cli", "");
  define_common_args(parser, settings);
  parser.add(flag_option("--dry_run", settings.dry_run, "Do not modify Mint."));
  // Prefix matching covers the added option too: "--dry" resolves to --dry_run.
  ASSERT_TRUE(parser.parse({"--dry", "--num", "2"}).parsed());
  EXPECT_TRUE(settings.dry_run);
  EXPECT_EQ(settings.num_updates, 2);
  // --prompt_retag comes only from the GUI definitions, so here it is an unknown option with exit
  // status 2.
  EXPECT_EQ(parser.parse({"--prompt_retag"}).exit_status(), 2);
}

}  // namespace
}  // namespace brellow
