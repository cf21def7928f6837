#pragma once

// OFX statements: 1.x in SGML (leaf elements left open, plain header lines) and 2.x in
// XML, bank or credit card, and Quicken's QFX (OFX with Intuit's extra elements).

#include <string>
#include <string_view>

#include "brellow/ledgers/statement/statement.h"

namespace brellow {

// Whether the file's bytes begin as an OFX file does (an OFX header or <OFX>).
bool looks_like_ofx(std::string_view bytes);

// Reads every STMTTRN in file order. A file that ends before its elements close, a
// transaction without a readable date or amount, or no <OFX> element at all is a
// StatementReadError naming the file and line.
Statement read_ofx_statement(std::string_view bytes, const std::string& path);

}  // namespace brellow
