#pragma once

// The window's first start, with nothing remembered: it opens on what works today, the
// data export and the statement file (which needs no account), rather than on the
// report page Amazon closed in 2023 and the service that closed in 2024.

#include <set>
#include <string>

namespace brellow {

// The ledger a first start shows: the one the command line chose, with --ledger or with
// options that only Mint reads (its sign-in, its snapshots), else the statement file.
std::string first_start_ledger(const std::string& ledger, const std::set<std::string>& given);

}  // namespace brellow
