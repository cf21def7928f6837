#pragma once

// QIF statements of a bank account or a card (!Type:Bank, !Type:CCard, also Cash and
// other assets or liabilities), splits included.

#include <string>
#include <string_view>

#include "brellow/ledgers/statement/statement.h"
#include "brellow/ledgers/statement/statement_read_options.h"

namespace brellow {

bool looks_like_qif(std::string_view text);

// text is UTF-8. A record without a date or an amount, a date or amount that does not
// parse, splits that do not add up to the amount, an investment account or a file cut
// short is a StatementReadError naming the file and line.
Statement read_qif_statement(std::string_view text, const std::string& path,
                             const StatementReadOptions& options);

}  // namespace brellow
