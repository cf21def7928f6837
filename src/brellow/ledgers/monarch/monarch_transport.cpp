/*
 * Sends GraphQL requests to Monarch from this program with a signed-in session's cookies, token
 * and device id, and overwrites those secrets when the transport is destroyed. The origins come
 * from the endpoints in force with their closing slashes removed, so graphql_url joins them with a
 * single slash. Each post builds a fresh request, adds only the credential headers the session
 * actually has, and turns an HttpError into a TransportError.
 */
#include "brellow/ledgers/monarch/monarch_transport.h"

#include <algorithm>
#include <utility>

#include "brellow/platform/endpoints.h"

namespace brellow::monarch {
namespace {

// Removes every trailing slash, so "abc//" becomes "abc".
std::string without_closing_slash(std::string url) {
  while (url.ends_with('/')) url.pop_back();
  return url;
}

void overwrite(std::string& secret) {
  // Zeroes the characters in place before clear, because clear alone leaves them in the buffer it
  // keeps.
  std::fill(secret.begin(), secret.end(), '\0');
  secret.clear();
}

}  // namespace

MonarchOrigins current_origins() {
  const vaskel::Endpoints endpoints = vaskel::current_endpoints();
  return {without_closing_slash(endpoints.monarch_app_url),
          without_closing_slash(endpoints.monarch_api_url)};
}

std::string SessionCredentials::csrf_token() const {
  // If there are several cookies named csrftoken, the first one is used.
  const auto found = std::find_if(cookies.begin(), cookies.end(),
                                  [](const vaskel::Cookie& c) { return c.name == "csrftoken"; });
  return found == cookies.end() ? std::string() : found->value;
}

void SessionCredentials::wipe() {
  for (vaskel::Cookie& cookie : cookies) overwrite(cookie.value);
  cookies.clear();
  overwrite(token);
  device_uuid.clear();
}

CredentialTransport::CredentialTransport(MonarchOrigins origins, SessionCredentials credentials,
                                         std::string user_agent, std::chrono::milliseconds timeout)
    : origins_(std::move(origins)),
      credentials_(std::move(credentials)),
      user_agent_(std::move(user_agent)),
      timeout_(timeout) {}

CredentialTransport::~CredentialTransport() {
  credentials_.wipe();
}

GraphqlReply CredentialTransport::post(const std::string& body) {
  vaskel::HttpRequest request;
  request.method = "POST";
  request.url = origins_.graphql_url();
  request.body = body;
  // Redirects are not followed, so a redirect reaches the caller as its status instead of being
  // followed with the session's cookies.
  request.follow_redirects = false;
  request.timeout = timeout_;
  request.cookies = credentials_.cookies;
  request.user_agent = user_agent_;
  request.headers = {{"Content-Type", "application/json"},
                     {"Accept", "application/json"},
                     {"Client-Platform", "web"},
                     {"Origin", origins_.app_url},
                     {"Referer", origins_.app_url + "/"}};
  // The secrets live in this request alone: never in a URL, a message or a log line.
  if (const std::string csrf = credentials_.csrf_token(); !csrf.empty()) {
    request.headers.emplace_back("X-CSRFToken", csrf);
  }
  if (!credentials_.token.empty()) {
    request.headers.emplace_back("Authorization", "Token " + credentials_.token);
  }
  if (!credentials_.device_uuid.empty()) {
    request.headers.emplace_back("device-uuid", credentials_.device_uuid);
  }
  vaskel::HttpResponse response;
  try {
    response = http_.send(request);
  } catch (const vaskel::HttpError& error) {
    // The caller sees only TransportError when a request got no answer; the message is the HTTP
    // client's.
    throw TransportError(error.what());
  }
  // No status is treated as a failure here; the reply goes back as it came, with Retry-After.
  return {response.status, std::move(response.body), response.header("Retry-After")};
}

}  // namespace brellow::monarch
