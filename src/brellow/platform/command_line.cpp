/*
 * Implements a table-driven parser. Builders make OptionSpec entries whose handlers write into
 * caller-owned fields, add collects them behind the built-in --help, and parse walks the arguments
 * once: it resolves each one to an option, takes its value, checks choices and calls the handler,
 * then checks the forbidden pairs. The first problem ends parsing with the usage plus one error
 * line, while help and version return their text instead of running handlers. Usage and help are
 * built from the same table, wrapped to 100 columns, with help text beside or below a 24-column
 * invocation.
 */
#include "brellow/platform/command_line.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <stdexcept>

namespace brellow {
namespace {

constexpr std::size_t kLineWidth = 100;
// Help text starts in this column; an invocation too wide for it pushes the text onto the next
// line.
constexpr std::size_t kHelpColumn = 24;
constexpr std::string_view kLongPrefix = "--";

// Only '-' followed by digits counts: "-5" is a value, while "-5.0" and "-x" are options.
bool is_negative_number(std::string_view argument) {
  return argument.size() > 1 && argument.front() == '-' &&
         std::all_of(argument.begin() + 1, argument.end(),
                     [](unsigned char c) { return std::isdigit(c); });
}

// "-" alone and negative numbers are values, as in most parsers.
bool looks_like_option(const std::string& argument) {
  return argument.size() > 1 && argument.front() == '-' && !is_negative_number(argument);
}

struct WrittenOption {
  std::string name;
  std::optional<std::string> attached_value;
};

// Only long options split at '=': "--days=7" gives "--days" and "7", while "-h=x" stays whole and
// is then not found.
WrittenOption split_attached_value(const std::string& argument) {
  const auto equals = argument.find('=');
  if (!argument.starts_with(kLongPrefix) || equals == std::string::npos) return {argument, {}};
  return {argument.substr(0, equals), argument.substr(equals + 1)};
}

// Tokens joined by blanks into lines of at most `width` characters (a longer token gets a
// line of its own).
std::vector<std::string> wrap(const std::vector<std::string>& tokens, std::size_t width) {
  std::vector<std::string> lines;
  for (const auto& token : tokens) {
    // The 1 is the joining blank: with width 10, "abcd" then "efgh" gives "abcd efgh" (9), and a
    // further "ij" would make 12, so it starts a new line.
    if (!lines.empty() && lines.back().size() + 1 + token.size() <= width) {
      lines.back() += ' ' + token;
    } else {
      lines.push_back(token);
    }
  }
  return lines;
}

std::vector<std::string> words(const std::string& text) {
  std::istringstream stream(text);
  std::vector<std::string> result;
  // Splits on any whitespace, so line breaks and repeated blanks in the help disappear before
  // wrapping.
  for (std::string word; stream >> word;) result.push_back(word);
  return result;
}

std::string with_value(const std::string& name, const OptionSpec& option) {
  // The placeholder follows the arity: "--days DAYS" for a required value, "--days [DAYS]" for an
  // optional one, the name alone for a flag.
  switch (option.arity) {
    case ValueArity::kNone:
      return name;
    case ValueArity::kRequired:
      return name + " " + metavar(option);
    case ValueArity::kOptional:
      return name + " [" + metavar(option) + "]";
  }
  return name;
}

std::string invocation(const OptionSpec& option) {
  const std::string names =
      option.short_name.empty() ? option.name : option.short_name + ", " + option.name;
  return with_value(names, option);
}

std::string usage_item(const OptionSpec& option) {
  // Usage shows the short name when there is one, so the help option appears as "[-h]".
  const std::string& name = option.short_name.empty() ? option.name : option.short_name;
  return "[" + with_value(name, option) + "]";
}

std::string help_entry(const OptionSpec& option) {
  const std::string indent(kHelpColumn, ' ');
  std::string entry = "  " + invocation(option);
  const auto help_lines = wrap(words(option.help), kLineWidth - kHelpColumn);
  for (std::size_t i = 0; i < help_lines.size(); ++i) {
    // Help goes beside the invocation only on its first line, and only when two blanks fit before
    // column 24. For example, "  --days DAYS" is 13 characters and is padded to 24; every other
    // line starts on a new line indented to that column.
    const bool fits_beside = i == 0 && entry.size() + 2 <= kHelpColumn;
    entry += fits_beside ? std::string(kHelpColumn - entry.size(), ' ') : "\n" + indent;
    entry += help_lines[i];
  }
  return entry + "\n";
}

// The value as an error line may show it: a secret's value is never shown.
std::string shown(const OptionSpec& option, const std::string& value) {
  return option.secret ? "(value not shown)" : "'" + value + "'";
}

std::string quoted_list(const std::vector<std::string>& items) {
  std::vector<std::string> quoted;
  for (const auto& item : items) quoted.push_back("'" + item + "'");
  return fmt::format("{}", fmt::join(quoted, ", "));
}

// Walks the arguments left to right; a value is the next argument unless it looks like
// an option.
class ArgumentReader {
 public:
  // Holds the argument vector by reference, so the reader must not outlive it.
  explicit ArgumentReader(const std::vector<std::string>& arguments) : arguments_(arguments) {}
  bool done() const { return index_ >= arguments_.size(); }
  // Callers call this only after done() is false or value_follows() is true.
  const std::string& take() { return arguments_[index_++]; }
  // An argument that looks like an option is left for the main loop, so "--path --verbose" leaves
  // --path without a value.
  bool value_follows() const { return !done() && !looks_like_option(arguments_[index_]); }

