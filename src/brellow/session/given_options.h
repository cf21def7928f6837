#pragma once

// Which options a command line names, so that values remembered from an earlier start
// fill only the fields the person did not give this time.

#include <set>
#include <string>
#include <vector>

#include "brellow/platform/command_line.h"

namespace brellow {

// The field names ("items_csv") of the options in `arguments`, read with the rules of
// `parser` (abbreviations, "--name=value"); nothing is stored and no file is opened.
// `arguments` must be a command line that `parser` accepted.
std::set<std::string> given_options(const CommandLineParser& parser,
                                    const std::vector<std::string>& arguments);

}  // namespace brellow
