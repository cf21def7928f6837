#pragma once

// Mint's transaction objects read into the engine's records.

#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brellow/engine/base/calendar.h"
#include "brellow/engine/base/progress.h"
#include "brellow/engine/ledger/transaction.h"

namespace brellow {

// Member names of the service's objects to field names: "isDebit" -> "is_debit",
// "Some Key" -> "some__key".
std::string convertCamel_to_underscores(std::string_view name);

// The service writes recent dates without a year ("Dec 30"), older ones as "12/30/24".
// A date without a year is the latest such day that is not after today. Text in neither
// form is a TransactionReadError.
Date parse_mint_date(std::string_view text, const Date& today);

// One record per service object, in order; progress advances by one per record.
std::vector<TransactionPtr> parse_from_json(std::span<const nlohmann::json> objects,
                                            const Date& today, ProgressSink* progress = nullptr);

}  // namespace brellow
