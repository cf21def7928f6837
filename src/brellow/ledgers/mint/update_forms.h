#pragma once

// The form fields of Mint's update endpoint: an edit, a split, and the note edit that
// follows each split item.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "brellow/engine/ledger/transaction.h"
#include "brellow/platform/http_client.h"

namespace brellow {

inline constexpr const char* UPDATE_TRANS_ENDPOINT = "/updateTransaction.xevent";

// The shortest text that reads back as the same double, always with a decimal point:
// 12.5, 10.0, -3.99.
std::string dollar_text(double dollars);

vaskel::NameValues edit_form(const Transaction& edited, const std::string& token,
                             bool ignore_categories);
vaskel::NameValues split_form(const Transaction& original, const std::vector<TransactionPtr>& items,
                              const std::string& token, bool ignore_categories);
vaskel::NameValues note_edit_form(const std::string& item_id, const Transaction& item,
                                  const std::string& token);

// The fields as text for a debug line, the token left out.
std::string form_text_without_token(const vaskel::NameValues& fields);

}  // namespace brellow
