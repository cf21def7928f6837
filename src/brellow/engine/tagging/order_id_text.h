#pragma once

// Amazon order ids in a transaction's own text. German direct debits start their purpose
// text with the order id ("302-8261071-1470719 AMZN Mktp DE ..."); some card descriptors
// hold a shortened one ("AMAZON* 204-8922853-10 ..."). Such a transaction was charged for
// that order and no other.

#include <optional>
#include <string>
#include <string_view>

#include "brellow/engine/ledger/transaction.h"

namespace brellow {

// The first order id in the text: three digits, seven digits and two to seven digits,
// joined by hyphens, not inside a longer run of letters or digits. A third part shorter
// than seven digits is the beginning of an id.
std::optional<std::string> order_id_in_text(std::string_view text);

// The order id the transaction's description or memo names; a note this program wrote
// does not count (it names the order that an earlier run matched).
std::optional<std::string> order_id_named_by(const Transaction& transaction);

// Whether an order id is the one named (or begins with the shortened one).
bool is_named_order(std::string_view order_id, std::string_view named);

}  // namespace brellow
