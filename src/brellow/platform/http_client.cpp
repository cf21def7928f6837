/*
 * Sends one HttpRequest at a time on a reused libcurl handle. send resets the handle, loads only
 * that request's cookies, and applies the protocol, TLS, redirect, speed and size limits. Two
 * callbacks then gather the body and the final response's headers into one HttpResponse. Default
 * limits are a process-wide settable value that each new HttpRequest copies. A failure throws
 * HttpError naming the address without its query and giving a plain reason.
 */
#include "brellow/platform/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include "brellow/platform/settable_default.h"
#include "brellow/engine/base/text.h"

namespace vaskel {
namespace {

void init_curl_once() {
  static std::once_flag once;
  // curl_global_init must run once before any handle is made; call_once stops concurrent first
  // clients from racing.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct HeaderList {
  curl_slist* list = nullptr;
  // Frees the list libcurl built, even when send throws.
  ~HeaderList() { curl_slist_free_all(list); }
  void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

SettableDefault<HttpLimits>& limits_default() {
  static SettableDefault<HttpLimits> limits;
  return limits;
}

// Where the body goes, with its cap.
struct BodyTarget {
  HttpResponse* response;
  std::size_t max_bytes;
  bool too_large = false;
};

size_t append_body(char* data, size_t size, size_t count, void* target_pointer) {
  auto& target = *static_cast<BodyTarget*>(target_pointer);
  // The check comes before the append, so the body never grows past max_bytes. Returning 0 makes
  // libcurl stop with a write error, and too_large tells that case apart from other failures.
  if (target.response->body.size() + size * count > target.max_bytes) {
    target.too_large = true;
    return 0;  // ends the transfer
  }
  target.response->body.append(data, size * count);
  return size * count;
}

bool is_https(std::string_view url) {
  return url.size() >= 8 && brellow::to_lower_ascii(url.substr(0, 8)) == "https://";
}

std::string size_text(std::size_t bytes) {
  // Only whole multiples get a unit: 64 << 20 prints "64 MiB", while 1.5 MiB (1572864) prints its
  // byte count.
  if (bytes >= (std::size_t(1) << 30) && bytes % (std::size_t(1) << 30) == 0)
    return fmt::format("{} GiB", bytes >> 30);
  if (bytes >= (std::size_t(1) << 20) && bytes % (std::size_t(1) << 20) == 0)
    return fmt::format("{} MiB", bytes >> 20);
  return fmt::format("{} bytes", bytes);
}

// Why a transfer failed, in words a person can act on.
std::string failure_reason(CURLcode code, const char* details, const HttpRequest& request,
                           const std::string& url, bool too_large) {
  // CURLE_FILESIZE_EXCEEDED is libcurl refusing a body whose announced size is over
  // CURLOPT_MAXFILESIZE; too_large covers a body cut off by append_body.
  if (too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return fmt::format("the answer is larger than the {} allowed for it",
                       size_text(request.limits.max_body_bytes));
  }
  // The low-speed limit and the whole-request timeout share one error code; only the start of the
  // detail text tells them apart.
  if (code == CURLE_OPERATION_TIMEDOUT &&
      std::string_view(details).starts_with("Operation too slow")) {
    return fmt::format(
        "the server sent less than {} byte(s) per second for {} s; it may be overloaded or the "
        "connection stalled, try again later",
        request.limits.low_speed_bytes, request.limits.low_speed_time.count());
  }
  // Redirects of a secure request are limited to https, so a redirect to http ends up as this
  // code.
  if (code == CURLE_UNSUPPORTED_PROTOCOL && is_https(url)) {
    return "the server redirected the secure request to an address that is not https, which is "
           "refused";
  }
  // An empty detail buffer falls back to libcurl's generic text for the code.
  std::string text = *details != '\0' ? std::string(details) : curl_easy_strerror(code);
  // No query (a token, say) may reach a message through the library's details.
  if (const auto query = url.find('?'); query != std::string::npos) {
    const std::string query_text = url.substr(query);
    // Every copy of the query (from '?' to the end of the URL) is removed, not only the first.
    for (auto at = text.find(query_text); at != std::string::npos; at = text.find(query_text))
      text.erase(at, query_text.size());
  }
  return text;
}

// Called once per header line; a status line starts the headers of a new response
// (after a redirect), so only the final response's headers remain.
size_t append_header(char* data, size_t size, size_t count, void* response) {
  auto& headers = static_cast<HttpResponse*>(response)->headers;
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // Example: for a 302 followed by a 200, the 200's status line clears the 302's headers. Lines
    // without a colon, such as the blank line closing the headers, are skipped.
    headers.clear();
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    headers.emplace_back(brellow::to_lower_ascii(brellow::trim(line.substr(0, colon))),
                         std::string(brellow::trim(line.substr(colon + 1))));
  }
  return size * count;
}

// One line of the Netscape cookie file format, which is how curl's cookie engine takes
// cookies that it did not receive itself.
std::string netscape_cookie_line(const Cookie& cookie) {
  // The second column says whether subdomains match, so a leading dot gives TRUE. A missing expiry
  // is written as 0, which the format treats as a session cookie.
  const bool domain_cookie = cookie.domain.starts_with('.');
  return fmt::format("{}{}\t{}\t{}\t{}\t{}\t{}\t{}", cookie.http_only ? "#HttpOnly_" : "",
                     cookie.domain, domain_cookie ? "TRUE" : "FALSE",
                     cookie.path.empty() ? "/" : cookie.path, cookie.secure ? "TRUE" : "FALSE",
                     cookie.expiry.value_or(0), cookie.name, cookie.value);
}

}  // namespace

HttpLimits default_http_limits() {
  return limits_default().get();
}

void set_default_http_limits(const HttpLimits& limits) {
  limits_default().set(limits);
}

std::string HttpResponse::header(std::string_view name) const {
  const std::string wanted = brellow::to_lower_ascii(name);
  // Names are stored in lower case, so the lowered name matches any case. Arrival order is kept,
  // so a repeated header yields only its first value.
  const auto it = std::ranges::find(headers, wanted, &NameValues::value_type::first);
  return it == headers.end() ? std::string() : it->second;
}

namespace {

// Letters, digits and "-._~" stay; a space is `space`; every other byte is %XX.
std::string percent_encoded(std::string_view text, std::string_view space) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      encoded += static_cast<char>(c);
    } else if (c == ' ' && !space.empty()) {
      encoded += space;
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      // Example: "/" (0x2F) becomes "%2F"; each byte of a multi-byte UTF-8 character is encoded
      // separately.
      encoded += kHex[c & 0xF];
    }
  }
  return encoded;
}

}  // namespace

