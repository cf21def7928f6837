#pragma once

// The tagging run's view of the finance service, served by the client.

#include "brellow/engine/tagging/run_interfaces.h"
#include "brellow/services/mint_client.h"

namespace brellow {

class MintClientDataSource final : public MintDataSource {
 public:
  explicit MintClientDataSource(MintClient& client) : client_(client) {}
  CategoryMap get_categories() override { return client_.get_categories(); }
  std::vector<nlohmann::json> get_transactions(const Date& start_date) override {
    return client_.get_transactions(start_date);
  }

 private:
  MintClient& client_;
};

}  // namespace brellow
