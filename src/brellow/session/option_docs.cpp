/*
 * Writes two texts from a CommandLineParser's option table: a roff manual page and a bash
 * completion script. manual_page assembles the title, name, synopsis, description and options,
 * plus the examples and see-also sections when they are given. Every piece of plain text passes
 * through roff_text so that roff prints it literally, and paragraphs splits the description and
 * the examples at blank lines. bash_completion offers the option names, the listed words after an
 * option with choices, and no words after any other option that takes a value.
 */
#include "brellow/session/option_docs.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <vector>

namespace brellow {
namespace {

// Text as roff prints it literally: backslashes and hyphens escaped (so a hyphen stays a
// hyphen a reader can copy), and no line taken for a request.
std::string roff_text(const std::string& text) {
  std::string out;
  bool line_start = true;
  for (const char c : text) {
    // A line starting with a dot or an apostrophe would be read as a request; the zero-width \&
    // placed before it makes it plain text.
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
    // Only a newline starts a new line; the initial true makes the text's first character count as
    // a line start too.
    line_start = c == '\n';
  }
  return out;
}

std::vector<std::string> paragraphs(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream stream(text);
  std::string paragraph;
  for (std::string line; std::getline(stream, line);) {
    // Only lines that are exactly empty separate paragraphs, and a run of them adds no empty
    // paragraph; for example "a\nb\n\n\nc" gives "a\nb" and "c". A line of spaces stays inside its
    // paragraph.
    if (line.empty()) {
      if (!paragraph.empty()) result.push_back(paragraph);
      paragraph.clear();
    } else {
      paragraph += paragraph.empty() ? line : "\n" + line;
    }
  }
  if (!paragraph.empty()) result.push_back(paragraph);
  return result;
}

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

std::string option_heading(const OptionSpec& option) {
  std::string names = "\\fB" + roff_text(option.name) + "\\fR";
  if (!option.short_name.empty()) {
    names = "\\fB" + roff_text(option.short_name) + "\\fR, " + names;
  }
  const std::string value = "\\fI" + roff_text(metavar(option)) + "\\fR";
  // With no value, the heading is just the names; a required value follows them, and an optional
  // one is bracketed, as in "name [value]".
  switch (option.arity) {
    case ValueArity::kNone:
      return names;
    case ValueArity::kRequired:
      return names + " " + value;
    case ValueArity::kOptional:
      return names + " [" + value + "]";
  }
  // Reached only for an arity value outside the three cases above.
  return names;
}

std::string options_section(const CommandLineParser& parser) {
  std::string text = ".SH OPTIONS\n";
  for (const auto& option : parser.options()) {
    text += ".TP\n" + option_heading(option) + "\n" + roff_text(option.help) + "\n";
  }
  return text;
}

std::string paragraphs_section(const std::string& title, const std::string& body, bool literal) {
  std::string text = ".SH " + title + "\n";
  bool first = true;
  for (const auto& paragraph : paragraphs(body)) {
    if (!first) text += ".PP\n";
    first = false;
    // Literal sections are wrapped in .nf and .fi so their line breaks stay as written; other
    // paragraphs are filled by roff.
    text += literal ? ".nf\n" + roff_text(paragraph) + "\n.fi\n" : roff_text(paragraph) + "\n";
  }
  return text;
}

// A bash function name for the program: "brellow-cli" -> "_brellow_cli".
std::string completion_function(const std::string& program) {
  std::string name = "_" + program;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

}  // namespace

std::string manual_page(const CommandLineParser& parser, const ManualText& text) {
  const std::string& program = parser.program();
  std::string summary = parser.description();
  // The parser's description becomes the NAME line's summary: a final dot is dropped and the first
  // letter lower-cased, so "Tags transactions." gives "tags transactions".
  if (!summary.empty() && summary.back() == '.') summary.pop_back();
  if (!summary.empty()) summary.front() = static_cast<char>(std::tolower(summary.front()));

  // The title is the program name in capitals, and the date field is left empty.
  std::string page = fmt::format(".TH {} 1 \"\" \"brellow {}\" \"User Commands\"\n",
                                 roff_text(upper(program)), text.version);
  page += ".SH NAME\n" + roff_text(program) + " \\- " + roff_text(summary) + "\n";
  page += ".SH SYNOPSIS\n.B " + roff_text(program) + "\n[\\fIOPTION\\fR]...\n";
  page += paragraphs_section("DESCRIPTION", text.description, false);
  page += options_section(parser);
  if (!text.examples.empty()) page += paragraphs_section("EXAMPLES", text.examples, true);
  // see_also is printed as one page name, in bold, with section 1.
  if (!text.see_also.empty()) page += ".SH SEE ALSO\n.BR " + roff_text(text.see_also) + " (1)\n";
  return page;
}

std::string bash_completion(const CommandLineParser& parser) {
  std::vector<std::string> names;
  std::vector<std::string> choice_cases;
  std::vector<std::string> file_options;
  for (const auto& option : parser.options()) {
    names.push_back(option.name);
    if (!option.short_name.empty()) names.push_back(option.short_name);
    // Each option with choices gets its own case. Other value-taking options share one case that
    // offers nothing, so through -o default bash falls back to its default completion, such as
    // file names.
    if (!option.choices.empty()) {
      choice_cases.push_back(
          fmt::format("    {})\n      COMPREPLY=($(compgen -W \"{}\" -- \"$cur\"))\n      return\n"
                      "      ;;\n",
                      option.name, fmt::join(option.choices, " ")));
    } else if (option.arity != ValueArity::kNone) {
      file_options.push_back(option.name);
    }
  }
  const std::string function = completion_function(parser.program());
  // The doubled braces are fmt escapes for the bash function's and ${...}'s literal braces. When
  // the current word is "=" or follows "=", the option before it becomes prev, so
  // "--statement_format=" completes like "--statement_format ".
  std::string script = fmt::format(
      "# bash completion for {0}; written from its options at build time.\n"
      "{1}() {{\n"
      "  local cur=\"${{COMP_WORDS[COMP_CWORD]}}\"\n"
      "  local prev=\"${{COMP_WORDS[COMP_CWORD-1]}}\"\n"
      "  # --option=value: bash splits at the equals sign.\n"
      "  if [[ \"$cur\" == \"=\" ]]; then\n"
      "    cur=\"\"\n"
      "  elif [[ \"$prev\" == \"=\" && $COMP_CWORD -ge 2 ]]; then\n"
      "    prev=\"${{COMP_WORDS[COMP_CWORD-2]}}\"\n"
      "  fi\n"
      "  case \"$prev\" in\n",
      parser.program(), function);
  for (const auto& choice_case : choice_cases) script += choice_case;
  if (!file_options.empty()) {
    script += fmt::format("    {})\n      COMPREPLY=()\n      return\n      ;;\n",
                          fmt::join(file_options, "|"));
  }
  // Words starting with a dash complete to option names; any other word outside the cases gets no
  // words here and is left to bash's default completion.
  script += fmt::format(
      "  esac\n"
      "  if [[ \"$cur\" == -* ]]; then\n"
      "    COMPREPLY=($(compgen -W \"{}\" -- \"$cur\"))\n"
      "  fi\n"
      "}}\n"
      "complete -o bashdefault -o default -F {} {}\n",
      fmt::join(names, " "), function, parser.program());
  return script;
}

}  // namespace brellow
