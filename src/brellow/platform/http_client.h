#pragma once

// A small HTTP client on libcurl: GET and POST with query parameters, URL-encoded form
// fields, headers, redirects and cookies. TLS certificates are always verified, an https
// request is never redirected to plain http, and every request has a connect timeout, a
// low-speed limit and a cap on the answer's size.

#include <chrono>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vaskel {

using NameValues = std::vector<std::pair<std::string, std::string>>;

// A cookie as a browser holds it. A domain with a leading dot also matches its subdomains;
// one without matches that host only.
struct Cookie {
  std::string name;
  std::string value;
  std::string domain;
  std::string path = "/";
  bool secure = false;
  bool http_only = false;
  std::optional<long long> expiry;  // seconds since the epoch; none for a session cookie
};

// What ends a request whose server stalls or answers too much. The defaults suit the
// real services; tests make them short with set_default_http_limits.
struct HttpLimits {
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // A transfer slower than low_speed_bytes per second for low_speed_time ends the request.
  long low_speed_bytes = 1;
  std::chrono::seconds low_speed_time{60};
  // A larger answer body ends the request (a JSON page is far smaller; reports set more).
  std::size_t max_body_bytes = std::size_t(64) << 20;
};

// The limits every request starts with.
HttpLimits default_http_limits();
void set_default_http_limits(const HttpLimits& limits);

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  NameValues query;                 // appended to the URL, percent-encoded, in this order
  NameValues form;                  // sent URL-encoded as the body, in this order
  std::optional<std::string> body;  // a body of its own (give its content type in headers)
  NameValues headers;
  // GET and HEAD only: any other request (a write) is never sent on to another address,
  // and its redirect (to a sign-in page, say) is the caller's to judge.
  bool follow_redirects = true;
  // Sent only where their domain, path and secure flag allow, as a browser would,
  // redirects included.
  std::vector<Cookie> cookies;
  std::string user_agent;
  std::optional<std::chrono::milliseconds> timeout;  // for the whole request
  HttpLimits limits = default_http_limits();
};

struct HttpResponse {
  long status = 0;
  NameValues headers;  // of the final response; names in lower case
  std::string body;
  std::string url;  // after redirects

  // The first header of that name (any case), or empty text.
  std::string header(std::string_view name) const;
};

// No response at all: the host could not be reached, TLS failed, the time ran out, the
// answer was larger than allowed or redirected from https to http.
class HttpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Encodes as application/x-www-form-urlencoded does: letters, digits and "-._~" stay,
// a blank becomes "+", everything else "%XX".
std::string form_url_encode(std::string_view text);
// The same for one segment of a URL's path, where a space is %20 like every other byte.
std::string path_segment_encode(std::string_view text);
std::string form_url_encode(const NameValues& fields);
std::string url_with_query(std::string_view url, const NameValues& query);
// The URL without its query and fragment; error messages use it so that no token or
// other parameter value leaks into them.
std::string url_without_query(std::string_view url);

class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  HttpResponse send(const HttpRequest& request);

 private:
  void* handle_;  // CURL*; kept so that connections are reused
};

}  // namespace vaskel
