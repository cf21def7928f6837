#pragma once

// Ledgers that keep a description or a note on one line flatten its line breaks, each
// its own way: a blank in a YNAB memo, " | " in a statement file's memo or journal
// comment. What this program wrote is recognised when it comes back by comparing both
// texts flattened one way.

#include <string>
#include <string_view>

namespace brellow {

// The text with every line break (CR LF, CR, LF), tab and " | " made a blank, and every
// run of blanks made one.
std::string flattened_text(std::string_view text);

}  // namespace brellow
