#pragma once

// The manual page and the bash completion of a program, written from the same option table
// that prints its --help, so the three never disagree.

#include <string>

#include "brellow/platform/command_line.h"

namespace brellow {

struct ManualText {
  std::string version;      // "1.29"
  std::string description;  // paragraphs separated by blank lines
  std::string examples;     // one command per paragraph, blank-line separated; may be empty
  std::string see_also;     // another page's name ("brellow-cli"); may be empty
};

// A roff page for man(1), section 1.
std::string manual_page(const CommandLineParser& parser, const ManualText& text);
// A bash completion script for the parser's program: option names, the choices of choice
// options, file names for every other value.
std::string bash_completion(const CommandLineParser& parser);

}  // namespace brellow
