#pragma once

// A stand-in for Monarch Money on two loopback ports, built from what is known of its
// private web API: the web app (a sign-in page that takes a one-time code and sets the
// session of either authentication era, and the app page) and the API's GraphQL endpoint
// with the operations brellow uses in their real shapes, paging by offset and totalCount,
// hidden and pending transactions, splits that replace all lines and must add up to the
// parent, the three error layers, the cookie era's CSRF check and the CORS rules a page
// meets. Every GraphQL request is recorded; answers can be forced per operation.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "local_server.h"

namespace brellow::monarch::testing {

enum class AuthEra {
  kToken,   // localStorage persist:root -> user -> token, "Authorization: Token ..."
  kCookies  // session_id (HttpOnly) and csrftoken cookies, X-CSRFToken and Origin checked
};

struct FakeAccount {
  std::string id;
  std::string name;
};

struct FakeCategory {
  std::string id;
  std::string name;
  std::string group = "Shopping";
  bool disabled = false;
};

struct FakeTransaction {
  std::string id;
  std::string date;   // YYYY-MM-DD
  double amount = 0;  // dollars, negative for a purchase, as Monarch keeps them
  std::string merchant = "Amazon";
  std::string plaid_name = "AMAZON.COM*2K4LM8XY2 AMZN.COM/BILL WA";
  std::string category_id;
  std::string notes;
  std::string account_id = "acc-card";
  bool pending = false;
  bool hidden = false;
  bool retail_sync = false;
  std::string parent_id;  // set on a split's lines
};

// An answer given instead of the real one, to the calls of an operation after `skip`
// calls of it were answered normally, `times` times.
struct ForcedAnswer {
  std::string operation;
  int skip = 0;
  int times = 1;
  int status = 200;             // an HTTP failure when not 200
  std::string graphql_error;    // top-level errors with HTTP 200
  std::string payload_field;    // a mutation's PayloadError with this field ...
  std::string payload_message;  // ... and this message
  std::string retry_after;      // header of a 429
  bool swallow = false;         // confirms the write without keeping it
  // Holds the answer this long, then answers 504 without doing anything: a time-out.
  std::chrono::milliseconds stall{0};
};

struct FakeMonarchSettings {
  AuthEra era = AuthEra::kCookies;
  std::string one_time_code = "604 118";
  std::string session_id = "sess-9f8e7d6c5b4a39281706";
  std::string csrf_token = "csrf-1a2b3c4d5e6f7a8b9c0d";
  std::string token = "tok-00aa11bb22cc33dd44ee55ff";
  std::string device_uuid = "device-7c1f0d3e";
  std::vector<FakeAccount> accounts = {{"acc-card", "Visa"}, {"acc-check", "Checking"}};
  std::vector<FakeCategory> categories = {{"cat-shopping", "Shopping"},
                                          {"cat-electronics", "Electronics"},
                                          {"cat-uncat", "Uncategorized", "Other"}};
  std::vector<FakeTransaction> transactions;
  std::vector<ForcedAnswer> forced;
  // CORS headers for the web app's origin; without them a page's requests are refused.
  bool page_requests_allowed = true;
  // Operations answered 400 as Monarch answers a field it no longer knows.
  std::set<std::string> unknown_operations;
  // The largest page of transactions the API gives, whatever the limit asked.
  int largest_page = 1000;
};

struct RecordedRequest {
  std::string operation;
  nlohmann::json variables;
  int status = 0;  // 0 while a stalled answer is held
  std::string origin;
  bool csrf_header = false;
  bool token_header = false;
  bool from_page = false;  // sent by a page's fetch (it carries the browser's Sec-Fetch-Mode)
};

class FakeMonarchService {
 public:
  explicit FakeMonarchService(FakeMonarchSettings settings);
  ~FakeMonarchService();
  FakeMonarchService(const FakeMonarchService&) = delete;
  FakeMonarchService& operator=(const FakeMonarchService&) = delete;

  std::string app_url() const { return app_.origin(); }
  std::string api_url() const { return api_.origin(); }

  template <class Change>
  void change(Change change) {
    const std::lock_guard lock(mutex_);
    change(settings_);
  }

  std::vector<RecordedRequest> requests() const;
  // The recorded requests of one operation.
  std::vector<RecordedRequest> requests(const std::string& operation) const;
  std::vector<FakeTransaction> transactions() const;
  // Codes accepted at the sign-in page.
  int sign_ins() const;
  // Times the sign-in page was asked for.
  int login_pages() const;
  // Secrets this service hands out, for the tests that look for them where they must not be.
  std::vector<std::string> secrets() const;

 private:
  void install_app_routes();
  void install_api_routes();

  mutable std::mutex mutex_;
  std::condition_variable released_;  // stalled answers wait on it
  bool closing_ = false;
  FakeMonarchSettings settings_;
  vaskel::testing::LocalServer app_;
  vaskel::testing::LocalServer api_;
  std::vector<RecordedRequest> requests_;
  std::map<std::string, int> calls_;
  int sign_ins_ = 0;
  int login_pages_ = 0;
  int next_line_id_ = 1;
};

}  // namespace brellow::monarch::testing
