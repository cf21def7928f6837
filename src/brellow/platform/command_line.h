#pragma once

// A small long-option command-line parser driven by a table of options.
//
// Rules: `--name value` or `--name=value`; a long option may be shortened to any prefix
// that names only one option (an exact name always wins); the last occurrence of an
// option wins; no positional arguments. A value that begins with '-' (other than a
// negative number) must be attached with '='. Parsing never prints or exits: it returns
// what the executable should print and the status it should end with.

#include <charconv>
#include <concepts>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

namespace brellow {

// Why a value was refused ("no such calendar date"); no reason means it was accepted.
using Rejection = std::optional<std::string>;

// Receives an option's value and stores it. The value is absent for a flag and for an
// optional value that was left out. The builders below bind handlers to fields by
// reference, so the fields must outlive the parser.
using ValueHandler = std::function<Rejection(const std::optional<std::string>& value)>;

enum class ValueArity { kNone, kRequired, kOptional };

struct OptionSpec {
  std::string name;  // with its dashes: "--num_updates"
  std::string help;
  ValueArity arity = ValueArity::kRequired;
  ValueHandler handle;
  std::vector<std::string> choices = {};
  // A secret's value never appears in an error line.
  bool secret = false;
  std::string short_name = {};  // "-h"; matched exactly, never abbreviated
  bool prints_help = false;
  // Not empty: the option prints this text on standard output and the program ends (--version).
  std::string prints_text = {};
};

// Option builders for the common kinds.
OptionSpec flag_option(std::string name, bool& target, std::string help, bool stored = true);
OptionSpec value_option(std::string name, ValueHandler handle, std::string help);
// The value may be left out (the option is last, or another option follows); the field
// then holds none.
OptionSpec optional_value_option(std::string name, std::optional<std::string>& target,
                                 std::string help);
OptionSpec choice_option(std::string name, std::string& target, std::vector<std::string> choices,
                         std::string help);
OptionSpec secret(OptionSpec option);
// --version: prints `text` and ends the program with status 0.
OptionSpec version_option(std::string text);

// Value handlers for the common kinds.
ValueHandler store_text(std::string& target);
ValueHandler store_text(std::optional<std::string>& target);

// Decimal with an optional sign and nothing else; otherwise the reason it is not one.
template <std::integral T>
std::variant<T, std::string> parse_whole_number(std::string_view text);
template <std::integral T>
ValueHandler store_whole_number(T& target);
template <std::integral T>
ValueHandler store_whole_number(std::optional<T>& target);

// The field a settings record keeps an option in: "--session-path" -> "session_path".
std::string field_name(const OptionSpec& option);
// The placeholder the help shows for an option's value: "NUM_UPDATES", "{sms,email}".
std::string metavar(const OptionSpec& option);

struct ParseResult {
  // kHelp: the help or the version was asked for; the run does not start.
  enum class Outcome { kParsed, kHelp, kError };
  Outcome outcome = Outcome::kParsed;
  // The help or version for standard output, or the usage and the error line for standard
  // error.
  std::string message;

  bool parsed() const { return outcome == Outcome::kParsed; }
  int exit_status() const { return outcome == Outcome::kError ? 2 : 0; }
};

class CommandLineParser {
 public:
  // The help option (-h, --help) is always the first option.
  CommandLineParser(std::string program, std::string description);

  // Throws std::invalid_argument for a name that is not a long option or is taken.
  void add(OptionSpec option);
  // Giving `option` together with any of `others` is an error that names the two.
  void forbid_together(std::string option, std::vector<std::string> others);
  // Arguments without the program's own name.
  ParseResult parse(const std::vector<std::string>& arguments) const;

  // Text shown after the options in the help, such as the environment variables read.
  void set_epilogue(std::string epilogue) { epilogue_ = std::move(epilogue); }

  std::string usage() const;
  std::string help() const;
  const std::vector<OptionSpec>& options() const { return options_; }
  const std::string& program() const { return program_; }
  const std::string& description() const { return description_; }

 private:
  // The option that an argument names, or the error line saying why it names none.
  std::variant<const OptionSpec*, std::string> find_option(const std::string& written) const;
  ParseResult apply(const OptionSpec& option, const std::optional<std::string>& value) const;
  ParseResult error(const std::string& line) const;

  struct Exclusion {
    std::string option;
    std::vector<std::string> others;
  };

  std::string program_;
  std::string description_;
  std::string epilogue_;
  std::vector<OptionSpec> options_;
  std::vector<Exclusion> exclusions_;
};

template <std::integral T>
std::variant<T, std::string> parse_whole_number(std::string_view text) {
  // from_chars takes a minus sign but not a plus sign; "+-5" stays an error.
  if (text.starts_with('+') && !text.substr(1).starts_with('-')) text.remove_prefix(1);
  T number{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error == std::errc::result_out_of_range) return std::string("out of range");
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::string("not a whole number");
  }
  return number;
}

template <std::integral T>
ValueHandler store_whole_number(T& target) {
  return [&target](const std::optional<std::string>& value) -> Rejection {
    auto number = parse_whole_number<T>(*value);
    if (const auto* reason = std::get_if<std::string>(&number)) return *reason;
    target = std::get<T>(number);
    return std::nullopt;
  };
}

template <std::integral T>
ValueHandler store_whole_number(std::optional<T>& target) {
  return [&target](const std::optional<std::string>& value) -> Rejection {
    T number{};
    Rejection rejection = store_whole_number(number)(value);
    if (!rejection) target = number;
    return rejection;
  };
}

}  // namespace brellow