std::string form_url_encode(std::string_view text) {
  return percent_encoded(text, "+");
}

std::string path_segment_encode(std::string_view text) {
  // With an empty space text, a blank takes the %XX branch and becomes "%20".
  return percent_encoded(text, "");
}

std::string form_url_encode(const NameValues& fields) {
  std::string encoded;
  for (const auto& [name, value] : fields) {
    if (!encoded.empty()) encoded += '&';
    encoded += form_url_encode(name) + '=' + form_url_encode(value);
  }
  return encoded;
}

std::string url_with_query(std::string_view url, const NameValues& query) {
  if (query.empty()) return std::string(url);
  // A URL that already has a query gets the new fields after '&'.
  const char separator = url.find('?') == std::string_view::npos ? '?' : '&';
  return std::string(url) + separator + form_url_encode(query);
}

std::string url_without_query(std::string_view url) {
  // Cuts at the first '?' or '#'; a URL with neither comes back whole.
  return std::string(url.substr(0, url.find_first_of("?#")));
}

HttpClient::HttpClient() {
  init_curl_once();
  handle_ = curl_easy_init();
  if (handle_ == nullptr) throw HttpError("Could not create an HTTP client");
}

HttpClient::~HttpClient() {
  curl_easy_cleanup(static_cast<CURL*>(handle_));
}

HttpResponse HttpClient::send(const HttpRequest& request) {
  CURL* curl = static_cast<CURL*>(handle_);
  // Reset drops the previous request's options but keeps its open connections for reuse.
  curl_easy_reset(curl);
  // Reset keeps the cookie engine's store; no cookie may pass from one request to another.
  curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
  // The empty COOKIEFILE turns the cookie engine on without reading a file; "ALL" then empties its
  // store.
  curl_easy_setopt(curl, CURLOPT_COOKIELIST, "ALL");
  for (const Cookie& cookie : request.cookies) {
    // Each cookie goes in as one Netscape line, so libcurl decides per URL, redirects included,
    // which cookies to send.
    curl_easy_setopt(curl, CURLOPT_COOKIELIST, netscape_cookie_line(cookie).c_str());
  }

  const std::string url = url_with_query(request.url, request.query);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Once secure, always secure: no redirect may carry the request (and its cookies) to http.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, is_https(url) ? "https" : "http,https");
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 requires the certificate's name to match the host.
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  const bool reads = request.method == "GET" || request.method == "HEAD";
  // Example: a POST with follow_redirects set is still not followed; its 3xx status and Location
  // header come back in the response.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.follow_redirects && reads ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 30L);
  // Stops libcurl from using signals for its timeouts, which matters when several threads send
  // requests.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // An empty string offers every encoding libcurl supports, and the write callback receives the
  // decoded body.
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  if (request.timeout) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(request.timeout->count()));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(request.limits.connect_timeout.count()));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, request.limits.low_speed_bytes);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(request.limits.low_speed_time.count()));
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(request.limits.max_body_bytes));
  if (!request.user_agent.empty())
    curl_easy_setopt(curl, CURLOPT_USERAGENT, request.user_agent.c_str());

  std::string body;
  if (request.body) {
    // A body of its own takes precedence over form fields, and the Content-Type header is then
    // left to the caller as well.
    body = *request.body;
  } else if (!request.form.empty()) {
    body = form_url_encode(request.form);
  }
  HeaderList headers;
  if (!request.form.empty() && !request.body) {
    headers.add("Content-Type: application/x-www-form-urlencoded");
  }
  for (const auto& [name, value] : request.headers) headers.add(name + ": " + value);
  headers.add("Expect:");  // no 100-continue round trip for larger bodies
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);

  if (request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // libcurl reads POSTFIELDS without copying it, so body must outlive curl_easy_perform. The
    // explicit size lets a body that contains zero bytes go through whole.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
  } else if (request.method != "GET") {
    // Any other method is sent under its own name, with a body only when one was given.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (!body.empty()) {
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    }
  }

  HttpResponse response;
  BodyTarget body_target{&response, request.limits.max_body_bytes};
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body_target);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, append_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response);
  // The buffer must outlive curl_easy_perform; it is unset right afterwards so the handle never
  // keeps a pointer to this stack buffer.
  char details[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, details);

  const CURLcode code = curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  if (code != CURLE_OK) {
    // The address without its query: no token or other parameter value reaches a message.
    throw HttpError(
        fmt::format("Error requesting '{}': {}", url_without_query(url),
                    failure_reason(code, details, request, url, body_target.too_large)));
  }
  // These are read only on success. For a redirect that was not followed, they describe the 3xx
  // response itself.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  char* effective_url = nullptr;
  curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective_url);
  response.url = effective_url != nullptr ? effective_url : url;
  return response;
}

}  // namespace vaskel
