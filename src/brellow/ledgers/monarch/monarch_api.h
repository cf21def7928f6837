#pragma once

// Monarch's private GraphQL API as this program uses it: one call per operation, each
// answer checked for the HTTP status and the top-level GraphQL errors. A mutation's own
// "errors" inside a 200 are the caller's to check, with payload_error_text.

#include <ctime>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "brellow/ledgers/monarch/monarch_error.h"
#include "brellow/ledgers/monarch/monarch_transport.h"

namespace brellow::monarch {

// One GraphQL operation under the web app's own name, and what it is for in messages.
struct Operation {
  const char* name;
  const char* what;
  const char* query;
};

// "Try again after 14:05": from Retry-After in seconds where given, else a quarter of an
// hour on (Monarch publishes no limits; minutes, not seconds, is what clients found).
std::string try_again_text(const std::string& retry_after, std::time_t now);

// The text of a mutation's PayloadError ("amount: Split amounts must equal ..."), an object
// or a list of them; none when it reports nothing.
std::optional<std::string> payload_error_text(const nlohmann::json& errors);

class Api {
 public:
  // connect gives the transport when the first request needs it (the sign-in); it may throw.
  Api(
      std::function<std::unique_ptr<GraphqlTransport>()> connect,
      std::function<std::time_t()> now = [] { return std::time(nullptr); });
  ~Api();

  // The answer's "data"; a MonarchError that names the operation otherwise. Never repeated:
  // a write that may have been done is for the caller to judge.
  nlohmann::json call(const Operation& operation, const nlohmann::json& variables);

  // Requests sent, answered or not.
  int requests() const { return requests_; }
  // The transport in use, once connected.
  GraphqlTransport* transport() { return transport_.get(); }

 private:
  std::function<std::unique_ptr<GraphqlTransport>()> connect_;
  std::function<std::time_t()> now_;
  std::unique_ptr<GraphqlTransport> transport_;
  int requests_ = 0;
};

}  // namespace brellow::monarch
