/*
 * Adapts a MintClient to the MintDataSource interface the Mint ledger reads through. Each call
 * goes straight to the client, and the ignore-categories choice made at construction is added to
 * every send.
 */
#pragma once

// The Mint ledger's view of the finance service, served by the client.

#include "brellow/ledgers/mint/mint_ledger.h"
#include "brellow/ledgers/mint/mint_client.h"

namespace brellow {

class MintClientDataSource final : public MintDataSource {
 public:
  MintClientDataSource(MintClient& client, bool ignore_categories)
      : client_(client), ignore_categories_(ignore_categories) {}
  CategoryMap get_categories() override { return client_.get_categories(); }
  std::vector<nlohmann::json> get_transactions(const Date& start_date) override {
    return client_.get_transactions(start_date);
  }
  int send_updates(const std::vector<Update>& updates, ProgressSink& progress) override {
    return client_.send_updates(updates, progress, ignore_categories_);
  }
  void close() override { client_.close(); }

 private:
  // The client is held by reference, so it must outlive this data source; MintServiceLedger
  // declares its client before this member.
  MintClient& client_;
  bool ignore_categories_;
};

}  // namespace brellow
