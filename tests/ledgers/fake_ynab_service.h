#pragma once

// A stand-in for YNAB's API (version 1) on 127.0.0.1, built from its published reference:
// bearer-token authentication, the {"data": ...} envelope and {"error": {id, name,
// detail}} objects, plans (budgets) under /plans and /budgets, accounts, categories,
// transactions since a date, and the bulk PATCH with YNAB's rules: amounts in integer
// milliunits, memos of at most 500 characters, a plain transaction may become a split
// once, an existing split's lines cannot change (such changes are ignored, as YNAB
// ignores them, and recorded), and a split's lines must add up to its amount. A request
// with an invalid item changes nothing. It counts requests and answers 429 past a limit,
// records every request and misbehaves on request.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "local_server.h"

namespace brellow::ynab::testing {

struct FakeCategory {
  std::string id;
  std::string name;
  bool hidden = false;
  bool deleted = false;
};

struct FakeCategoryGroup {
  std::string id;
  std::string name;
  std::vector<FakeCategory> categories;
  bool hidden = false;
  bool internal = false;
  bool deleted = false;
};

struct FakeAccount {
  std::string id;
  std::string name;
  bool on_budget = true;
  bool closed = false;
  bool deleted = false;
};

struct FakeBudget {
  std::string id;
  std::string name;
  std::vector<FakeAccount> accounts;
  std::vector<FakeCategoryGroup> category_groups;
  // TransactionDetail objects; category_name, account_name and the lines' transaction_id
  // are filled in by the service. Lines are objects in "subtransactions".
  std::vector<nlohmann::json> transactions;
  std::string currency = "USD";  // its currency_format's iso_code
};

// An answer given instead of the real one to requests of this method whose path ends with
// path_suffix ("" for every path).
struct ForcedAnswer {
  std::string method;
  std::string path_suffix;
  int status = 500;
  std::string error_id;
  std::string error_name;
  std::string error_detail;
  std::string retry_after = {};  // the Retry-After header, when not empty
};

struct FakeYnabSettings {
  std::string token = "ynab-test-token-5a7c19";
  std::vector<FakeBudget> budgets;
  std::string last_used_budget;  // id; empty: the first budget
  // Requests answered before 429 too_many_requests; none: no limit.
  std::optional<int> rate_limit;
  std::vector<ForcedAnswer> forced;
  int patch_status = 200;  // YNAB's reference said 209 before; the service sends 200
  // Ids left out of a PATCH's confirmation (they are saved all the same).
  int unconfirmed_ids = 0;
  // Every answer waits this long first.
  std::chrono::milliseconds delay{0};
};

struct RecordedRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> query;
  std::string authorization;  // the header as received
  nlohmann::json body;        // null when there is none
};

class FakeYnabService {
 public:
  explicit FakeYnabService(FakeYnabSettings settings);
  ~FakeYnabService();
  FakeYnabService(const FakeYnabService&) = delete;
  FakeYnabService& operator=(const FakeYnabService&) = delete;

  // The API's base address: origin and "/v1".
  std::string api_url() const { return server_.origin() + "/v1"; }

  template <class Change>
  void change(Change change) {
    const std::lock_guard lock(mutex_);
    change(settings_);
  }

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> patches() const;
  // The budget's transactions as they stand now.
  std::vector<nlohmann::json> transactions(const std::string& budget_id) const;
  // Changes the service ignored: lines sent for a split, a split's category or amount.
  std::vector<std::string> ignored_changes() const;

 private:
  void install_routes();

  mutable std::mutex mutex_;
  FakeYnabSettings settings_;
  vaskel::testing::LocalServer server_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::string> ignored_;
  std::int64_t server_knowledge_ = 100;
  int next_line_id_ = 1;
};

}  // namespace brellow::ynab::testing
