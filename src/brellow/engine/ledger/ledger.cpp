#include "brellow/engine/ledger/ledger.h"

#include <fmt/format.h>

#include "brellow/engine/base/currency.h"

namespace brellow {

std::string apply_failure_message(int applied, const std::vector<Update>& updates,
                                  const std::string& reason) {
  const Transaction& failed = *updates.at(static_cast<size_t>(applied)).original;
  return fmt::format("Sent {} of {} updates; update {} (transaction {}, {}, {}) failed: {}",
                     applied, updates.size(), applied + 1, identifier_text(failed.id),
                     to_iso_string(failed.date), micro_usd_to_usd_string(failed.amount), reason);
}

}  // namespace brellow
