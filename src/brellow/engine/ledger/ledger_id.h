#pragma once

// Identifiers of a ledger's transactions and categories are opaque: each ledger gives them
// in its own form (Mint's integers, Actual's and YNAB's UUID texts, a statement's FITID)
// and only gets them back; the engine copies and compares them, never reads them.

#include <nlohmann/json.hpp>

namespace brellow {

using LedgerId = nlohmann::json;

}  // namespace brellow
