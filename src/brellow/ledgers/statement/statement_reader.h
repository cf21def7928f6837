#pragma once

// Reading a statement file of any supported format, recognised by its content.

#include <string>
#include <vector>

#include "brellow/ledgers/statement/statement.h"
#include "brellow/ledgers/statement/statement_read_options.h"

namespace brellow {

// OFX or QFX, QIF, else CSV. A file that cannot be read or parsed is a StatementReadError
// naming it (and the line, where there is one).
Statement read_statement_file(const std::string& path, const StatementReadOptions& options);
// The same for text already in memory; path only names it in messages.
Statement read_statement_bytes(std::string_view bytes, const std::string& path,
                               const StatementReadOptions& options);

// One id per line, in order: the line's FITID, else one made from its date, amount and
// description and how many lines before it have the same three, so reading the same
// statement again gives the same ids. A FITID that repeats gets "#2", "#3" after it.
std::vector<std::string> statement_line_ids(const Statement& statement);

}  // namespace brellow
