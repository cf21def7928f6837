/*
 * Implements the Mint ledger over a MintDataSource. Categories and transactions are fetched inside
 * indeterminate progress steps, the transaction objects are then parsed into records under a
 * determinate step sized to their count, and updates are passed straight to the source.
 */
#include "brellow/ledgers/mint/mint_ledger.h"
#include "brellow/ledgers/mint/mint_transactions.h"

#include <exception>

namespace brellow {

const LedgerTraits& mint_traits() {
  static const LedgerTraits traits{.name = "Mint"};
  return traits;
}

MintLedger::MintLedger(MintDataSource& service, bool has_credentials, RunProgress progress)
    : service_(service), has_credentials_(has_credentials), progress_(std::move(progress)) {}

std::string MintLedger::unmet_requirement() const {
  // An empty string means that no requirement is unmet.
  return has_credentials_ ? std::string() : "Missing Mint email or password. Try again";
}

CategoryMap MintLedger::categories() {
  ProgressStep step(progress_.indeterminate, "Getting Mint Categories");
  return service_.get_categories();
}

std::vector<TransactionPtr> MintLedger::transactions_since(const Date& start_date,
                                                           const Date& today) {
  std::vector<nlohmann::json> objects;
  {
    ProgressStep step(progress_.indeterminate, "Getting Mint Transactions");
    objects = service_.get_transactions(start_date);
  }
  ProgressStep step(progress_.determinate, "Parsing Mint Transactions",
                    static_cast<int>(objects.size()));
  return parse_from_json(objects, today, &step.sink());
}

int MintLedger::apply(const std::vector<Update>& updates, ProgressSink& progress) {
  return service_.send_updates(updates, progress);
}

}  // namespace brellow
