#pragma once

// Mint as a ledger. The engine reaches the service through MintDataSource, which the
// services layer implements with its browser session; the ledger turns the service's
// objects into records and reports each step.

#include <nlohmann/json.hpp>
#include <vector>

#include "brellow/engine/ledger/ledger.h"

namespace brellow {

// The finance service's data, as the service delivers it, and the sending of updates.
class MintDataSource {
 public:
  virtual ~MintDataSource() = default;
  virtual CategoryMap get_categories() = 0;
  // The service's transaction objects dated on or after start_date.
  virtual std::vector<nlohmann::json> get_transactions(const Date& start_date) = 0;
  // Sends in order and returns how many were sent; a failure stops the sending.
  virtual int send_updates(const std::vector<Update>& updates, ProgressSink& progress) = 0;
  virtual void close() = 0;
};

const LedgerTraits& mint_traits();

class MintLedger final : public Ledger {
 public:
  // has_credentials: the Mint email and password are both given.
  MintLedger(MintDataSource& service, bool has_credentials, RunProgress progress);

  const LedgerTraits& traits() const override { return mint_traits(); }
  std::string unmet_requirement() const override;
  CategoryMap categories() override;
  std::vector<TransactionPtr> transactions_since(const Date& start_date,
                                                 const Date& today) override;
  int apply(const std::vector<Update>& updates, ProgressSink& progress) override;
  void close() override { service_.close(); }

 private:
  MintDataSource& service_;
  bool has_credentials_;
  RunProgress progress_;
};

}  // namespace brellow