 private:
  const std::vector<std::string>& arguments_;
  std::size_t index_ = 0;
};

struct TakenValue {
  std::optional<std::string> value = {};
  std::optional<std::string> error_line = {};
};

// The value written after '=' or, when the option takes one, the next argument.
TakenValue take_value(const OptionSpec& option, std::optional<std::string> attached,
                      ArgumentReader& reader) {
  // A flag written as "--verbose=yes" is an error; the value is not ignored.
  if (option.arity == ValueArity::kNone) {
    if (!attached) return {};
    return {.error_line = fmt::format("argument {}: takes no value, got {}", option.name,
                                      shown(option, *attached))};
  }
  // For both value arities the next argument is taken unless it looks like an option, so "-" or
  // "-3" is taken as a value.
  if (!attached && reader.value_follows()) attached = reader.take();
  // An optional-value option with nothing usable after it returns no value, which its handler
  // receives as none.
  if (option.arity == ValueArity::kRequired && !attached) {
    return {.error_line = fmt::format("argument {}: expected a value", option.name)};
  }
  return {.value = attached};
}

}  // namespace

// The lambda captures target by reference; stored lets a flag write false instead of true.
OptionSpec flag_option(std::string name, bool& target, std::string help, bool stored) {
  return OptionSpec{.name = std::move(name),
                    .help = std::move(help),
                    .arity = ValueArity::kNone,
                    .handle = [&target, stored](const std::optional<std::string>&) -> Rejection {
                      target = stored;
                      return std::nullopt;
                    }};
}

OptionSpec value_option(std::string name, ValueHandler handle, std::string help) {
  return OptionSpec{.name = std::move(name),
                    .help = std::move(help),
                    .arity = ValueArity::kRequired,
                    .handle = std::move(handle)};
}

OptionSpec optional_value_option(std::string name, std::optional<std::string>& target,
                                 std::string help) {
  return OptionSpec{.name = std::move(name),
                    .help = std::move(help),
                    .arity = ValueArity::kOptional,
                    .handle = [&target](const std::optional<std::string>& value) -> Rejection {
                      target = value;
                      return std::nullopt;
                    }};
}

// Choices are checked in apply before the handler runs, so the field only ever receives one of
// them.
OptionSpec choice_option(std::string name, std::string& target, std::vector<std::string> choices,
                         std::string help) {
  OptionSpec option = value_option(std::move(name), store_text(target), std::move(help));
  option.choices = std::move(choices);
  return option;
}

OptionSpec secret(OptionSpec option) {
  option.secret = true;
  return option;
}

// No handler is needed: apply returns the text before any handler would be called.
OptionSpec version_option(std::string text) {
  return OptionSpec{.name = "--version",
                    .help = "show the program's name and version and exit",
                    .arity = ValueArity::kNone,
                    .handle = {},
                    .prints_text = std::move(text)};
}

ValueHandler store_text(std::string& target) {
  return [&target](const std::optional<std::string>& value) -> Rejection {
    // The value is read without a check, so this handler suits required-value options, for which
    // take_value has already ensured that a value is present.
    target = *value;
    return std::nullopt;
  };
}

ValueHandler store_text(std::optional<std::string>& target) {
  return [&target](const std::optional<std::string>& value) -> Rejection {
    target = *value;
    return std::nullopt;
  };
}

std::string metavar(const OptionSpec& option) {
  // Choices replace the name: choices a and b give "{a,b}"; the doubled braces in the format are
  // literal braces.
  if (!option.choices.empty()) return fmt::format("{{{}}}", fmt::join(option.choices, ","));
  std::string name = field_name(option);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return name;
}

std::string field_name(const OptionSpec& option) {
  // Leading dashes are dropped and inner ones become underscores: "--num-days" becomes "num_days".
  std::string name = option.name.substr(option.name.find_first_not_of('-'));
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

CommandLineParser::CommandLineParser(std::string program, std::string description)
    : program_(std::move(program)), description_(std::move(description)) {
  // --help has no handler; apply answers it before any handler is called.
  options_.push_back(OptionSpec{.name = "--help",
                                .help = "show this help message and exit",
                                .arity = ValueArity::kNone,
                                .handle = {},
                                .short_name = "-h",
                                .prints_help = true});
}

void CommandLineParser::add(OptionSpec option) {
  // A name must start with "--" and have at least one more character after it.
  if (!option.name.starts_with(kLongPrefix) || option.name.size() <= kLongPrefix.size()) {
    throw std::invalid_argument("not a long option name: '" + option.name + "'");
  }
  const bool taken = std::any_of(options_.begin(), options_.end(),
                                 [&](const OptionSpec& o) { return o.name == option.name; });
  // The built-in option counts, so "--help" cannot be added a second time.
  if (taken) throw std::invalid_argument("option defined twice: " + option.name);
  options_.push_back(std::move(option));
}

void CommandLineParser::forbid_together(std::string option, std::vector<std::string> others) {
  // Stored for parse to check after all arguments; both names must be full long names, because
  // parse records options by their long name.
  exclusions_.push_back({std::move(option), std::move(others)});
}

ParseResult CommandLineParser::parse(const std::vector<std::string>& arguments) const {
  ArgumentReader reader(arguments);
  // Holds the long names of the options seen, whatever abbreviation or short name was typed.
  std::set<std::string> given;
  while (!reader.done()) {
    const std::string& argument = reader.take();
    // Positional arguments are not supported: any argument that is not an option ends parsing with
    // an error.
    if (!looks_like_option(argument)) return error("unrecognized argument: " + argument);
    const auto [written, attached] = split_attached_value(argument);
    const auto found = find_option(written);
    if (const auto* reason = std::get_if<std::string>(&found)) return error(*reason);
    const OptionSpec& option = *std::get<const OptionSpec*>(found);

    const auto [value, value_error] = take_value(option, attached, reader);
    if (value_error) return error(*value_error);
    // Help and version leave here too, because their result is not kParsed: "--help --bogus"
    // returns the help, and the later argument is never checked.
    if (ParseResult applied = apply(option, value); !applied.parsed()) return applied;
    given.insert(option.name);
  }
  // Checked only after every argument was applied, so handlers may already have written fields
  // when this error is returned.
  for (const Exclusion& exclusion : exclusions_) {
    if (!given.contains(exclusion.option)) continue;
    for (const std::string& other : exclusion.others) {
      if (given.contains(other)) {
        return error(
            fmt::format("argument {}: not allowed with argument {}", exclusion.option, other));
      }
    }
  }
  return ParseResult{};
}

ParseResult CommandLineParser::apply(const OptionSpec& option,
                                     const std::optional<std::string>& value) const {
  // Help and version are answered before choices and handler, which they do not have.
  if (option.prints_help) return ParseResult{ParseResult::Outcome::kHelp, help()};
  if (!option.prints_text.empty()) return ParseResult{ParseResult::Outcome::kHelp, option.prints_text};
  // Choices are set only by choice_option, a required-value option, so a value is present here.
  if (!option.choices.empty() &&
      std::find(option.choices.begin(), option.choices.end(), *value) == option.choices.end()) {
    return error(fmt::format("argument {}: invalid choice {} (choose from {})", option.name,
                             shown(option, *value), quoted_list(option.choices)));
  }
  if (const Rejection rejection = option.handle(value)) {
    const std::string line =
        fmt::format("argument {}: invalid value {}", option.name, shown(option, *value));
    // A secret's reason may quote the value, so it goes unsaid too.
    return error(option.secret ? line : line + ": " + *rejection);
  }
  return ParseResult{};
}

std::variant<const OptionSpec*, std::string> CommandLineParser::find_option(
    const std::string& written) const {
  // A value written after '=' is not repeated here: it might be a mistyped secret.
  const std::string unrecognized = "unrecognized argument: " + written;
  // Short names match exactly; a single-dash argument is either a short name or unrecognized.
  if (!written.starts_with(kLongPrefix)) {
    const auto it = std::find_if(options_.begin(), options_.end(),
                                 [&](const OptionSpec& o) { return o.short_name == written; });
    if (it == options_.end()) return unrecognized;
    return &*it;
  }
  std::vector<const OptionSpec*> candidates;
  for (const auto& option : options_) {
    // An exact match wins at once even when it is also a prefix of another name: with --day and
    // --days, "--day" picks --day.
    if (option.name == written) return &option;
    // A bare "--" is not treated as a prefix of every option; it ends up unrecognized.
    if (written.size() > kLongPrefix.size() && option.name.starts_with(written)) {
      candidates.push_back(&option);
    }
  }
  if (candidates.empty()) return unrecognized;
  // Two or more prefix matches are an error naming them all: "--ve" with --verbose and --version
  // lists both.
  if (candidates.size() == 1) return candidates.front();
  std::vector<std::string> names;
  for (const auto* candidate : candidates) names.push_back(candidate->name);
  return fmt::format("ambiguous option: {} could match {}", written, fmt::join(names, ", "));
}

ParseResult CommandLineParser::error(const std::string& line) const {
  // The message is the usage followed by "program: error: line"; ParseResult maps kError to exit
  // status 2.
  return ParseResult{ParseResult::Outcome::kError,
                     usage() + fmt::format("{}: error: {}\n", program_, line)};
}

std::string CommandLineParser::usage() const {
  const std::string lead = "usage: " + program_ + " ";
  std::vector<std::string> items;
  for (const auto& option : options_) items.push_back(usage_item(option));
  // Items wrap to the width left after "usage: program ", and the later lines are indented to line
  // up under the first item.
  const auto lines = wrap(items, kLineWidth - lead.size());
  const std::string indent(lead.size(), ' ');
  std::string text = lead;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i == 0 ? "" : indent) + lines[i] + "\n";
  return text;
}

std::string CommandLineParser::help() const {
  // The help repeats the usage, then gives the description and one entry per option in the order
  // added, with --help first; the epilogue follows only when it is set.
  std::string text = usage() + "\n" + description_ + "\n\noptions:\n";
  for (const auto& option : options_) text += help_entry(option);
  if (!epilogue_.empty()) text += "\n" + epilogue_;
  return text;
}

}  // namespace brellow
