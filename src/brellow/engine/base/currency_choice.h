#pragma once

// Which one currency a run is in: the person's choice (--currency), else what the ledger
// says it is kept in, else what the Amazon rows are in.

#include <map>
#include <optional>
#include <string>

#include "brellow/engine/base/iso_currency.h"

namespace brellow {

// The currency asked for before any Amazon row is read: the requested one, else the
// ledger's. Both given and different is an error naming both.
std::optional<std::string> wanted_currency(const std::optional<std::string>& requested,
                                           const std::optional<std::string>& ledger_states,
                                           const std::string& ledger_name);

// The currency of the rows. Rows counts the rows per currency code as the source wrote
// it. With a wanted currency, that one, unless no row is in it while others are. Without
// one: dollars where any row is in dollars or none has a currency (what brellow always
// read, the others being skipped), else the only currency present; several are an error
// listing each with its count.
const IsoCurrency& choose_currency_of_rows(const std::optional<std::string>& wanted,
                                           const std::map<std::string, int>& rows);

// What the run asked for (whose: "--currency", "the YNAB budget") must be the currency of
// the Amazon history read.
void check_amazon_currency(const IsoCurrency& amazon, const std::optional<std::string>& other,
                           const std::string& whose);

}  // namespace brellow
