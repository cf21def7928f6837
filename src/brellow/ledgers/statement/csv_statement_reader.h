#pragma once

// CSV statements as banks and card issuers export them. The shape is recognised from the
// header (found among the first lines, after any summary block): a date, a description
// and either one signed amount column or separate debit and credit columns, optionally a
// memo. Known headers say which sign purchases have; for others --statement_sign does.
// A file without a header is read when --statement_columns names the columns by number,
// or when it has the five columns of a headerless bank export (date, amount, *, check
// number, description). Dates are the usual US and ISO forms or --statement_date_format.

#include <string>
#include <string_view>

#include "brellow/ledgers/statement/statement.h"
#include "brellow/ledgers/statement/statement_read_options.h"

namespace brellow {

// text is UTF-8. An unknown shape, an ambiguous sign, or a line whose date or amount does
// not parse is a StatementReadError naming the file, the line and the option that settles it.
Statement read_csv_statement(std::string_view text, const std::string& path,
                             const StatementReadOptions& options);

}  // namespace brellow
