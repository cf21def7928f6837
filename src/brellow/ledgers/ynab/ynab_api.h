#pragma once

// The requests this program makes of YNAB's API: each answer's "data" on success, and
// on failure a YnabError whose message says what happened and what to do. A request is
// never repeated: YNAB allows an access token 200 requests an hour.

#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "brellow/engine/base/fatal_run_error.h"
#include "brellow/platform/http_client.h"

namespace brellow::ynab {

// A run cannot go on without what YNAB refused; the message says why and what to do.
class YnabError : public FatalRunError {
 public:
  enum class Kind {
    kNoToken,       // none in the environment, none typed
    kUnauthorized,  // 401: the token is wrong, expired or revoked
    kForbidden,     // 403: subscription, trial, scope or data limit
    kNotFound,      // 404: budget or transaction
    kBadRequest,    // 400: with the service's detail
    kRateLimited,   // 429
    kServerError,   // 5xx
    kUnreachable,   // no answer: network, TLS, time-out
    kUnexpected,    // another status, or an answer that cannot be read
    kChoice,        // the budget or an account named in the settings is not there
  };
  YnabError(Kind kind, const std::string& message) : FatalRunError(message), kind_(kind) {}
  Kind kind() const { return kind_; }
  // Whether the service may have done what was asked although it did not say so.
  bool outcome_unknown() const {
    return kind_ == Kind::kServerError || kind_ == Kind::kUnreachable;
  }

 private:
  Kind kind_;
};

struct ApiOptions {
  std::string base_url;  // ".../v1"
  std::chrono::milliseconds read_timeout{60'000};
  std::chrono::milliseconds write_timeout{180'000};
  // Now, for "try again after"; replaceable in tests.
  std::function<std::time_t()> now = [] { return std::time(nullptr); };
};

// "Try again after 14:05": when a rate-limited token may make requests again, from the
// answer's Retry-After (seconds) where it gives one, else an hour on (YNAB counts the
// requests of the last hour).
std::string try_again_text(const vaskel::HttpResponse& response, std::time_t now);

class Api {
 public:
  // token is asked for when the first request needs it; it may throw.
  Api(ApiOptions options, std::function<std::string()> token);

  // path below the base URL ("/plans/…/accounts"); returns the answer's "data".
  nlohmann::json get(const std::string& path, const vaskel::NameValues& query,
                     std::string_view what);
  nlohmann::json patch(const std::string& path, const nlohmann::json& body, std::string_view what);

  // Requests sent by this object, answered or not.
  int requests() const { return requests_; }

 private:
  nlohmann::json send(vaskel::HttpRequest request, std::string_view what);

  ApiOptions options_;
  std::function<std::string()> token_;
  std::unique_ptr<vaskel::HttpClient> http_;
  int requests_ = 0;
};

}  // namespace brellow::ynab
