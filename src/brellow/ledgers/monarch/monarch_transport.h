#pragma once

// How a GraphQL request reaches Monarch. Two ways exist (see monarch_browser_session.h for
// which one a run uses and why): from inside the signed-in page, and from this program
// with the session's cookies and token, which is what this file holds.

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "brellow/platform/http_client.h"

namespace brellow::monarch {

struct MonarchOrigins {
  std::string app_url;  // "https://app.monarch.com", no closing slash
  std::string api_url;  // "https://api.monarch.com", no closing slash
  std::string graphql_url() const { return api_url + "/graphql"; }
};

// Both origins as the endpoints in force give them.
MonarchOrigins current_origins();

// Monarch's answer as it came: status, body and the Retry-After header.
struct GraphqlReply {
  long status = 0;
  std::string body;
  std::string retry_after;
};

// No answer at all: the network, a time-out, a browser that refused the request.
class TransportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class GraphqlTransport {
 public:
  virtual ~GraphqlTransport() = default;
  // body: the JSON text {operationName, variables, query}.
  virtual GraphqlReply post(const std::string& body) = 0;
  // "the signed-in page", "the session's cookies": for the log.
  virtual std::string_view name() const = 0;
};

// What a signed-in session holds. Either era may be present: the cookie era's session_id
// and csrftoken cookies, or the token era's token from the page's storage.
struct SessionCredentials {
  std::vector<vaskel::Cookie> cookies;
  std::string token;
  std::string device_uuid;

  // The value of the csrftoken cookie; empty when there is none.
  std::string csrf_token() const;
  bool empty() const { return cookies.empty() && token.empty(); }
  // Overwrites the secrets before the memory is given back.
  void wipe();
};

// Sends each request from this program with the session's cookies (matched by domain as a
// browser would), the CSRF header and the web app's Origin and Referer, and the token where
// the session has one.
class CredentialTransport final : public GraphqlTransport {
 public:
  CredentialTransport(MonarchOrigins origins, SessionCredentials credentials,
                      std::string user_agent = {},
                      std::chrono::milliseconds timeout = std::chrono::seconds(120));
  ~CredentialTransport() override;

  GraphqlReply post(const std::string& body) override;
  std::string_view name() const override { return "the session's cookies"; }

 private:
  MonarchOrigins origins_;
  SessionCredentials credentials_;
  std::string user_agent_;
  std::chrono::milliseconds timeout_;
  vaskel::HttpClient http_;
};

}  // namespace brellow::monarch
