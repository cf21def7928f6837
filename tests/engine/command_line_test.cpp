/*
 * Tests CommandLineParser on a sample parser that binds one option of each kind (text value, flag,
 * whole number, optional value, choice, secret) to a field of Sample. Accepted argument lists are
 * checked by parsing into one Sample and comparing it with a default Sample changed by a lambda.
 * Rejected lists must give the kError outcome, exit status 2, and a message made of the usage text
 * followed by a "prog: error:" line. Help requests must give the help text with status 0, and
 * further tests cover the layout of the help, the names that add() refuses, parse_whole_number and
 * given_options.
 */
#include "brellow/platform/command_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "brellow/session/given_options.h"

namespace brellow {
namespace {

using Args = std::vector<std::string>;

// The defaults matter: session_path starts as "default", so a case can tell an absent option apart
// from one given with no value, which clears the field. operator== lets each test compare every
// field in one check.
struct Sample {
  std::optional<std::string> name;
  std::optional<std::string> name_suffix;
  bool no_itemize = false;
  bool no_tag_categories = false;
  int num_updates = 0;
  std::optional<std::string> session_path = "default";
  std::string mode = "sms";
  std::optional<std::string> password;
  bool operator==(const Sample&) const = default;
};

// The text is longer than one help line, so the help test can check that wrapping keeps every
// word, in order, within the line width.
const std::string kLongHelp =
    "A help text long enough to need wrapping, so that the layout of the help output is "
    "checked: every word must still be there, in order, and no line may run past the width "
    "that the parser keeps to.";

// Stands for a secret whose check quotes the value in its reason.
ValueHandler store_long_secret(std::optional<std::string>& target) {
  // The lambda captures the field by reference, so the Sample must outlive the parser. A value
  // under eight characters is rejected with a reason that quotes it, for example "hunter2" has
  // seven, which lets a test check that secret() keeps the value out of the error message.
  return [&target](const std::optional<std::string>& value) -> Rejection {
    if (value->size() < 8) return "'" + *value + "' is too short";
    target = *value;
    return std::nullopt;
  };
}

// The order of the add() calls is the order the help lists the options in, and it is also the
// order of the candidates named in the ambiguous-prefix error.
CommandLineParser sample_parser(Sample& s) {
  CommandLineParser parser("prog", "Does one thing well.");
  parser.add(value_option("--name", store_text(s.name), "The name."));
  parser.add(value_option("--name_suffix", store_text(s.name_suffix), kLongHelp));
  parser.add(flag_option("--no_itemize", s.no_itemize, "Do not itemize."));
  parser.add(flag_option("--no_tag_categories", s.no_tag_categories, "Do not tag."));
  parser.add(value_option("--num_updates", store_whole_number(s.num_updates), "How many."));
  parser.add(optional_value_option("--session-path", s.session_path, "Where."));
  parser.add(choice_option("--mode", s.mode, {"sms", "email"}, "How."));
  parser.add(secret(value_option("--password", store_long_secret(s.password), "Secret.")));
  return parser;
}

// Splits on any whitespace and joins the words with single spaces, so text that the help wrapped
// across lines can be searched as one run.
std::string collapse_blanks(const std::string& text) {
  std::istringstream stream(text);
  std::string result;
  for (std::string word; stream >> word;) result += (result.empty() ? "" : " ") + word;
  return result;
}

// expected_change is applied to a default Sample to build the expected result. PrintTo prints only
// the label, so test output stays short.
struct AcceptedCase {
  std::string label;
  Args args;
  std::function<void(Sample&)> expected_change;
  friend void PrintTo(const AcceptedCase& c, std::ostream* os) { *os << '"' << c.label << '"'; }
};

class AcceptedArguments : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedArguments, StoreTheirValues) {
  Sample parsed;
  const ParseResult result = sample_parser(parsed).parse(GetParam().args);
  // On failure the parser's message is printed, so the reason for the rejection shows up in the
  // test output.
  ASSERT_TRUE(result.parsed()) << result.message;
  Sample expected;
  GetParam().expected_change(expected);
  EXPECT_EQ(parsed, expected);
}

// Among the cases: only the first '=' splits, a value after '=' may start with a dash, and any
// unique prefix selects its option. An optional-value option given last or before another option
// is cleared to no value, while "None" and an empty value after '=' are stored as text.
INSTANTIATE_TEST_SUITE_P(
    CommandLineParser, AcceptedArguments,
    ::testing::Values(
        AcceptedCase{"Nothing", {}, [](Sample&) {}},
        AcceptedCase{"BlankSeparated", {"--name", "Ann"}, [](Sample& s) { s.name = "Ann"; }},
        AcceptedCase{"EqualsSign", {"--name=Ann"}, [](Sample& s) { s.name = "Ann"; }},
        AcceptedCase{"OnlyFirstEqualsSplits", {"--name=a=b"}, [](Sample& s) { s.name = "a=b"; }},
        AcceptedCase{"EqualsAllowsLeadingDash", {"--name=-x"}, [](Sample& s) { s.name = "-x"; }},
        AcceptedCase{"LoneDashIsAValue", {"--name", "-"}, [](Sample& s) { s.name = "-"; }},
        AcceptedCase{"UniquePrefix", {"--name_s", "x"}, [](Sample& s) { s.name_suffix = "x"; }},
        AcceptedCase{"PrefixOfAFlag", {"--no_i"}, [](Sample& s) { s.no_itemize = true; }},
        AcceptedCase{"PrefixWithValue", {"--num", "5"}, [](Sample& s) { s.num_updates = 5; }},
        AcceptedCase{"PrefixWithEquals", {"--num=5"}, [](Sample& s) { s.num_updates = 5; }},
        AcceptedCase{"NegativeNumberIsAValue",
                     {"--num_updates", "-5"},
                     [](Sample& s) { s.num_updates = -5; }},
        AcceptedCase{"LastOccurrenceWins",
                     {"--num", "1", "--name", "a", "--num_updates", "7", "--name=b"},
                     [](Sample& s) {
                       // Both options are given twice, once by prefix and once by full name, and
                       // the later occurrence overwrites the earlier one.
                       s.num_updates = 7;
                       s.name = "b";
                     }},
        AcceptedCase{"OptionalValueGiven",
                     {"--session-path", "dir"},
                     [](Sample& s) { s.session_path = "dir"; }},
        AcceptedCase{
            "OptionalValueLast", {"--session-path"}, [](Sample& s) { s.session_path = {}; }},
        AcceptedCase{"OptionalValueBeforeAnOption",
                     {"--session-path", "--no_i"},
                     [](Sample& s) {
                       // "--no_i" is read as the next option rather than as the path, so
                       // session_path is cleared and the flag is set.
                       s.session_path = {};
                       s.no_itemize = true;
                     }},
        AcceptedCase{"OptionalValueNoneIsJustAName",
                     {"--session-path", "None"},
                     [](Sample& s) { s.session_path = "None"; }},
        AcceptedCase{"OptionalValueEmptyAfterEquals",
                     {"--session-path="},
                     [](Sample& s) { s.session_path = ""; }},
        AcceptedCase{"Choice", {"--mode", "email"}, [](Sample& s) { s.mode = "email"; }},
        AcceptedCase{
            "Secret", {"--pass", "long enough"}, [](Sample& s) { s.password = "long enough"; }}),
    [](const auto& info) { return info.param.label; });

// never_shown names text that must not appear anywhere in the message. When it is empty, no such
// check is made.
struct RejectedCase {
  std::string label;
  Args args;
  std::string error_line;
  std::string never_shown = {};
  friend void PrintTo(const RejectedCase& c, std::ostream* os) { *os << '"' << c.label << '"'; }
};

class RejectedArguments : public ::testing::TestWithParam<RejectedCase> {};

TEST_P(RejectedArguments, PrintUsageAndNameTheProblem) {
  Sample ignored;
  const CommandLineParser parser = sample_parser(ignored);
  const ParseResult result = parser.parse(GetParam().args);
  EXPECT_EQ(result.outcome, ParseResult::Outcome::kError);
  EXPECT_EQ(result.exit_status(), 2);
  // The whole message is compared, so the usage must come first and the error must be one line
  // that ends with a newline.
  EXPECT_EQ(result.message, parser.usage() + "prog: error: " + GetParam().error_line + "\n");
  if (!GetParam().never_shown.empty()) {
    EXPECT_EQ(result.message.find(GetParam().never_shown), std::string::npos);
  }
}

// The first problem met decides the error: in "ErrorBeforeHelp" the unknown option comes before
// --help, so an error is returned rather than the help. The last two cases check that neither a
// rejected secret nor the value of an unknown option is echoed.
INSTANTIATE_TEST_SUITE_P(
    CommandLineParser, RejectedArguments,
    ::testing::Values(
        RejectedCase{"AmbiguousPrefix",
                     {"--no_"},
                     "ambiguous option: --no_ could match --no_itemize, --no_tag_categories"},
        RejectedCase{"Positional", {"stray"}, "unrecognized argument: stray"},
        RejectedCase{"PositionalAfterValue", {"--name", "a", "b"}, "unrecognized argument: b"},
        RejectedCase{"UnknownLongOption", {"--bogus"}, "unrecognized argument: --bogus"},
        RejectedCase{"UnknownShortOption", {"-x"}, "unrecognized argument: -x"},
        RejectedCase{"DoubleDashAlone", {"--"}, "unrecognized argument: --"},
        RejectedCase{"ErrorBeforeHelp", {"--bogus", "--help"}, "unrecognized argument: --bogus"},
        RejectedCase{"MissingValueAtEnd", {"--name"}, "argument --name: expected a value"},
        RejectedCase{
            "MissingValueBeforeOption", {"--name", "--no_i"}, "argument --name: expected a value"},
        RejectedCase{"ConversionRejects",
                     {"--num_updates", "five"},
                     "argument --num_updates: invalid value 'five': not a whole number"},
        RejectedCase{"ChoicesAreExact",
                     {"--mode", "EMAIL"},
                     "argument --mode: invalid choice 'EMAIL' (choose from 'sms', 'email')"},
        RejectedCase{"FlagWithValue",
                     {"--no_itemize=yes"},
                     "argument --no_itemize: takes no value, got 'yes'"},
        RejectedCase{"RejectedSecretIsNotShown",
                     {"--password", "hunter2"},
                     "argument --password: invalid value (value not shown)",
                     "hunter2"},
        RejectedCase{"ValueOfUnknownOptionIsNotShown",
                     {"--passwrd=hunter2"},
                     "unrecognized argument: --passwrd",
                     "hunter2"}),
    [](const auto& info) { return info.param.label; });

class HelpRequest : public ::testing::TestWithParam<Args> {};

TEST_P(HelpRequest, ReturnsTheHelpWithStatusZero) {
  Sample ignored;
  const CommandLineParser parser = sample_parser(ignored);
  const ParseResult result = parser.parse(GetParam());
  EXPECT_EQ(result.outcome, ParseResult::Outcome::kHelp);
  EXPECT_EQ(result.exit_status(), 0);
  EXPECT_EQ(result.message, parser.help());
}

// "--he" is a unique prefix of --help. In "--help --bogus" the help comes first and wins over the
// later unknown option.
INSTANTIATE_TEST_SUITE_P(CommandLineParser, HelpRequest,
                         ::testing::Values(Args{"-h"}, Args{"--help"}, Args{"--he"},
                                           Args{"--help", "--bogus"}));

TEST(CommandLineParserTest, HelpListsEveryOptionInOrderWithItsWholeHelpText) {
  Sample ignored;
  const CommandLineParser parser = sample_parser(ignored);
  const std::string help = parser.help();
  EXPECT_TRUE(help.starts_with(parser.usage() + "\nDoes one thing well.\n"));
  // The search starts after the usage, which may itself name options, so only the option list
  // below it is checked for order.
  std::size_t position = parser.usage().size();
  for (const auto& option : parser.options()) {
    // Each name is searched for from the previous match onward, so a missing name or one listed
    // out of order fails.
    const auto found = help.find(option.name, position);
    ASSERT_NE(found, std::string::npos) << option.name << " missing or out of order";
    position = found;
  }
  const std::string flowing = collapse_blanks(help);
  EXPECT_NE(flowing.find("--name_suffix NAME_SUFFIX " + kLongHelp), std::string::npos);
  // The help shows the value name in upper case with dashes turned to underscores, in brackets
  // when the value is optional, and the choices in braces.
  EXPECT_NE(flowing.find("--session-path [SESSION_PATH] Where."), std::string::npos);
  EXPECT_NE(flowing.find("--mode {sms,email} How."), std::string::npos);
  std::istringstream lines(help);
  // No line of the help may be longer than 100 characters.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 100u) << line;
}

// A repeated name, the reserved --help, a short name and a bare "--" each throw
// std::invalid_argument when added.
TEST(CommandLineParserTest, RefusesBadOrRepeatedNames) {
  bool flag = false;
  CommandLineParser parser("prog", "");
  parser.add(flag_option("--flag", flag, ""));
  EXPECT_THROW(parser.add(flag_option("--flag", flag, "")), std::invalid_argument);
  EXPECT_THROW(parser.add(flag_option("--help", flag, "")), std::invalid_argument);
  EXPECT_THROW(parser.add(flag_option("-f", flag, "")), std::invalid_argument);
  EXPECT_THROW(parser.add(flag_option("--", flag, "")), std::invalid_argument);
}

struct WholeNumberCase {
  std::string text;
  // An empty expected value means the text must be rejected.
  std::optional<int> expected;  // none: rejected
  friend void PrintTo(const WholeNumberCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }
};

class WholeNumber : public ::testing::TestWithParam<WholeNumberCase> {};

TEST_P(WholeNumber, IsDecimalWithAnOptionalSign) {
  // The result holds either the number or an error message.
  const auto parsed = parse_whole_number<int>(GetParam().text);
  if (GetParam().expected) {
    // The streamed message is only evaluated when the assertion fails, so std::get<std::string>
    // runs only when the result holds the error.
    ASSERT_TRUE(std::holds_alternative<int>(parsed)) << std::get<std::string>(parsed);
    EXPECT_EQ(std::get<int>(parsed), *GetParam().expected);
  } else {
    EXPECT_TRUE(std::holds_alternative<std::string>(parsed));
  }
}

// Only plain decimal digits with one optional sign are accepted: blanks, a second sign, a decimal
// point, an exponent and a hex prefix are all rejected, and so is a value too large for int where
// int has 32 bits.
INSTANTIATE_TEST_SUITE_P(CommandLineParser, WholeNumber,
                         ::testing::Values(WholeNumberCase{"5", 5}, WholeNumberCase{"+5", 5},
                                           WholeNumberCase{"-5", -5}, WholeNumberCase{"007", 7},
                                           WholeNumberCase{"", {}}, WholeNumberCase{"+", {}},
                                           WholeNumberCase{"-", {}}, WholeNumberCase{"+-5", {}},
                                           WholeNumberCase{" 5", {}}, WholeNumberCase{"5 ", {}},
                                           WholeNumberCase{"5x", {}}, WholeNumberCase{"5.0", {}},
                                           WholeNumberCase{"1e3", {}}, WholeNumberCase{"0x10", {}},
                                           WholeNumberCase{"99999999999", {}}));

// The options a command line names, by field, read as the parser reads them; values,
// even one that looks like an option's name, are not options, and nothing is stored.
TEST(GivenOptions, NameTheFieldsOfEveryFormTheParserAccepts) {
  // The parser is bound to s, so the later check that s is unchanged shows that given_options
  // stores nothing.
  Sample s;
  const CommandLineParser parser = sample_parser(s);
  // "--mode" inside "--name=--mode" and "3" and "email" are values, not options. "--no_i" is
  // resolved by prefix, and "--session-path" is followed by an option, so it takes no value. The
  // result holds field names, with dashes turned to underscores.
  EXPECT_EQ(given_options(parser, {"--name=--mode", "--no_i", "--session-path", "--num_updates",
                                   "3", "--password", "long enough", "--mode", "email"}),
            (std::set<std::string>{"name", "no_itemize", "session_path", "num_updates", "password",
                                   "mode"}));
  EXPECT_EQ(s, Sample());
  EXPECT_TRUE(given_options(parser, {}).empty());
}

}  // namespace
}  // namespace brellow
