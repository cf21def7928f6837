#pragma once

// Text made safe for the places it goes in plain-text journals and statement files.

#include <string>
#include <string_view>

namespace brellow {

// A transaction description for hledger and Ledger: on one line, without ';' (which
// would start a comment) and without a leading '(' (which would start a code).
std::string journal_description(std::string_view text);

// A comment for hledger and Ledger: on one line, and without the "date:" and "date2:"
// tags that would move a posting to another day (they become "date :").
std::string journal_comment(std::string_view text);

// An account name for hledger and Ledger: on one line, single spaces (two end a name),
// no ';', no empty components.
std::string journal_account(std::string_view name);

// A Beancount string literal with its quotes.
std::string beancount_string(std::string_view text);

// "$14.03", "$-14.03".
std::string dollar_amount(long long cents);

}  // namespace brellow
