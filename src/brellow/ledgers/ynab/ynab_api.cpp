/*
 * Sends GET and PATCH requests to YNAB's API and turns each answer into its data object or a
 * YnabError. get and patch build the request from the base URL with their own time-out. send adds
 * the bearer token, the JSON accept header and the user agent, creates the HTTP client on first
 * use and counts the request. A transport failure becomes kUnreachable. A status outside 2xx goes
 * to failure, which picks the kind and message from the status and the answer's error object.
 * Nothing is retried.
 */
#include "brellow/ledgers/ynab/ynab_api.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <optional>
#include <utility>

#include "brellow/build_settings.h"

namespace brellow::ynab {
namespace {

using nlohmann::json;
using Kind = YnabError::Kind;

// A longer detail from the service is cut to 300 characters and ends in "...".
constexpr std::size_t kLongestDetail = 300;
// One hour: the wait assumed when a 429 answer gives no usable Retry-After.
constexpr std::time_t kRateLimitWindowSeconds = 3600;

// The error object of a failed request; empty fields where the body holds none.
struct ErrorObject {
  std::string id;
  std::string name;
  std::string detail;
};

std::string string_member(const json& object, const char* name) {
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// With exceptions turned off, json::parse returns a discarded value for text that is not JSON.
// That value is not an object, so any unreadable body gives an empty ErrorObject instead of
// throwing.
ErrorObject error_object(const std::string& body) {
  const json parsed = json::parse(body, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("error") || !parsed["error"].is_object()) return {};
  const json& error = parsed["error"];
  std::string detail = string_member(error, "detail");
  if (detail.size() > kLongestDetail) detail = detail.substr(0, kLongestDetail) + "...";
  return {string_member(error, "id"), string_member(error, "name"), std::move(detail)};
}

// "404 resource_not_found: Resource not found", as much of it as the answer gives.
std::string status_text(long status, const ErrorObject& error) {
  std::string text = std::to_string(status);
  if (!error.name.empty()) text += " " + error.name;
  if (!error.detail.empty()) text += ": " + error.detail;
  return text;
}

std::string forbidden_hint(const std::string& name) {
  if (name == "subscription_lapsed") return "The YNAB subscription has lapsed.";
  if (name == "trial_expired") return "The YNAB trial has ended.";
  if (name == "unauthorized_scope") {
    return "The access token may not do this: use a personal access token, which may read "
           "and change the budget.";
  }
  if (name == "data_limit_reached") return "The budget has reached YNAB's data limit.";
  return "Check the YNAB account and the access token.";
}

// A 403 adds a hint chosen by the error name. A 503 is tested before the other 5xx codes so it
// gets its own message. Any status not handled here, such as 3xx or 409, is kUnexpected.
YnabError failure(const vaskel::HttpResponse& response, std::string_view what, std::time_t now) {
  const long status = response.status;
  const ErrorObject error = error_object(response.body);
  const std::string shown = status_text(status, error);
  switch (status) {
    case 400:
      return {Kind::kBadRequest, fmt::format("YNAB rejected {} ({}).", what, shown)};
    case 401:
      return {Kind::kUnauthorized,
              fmt::format("YNAB did not accept the personal access token ({}): it is wrong, "
                          "expired or was revoked. Create a new one in YNAB under Account "
                          "Settings, Developer Settings, and give it in BRELLOW_YNAB_TOKEN or "
                          "when asked.",
                          shown)};
    case 403:
      return {Kind::kForbidden, fmt::format("YNAB refused access to {} ({}). {}", what, shown,
                                            forbidden_hint(error.name))};
    case 404:
      return {Kind::kNotFound,
              fmt::format("YNAB found no such budget or transaction for {} ({}). Check "
                          "--ynab_budget; a new run reads the budget afresh.",
                          what, shown)};
    case 429:
      return {Kind::kRateLimited,
              fmt::format("YNAB's limit of 200 requests an hour for one access token is reached "
                          "({}). {}.",
                          shown, try_again_text(response, now))};
    default:
      break;
  }
  if (status == 503) {
    return {Kind::kServerError,
            fmt::format("YNAB is unavailable ({}) for {}: it may be down for maintenance, or "
                        "the request took too long. Try again later.",
                        shown, what)};
  }
  // Server errors are kServerError, for which outcome_unknown is true: the service may have done
  // the work anyway.
  if (status >= 500) {
    return {Kind::kServerError,
            fmt::format("YNAB failed to answer for {} ({}). Try again later.", what, shown)};
  }
  return {Kind::kUnexpected, fmt::format("YNAB answered for {} with HTTP {}.", what, shown)};
}

// Retry-After may also be an HTTP date. That, an empty header, a sign or trailing text all give
// none, and the caller then waits an hour.
std::optional<long long> whole_seconds(std::string_view text) {
  long long seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (error != std::errc() || end != text.data() + text.size() || text.empty() || seconds < 0) {
    return std::nullopt;
  }
  return seconds;
}

json data_of(const vaskel::HttpResponse& response, std::string_view what) {
  const json parsed = json::parse(response.body, nullptr, false);
  // A 2xx answer with no "data" object still fails, as kUnexpected.
  if (!parsed.is_object() || !parsed.contains("data") || !parsed["data"].is_object()) {
    throw YnabError(Kind::kUnexpected,
                    fmt::format("YNAB's answer for {} could not be read: it holds no data "
                                "object (HTTP {}).",
                                what, response.status));
  }
  return parsed["data"];
}

}  // namespace

// Example: Retry-After 120 at 13:58 local time gives "Try again after 14:00"; with no Retry-After,
// 13:58 gives 14:58.
std::string try_again_text(const vaskel::HttpResponse& response, std::time_t now) {
  const auto seconds = whole_seconds(response.header("Retry-After"));
  const std::time_t when =
      now + (seconds ? static_cast<std::time_t>(*seconds) : kRateLimitWindowSeconds);
  std::tm local{};
  localtime_r(&when, &local);
  return fmt::format("Try again after {:02}:{:02}", local.tm_hour, local.tm_min);
}

Api::Api(ApiOptions options, std::function<std::string()> token)
    : options_(std::move(options)), token_(std::move(token)) {}

json Api::get(const std::string& path, const vaskel::NameValues& query, std::string_view what) {
  vaskel::HttpRequest request;
  request.url = options_.base_url + path;
  request.query = query;
  // Reads use the read time-out, 60 seconds by default.
  request.timeout = options_.read_timeout;
  return send(std::move(request), what);
}

json Api::patch(const std::string& path, const json& body, std::string_view what) {
  vaskel::HttpRequest request;
  request.method = "PATCH";
  request.url = options_.base_url + path;
  // The body is the JSON dumped as text. Writes use the write time-out, 180 seconds by default.
  request.body = body.dump();
  request.headers.emplace_back("Content-Type", "application/json");
  request.timeout = options_.write_timeout;
  return send(std::move(request), what);
}

json Api::send(vaskel::HttpRequest request, std::string_view what) {
  // The token lives in this request alone: never in a URL, a message or a log line.
  request.headers.emplace_back("Authorization", "Bearer " + token_());
  request.headers.emplace_back("Accept", "application/json");
  request.user_agent = fmt::format("brellow/{}", build_settings::kVersion);
  // The client is made on the first request and reused for every later one.
  if (!http_) http_ = std::make_unique<vaskel::HttpClient>();
  ++requests_;
  vaskel::HttpResponse response;
  try {
    response = http_->send(request);
  } catch (const vaskel::HttpError& error) {
    // A transport failure is kUnreachable, for which outcome_unknown is true, so a PATCH may
    // already have taken effect.
    throw YnabError(Kind::kUnreachable,
                    fmt::format("YNAB could not be reached for {}: {}. Check the network "
                                "connection and try again later.",
                                what, error.what()));
  }
  if (response.status < 200 || response.status >= 300) {
    // Any status outside 200 to 299, redirects included, is a failure.
    throw failure(response, what, options_.now());
  }
  return data_of(response, what);
}

}  // namespace brellow::ynab
