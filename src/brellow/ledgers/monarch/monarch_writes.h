#pragma once

// What this program sends Monarch for an update, and the check of what Monarch kept. An
// edit sets a transaction's notes and category; several proposed lines become a split
// (replace-all) whose legs carry the parent's sign and add up to it to the cent.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "brellow/engine/ledger/update.h"
#include "brellow/ledgers/monarch/monarch_records.h"

namespace brellow::monarch {

// A proposed split that cannot be sent as it stands; nothing was sent.
class SplitCheckError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Each line's whole cents (Monarch's sign), adding up exactly to total_cents: lines finer
// than a cent are rounded down and the cents left go to the largest remainders. A
// SplitCheckError when they cannot add up.
std::vector<std::int64_t> split_cents(const std::vector<TransactionPtr>& lines,
                                      std::int64_t total_cents);

// The input of updateTransaction: notes, and the category unless categories are kept.
nlohmann::json edit_input(const Update& update, bool change_categories);

// The input of updateTransactionSplit: one leg per proposed line, merchant name = the
// line's description. An empty list of legs restores the single parent.
nlohmann::json split_input(const Update& update, std::int64_t parent_cents, bool change_categories);
nlohmann::json unsplit_input(const Update& update);

// How what Monarch holds after the write differs from what was sent; none when it holds it.
std::optional<std::string> edit_difference(const nlohmann::json& input, const SplitState& held);
std::optional<std::string> split_difference(const nlohmann::json& input, const SplitState& held);

}  // namespace brellow::monarch
