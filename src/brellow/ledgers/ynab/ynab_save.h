#pragma once

// Updates as items of YNAB's bulk transaction PATCH. An edit sets the memo (description
// and note) and the category; several lines turn a plain transaction into a split: its
// category cleared, one line each with amount, memo and category. A split is one-shot in
// YNAB, so its lines are checked to add up exactly before anything is sent.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "brellow/engine/ledger/update.h"
#include "brellow/ledgers/ynab/ynab_records.h"

namespace brellow::ynab {

// The proposed lines cannot be given to YNAB exactly: they do not add up to the
// transaction, or hold an amount in no whole number of cents or milliunits.
class SplitCheckError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The lines' amounts in milliunits, adding up to total exactly. Lines in whole
// milliunits keep their amounts; lines that carry a fraction (a unit's share of tax) are
// rounded to cents, the cents left over going to the largest fractions.
std::vector<std::int64_t> line_amounts(const std::vector<TransactionPtr>& lines,
                                       std::int64_t total);

// The PATCH item for an update of a transaction that is not split. change_categories
// false keeps the categories (a split's lines take the transaction's).
nlohmann::json save_item(const Update& update, const TransactionState& state,
                         bool change_categories);

// Whether YNAB's saved transaction shows what the item asked for: for a split, lines of
// the amounts sent. Edits are confirmed by their id alone.
bool saved_as_sent(const nlohmann::json& saved, const nlohmann::json& item);

}  // namespace brellow::ynab
