#include "service_transactions_exercise.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

#include "brellow/engine/ledger/transaction.h"
#include "brellow/ledgers/mint/mint_transactions.h"
#include "fuzz_check.h"

namespace brellow {

void exercise_service_transactions(std::string_view data) {
  const nlohmann::json parsed = nlohmann::json::parse(data, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) return;
  const std::vector<nlohmann::json> objects(parsed.begin(), parsed.end());
  std::vector<TransactionPtr> records;
  try {
    records = parse_from_json(objects, Date(std::chrono::year(2024) / 6 / 15));
  } catch (const TransactionReadError&) {
    return;
  }
  fuzz_check(records.size() == objects.size(), "one record per object");
  std::vector<TransactionPtr> folded;
  try {
    folded = unsplit(records);
  } catch (const TransactionReadError&) {
    return;  // a split child without its parent's id
  }
  // Amounts of a realistic size: far larger ones lose their cents in a double anyway.
  const bool realistic = std::ranges::all_of(
      records, [](const TransactionPtr& record) { return std::abs(record->amount) < 1e12; });
  if (!realistic) return;
  // Each parent's sum is rounded to the cent: at most half a cent per record.
  fuzz_check(std::abs(sum_amounts(records) - sum_amounts(folded)) <= 5000.0 * records.size() + 1,
             "folding split children keeps the sum");
}

}  // namespace brellow
