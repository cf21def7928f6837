/*
 * Sends HTTP and HTTPS requests through one libcurl easy handle per HttpClient and gathers each
 * answer into an HttpResponse. Each send resets the handle and empties curl's cookie store, then
 * loads only that request's cookies. It sets the URL with its encoded query, the method, the body
 * and the headers, and runs the transfer while append_body and append_header fill the response.
 * Header names are stored lower-cased, so header() can match them without regard to case.
 */
#include "vaskel/http_client.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace vaskel {
namespace {

std::string lower_case(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

// curl_global_init must run once before any handle is made; call_once has the first HttpClient do
// it for every later one.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Owns the header list given to curl; it has to live until curl_easy_perform returns, because curl
// keeps the pointer rather than a copy.
struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void add(const std::string& line) { list = curl_slist_append(list, line.c_str()); }
};

// Returning the full byte count tells curl the chunk was taken; any other value would abort the
// transfer.
size_t append_body(char* data, size_t size, size_t count, void* response) {
  static_cast<HttpResponse*>(response)->body.append(data, size * count);
  return size * count;
}

// Strips spaces, tabs and line ends from both sides, so "  text/html\r\n" becomes "text/html"; an
// all-blank text gives an empty string.
std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// Called once per header line; a status line starts the headers of a new response
// (after a redirect), so only the final response's headers remain.
size_t append_header(char* data, size_t size, size_t count, void* response) {
  auto& headers = static_cast<HttpResponse*>(response)->headers;
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    headers.clear();
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    headers.emplace_back(lower_case(trimmed(line.substr(0, colon))),
                         trimmed(line.substr(colon + 1)));
  }
  return size * count;
}

// One line of the Netscape cookie file format, which is how curl's cookie engine takes
// cookies that it did not receive itself.
std::string netscape_cookie_line(const Cookie& cookie) {
  // A leading dot gives curl's TRUE flag, which sends the cookie to subdomains too. A missing
  // expiry is written as 0, which curl takes as a session cookie.
  const bool domain_cookie = cookie.domain.starts_with('.');
  return fmt::format("{}{}\t{}\t{}\t{}\t{}\t{}\t{}", cookie.http_only ? "#HttpOnly_" : "",
                     cookie.domain, domain_cookie ? "TRUE" : "FALSE",
                     cookie.path.empty() ? "/" : cookie.path, cookie.secure ? "TRUE" : "FALSE",
                     cookie.expiry.value_or(0), cookie.name, cookie.value);
}

void check(CURLcode code, std::string_view what) {
  if (code != CURLE_OK) throw HttpError(fmt::format("{}: {}", what, curl_easy_strerror(code)));
}

}  // namespace

// The first of any repeated headers wins, and a missing header gives an empty string.
std::string HttpResponse::header(std::string_view name) const {
  const std::string wanted = lower_case(name);
  const auto it = std::ranges::find(headers, wanted, &NameValues::value_type::first);
  return it == headers.end() ? std::string() : it->second;
}

// Keeps letters, digits and -._~ and writes a space as +. Every other byte becomes %XX in
// upper-case hex, so "a b&c" becomes "a+b%26c": '&' is 0x26, which is high nibble 2 and low nibble
// 6.
std::string form_url_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      encoded += static_cast<char>(c);
    } else if (c == ' ') {
      encoded += '+';
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xF];
    }
  }
  return encoded;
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
  const char separator = url.find('?') == std::string_view::npos ? '?' : '&';
  return std::string(url) + separator + form_url_encode(query);
}

// Cuts at the first ? or #, so error messages name the address without its query values.
std::string url_without_query(std::string_view url) {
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
  curl_easy_reset(curl);
  // Reset keeps the cookie engine's store; no cookie may pass from one request to another.
  curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
  // "ALL" erases every cookie held in memory, including any set during the last request's
  // redirects; the request's own cookies are then loaded one Netscape line each.
  curl_easy_setopt(curl, CURLOPT_COOKIELIST, "ALL");
  for (const Cookie& cookie : request.cookies) {
    curl_easy_setopt(curl, CURLOPT_COOKIELIST, netscape_cookie_line(cookie).c_str());
  }

  const std::string url = url_with_query(request.url, request.query);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 30L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // An empty string asks for every encoding curl supports, and curl decodes the body before
  // append_body sees it.
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  if (request.timeout) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(request.timeout->count()));
  if (!request.user_agent.empty())
    curl_easy_setopt(curl, CURLOPT_USERAGENT, request.user_agent.c_str());

  std::string body;
  // An explicit body wins over form fields; the form content type is added only when the form
  // supplies the body.
  if (request.body) {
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

  // curl reads the body through a pointer, so the local string must stay unchanged until perform
  // returns. A GET never sends a body.
  if (request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
  } else if (request.method != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (!body.empty()) {
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    }
  }

  HttpResponse response;
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, append_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response);

  // Only transport failures throw. An HTTP error status such as 500 is not a failure here and
  // comes back in status.
  check(curl_easy_perform(curl), fmt::format("Error requesting '{}'", url_without_query(url)));
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  char* effective_url = nullptr;
  curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective_url);
  // After followed redirects this is the final address, such as the sign-in page a request was
  // sent on to.
  response.url = effective_url != nullptr ? effective_url : url;
  return response;
}

}  // namespace vaskel
