/*
 * Builds the message every ledger gives when applying stops. The shorter overload treats
 * updates[applied] as the update that failed. The message numbers that update from 1, so applied 2
 * names update 3. updates.at throws std::out_of_range if failed is past the end.
 */
#include "brellow/engine/ledger/ledger.h"

#include <fmt/format.h>

#include "brellow/engine/base/currency.h"

namespace brellow {

std::string apply_failure_message(int applied, const std::vector<Update>& updates,
                                  const std::string& reason) {
  return apply_failure_message(applied, static_cast<size_t>(applied), updates, reason);
}

std::string apply_failure_message(int applied, std::size_t failed,
                                  const std::vector<Update>& updates, const std::string& reason) {
  const Transaction& original = *updates.at(failed).original;
  return fmt::format("Sent {} of {} updates; update {} (transaction {}, {}, {}) failed: {}",
                     applied, updates.size(), failed + 1, identifier_text(original.id),
                     to_iso_string(original.date), micro_usd_to_usd_string(original.amount),
                     reason);
}

}  // namespace brellow
