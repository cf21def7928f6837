/*
 * Sends each GraphQL operation through a transport connected on first use, and turns every failure
 * into a MonarchError whose kind and message name the operation. Api::call maps a TransportError
 * to kUnreachable and a status outside 2xx to a kind chosen by status_failure. A 2xx answer goes
 * through data_of, which rejects non-JSON, top-level GraphQL errors and a missing data object.
 * try_again_text and payload_error_text format a rate-limit retry time and a mutation's own errors
 * for messages. Server texts quoted in messages are cut at kLongestDetail characters.
 */
#include "brellow/ledgers/monarch/monarch_api.h"

#include <fmt/format.h>

#include <charconv>
#include <utility>

#include "brellow/engine/base/logging.h"

namespace brellow::monarch {
namespace {

using nlohmann::json;
using Kind = MonarchError::Kind;

// Messages quote at most this many characters of a server's text, followed by "...".
constexpr std::size_t kLongestDetail = 300;
// The wait assumed when Retry-After is missing or is not whole seconds.
constexpr std::time_t kDefaultWaitSeconds = 15 * 60;

std::string shortened(std::string text) {
  if (text.size() > kLongestDetail) text = text.substr(0, kLongestDetail) + "...";
  return text;
}

// The first message of a GraphQL or REST error body ("detail", "errors[0].message").
std::string error_detail(const json& body) {
  // A non-object body, including a discarded parse, gives no detail. "detail" wins over "errors",
  // and among the errors the first with a string message is used.
  if (!body.is_object()) return {};
  if (const auto detail = body.find("detail"); detail != body.end() && detail->is_string()) {
    return shortened(detail->get<std::string>());
  }
  if (const auto errors = body.find("errors"); errors != body.end() && errors->is_array()) {
    for (const json& error : *errors) {
      if (error.is_object() && error.contains("message") && error["message"].is_string()) {
        return shortened(error["message"].get<std::string>());
      }
    }
  }
  return {};
}

std::string status_text(long status, const std::string& detail) {
  return detail.empty() ? fmt::format("HTTP {}", status)
                        : fmt::format("HTTP {}: {}", status, detail);
}

MonarchError status_failure(const Operation& op, const GraphqlReply& reply, std::time_t now) {
  const long status = reply.status;
  // An unparsable body just leaves the detail out, giving for example "HTTP 502".
  const std::string shown =
      status_text(status, error_detail(json::parse(reply.body, nullptr, false)));
  // Statuses are tested in this order: 401 or 403, then 429, then 400, then 5xx. Any other status
  // outside 2xx, such as 404, 1xx or 3xx, falls through to kUnexpected.
  if (status == 401 || status == 403) {
    return {Kind::kSessionEnded,
            fmt::format("Monarch ended the session while reading or writing {} ({}, {}). Sign "
                        "in to Monarch again: the next run opens the browser at Monarch's "
                        "sign-in page.",
                        op.what, op.name, shown)};
  }
  if (status == 429) {
    return {Kind::kRateLimited,
            fmt::format("Monarch is limiting this account's requests ({}, {}). {}.", op.name, shown,
                        try_again_text(reply.retry_after, now))};
  }
  if (status == 400) {
    return {Kind::kSchema,
            fmt::format("Monarch rejected the request {} for {} ({}). Monarch has probably "
                        "changed its private API; please report the operation's name so that "
                        "brellow can follow the change.",
                        op.name, op.what, shown)};
  }
  if (status >= 500) {
    return {Kind::kServerError,
            fmt::format("Monarch failed to answer {} for {} ({}). Try again later.", op.name,
                        op.what, shown)};
  }
  return {Kind::kUnexpected,
          fmt::format("Monarch answered {} for {} with {}.", op.name, op.what, shown)};
}

// Top-level errors are tested before data, so an answer carrying both data and a non-empty errors
// array fails. An empty errors array is ignored.
json data_of(const Operation& op, const GraphqlReply& reply) {
  const json body = json::parse(reply.body, nullptr, false);
  if (!body.is_object()) {
    throw MonarchError(Kind::kUnexpected,
                       fmt::format("Monarch's answer to {} for {} is not JSON (HTTP {}).", op.name,
                                   op.what, reply.status));
  }
  if (const auto errors = body.find("errors");
      errors != body.end() && errors->is_array() && !errors->empty()) {
    const std::string detail = error_detail(body);
    throw MonarchError(Kind::kGraphql,
                       fmt::format("Monarch answered {} for {} with an error: {}", op.name, op.what,
                                   detail.empty() ? "(no message)" : detail));
  }
  const auto data = body.find("data");
  if (data == body.end() || !data->is_object()) {
    throw MonarchError(
        Kind::kUnexpected,
        fmt::format("Monarch's answer to {} for {} holds no data.", op.name, op.what));
  }
  return *data;
}

// Accepts only a non-negative decimal integer that fills the whole text. "120" gives 120, while
// "", "12s", "-5", an out-of-range number or an HTTP date give none.
std::optional<long long> whole_seconds(std::string_view text) {
  long long seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || seconds < 0) {
    return std::nullopt;
  }
  return seconds;
}

// A string error is its own text, and any other non-object gives empty text. Field errors are
// joined as "field: m1; m2, field2: m3". A non-empty message comes first with the field text in
// parentheses, as in "Invalid (amount: too big)".
std::string one_payload_error(const json& error) {
  if (!error.is_object()) return error.is_string() ? error.get<std::string>() : std::string();
  std::string text;
  if (const auto fields = error.find("fieldErrors"); fields != error.end() && fields->is_array()) {
    for (const json& field : *fields) {
      if (!field.is_object()) continue;
      std::string messages;
      for (const json& message : field.value("messages", json::array())) {
        if (message.is_string()) {
          messages += (messages.empty() ? "" : "; ") + message.get<std::string>();
        }
      }
      text +=
          fmt::format("{}{}: {}", text.empty() ? "" : ", ", field.value("field", "?"), messages);
    }
  }
  if (const auto message = error.find("message"); message != error.end() && message->is_string()) {
    const std::string said = message->get<std::string>();
    if (!said.empty()) text = text.empty() ? said : said + " (" + text + ")";
  }
  return text;
}

}  // namespace

// Example: at 14:00 local time, a Retry-After of "300" gives "Try again after 14:05", and an empty
// one adds the default 900 seconds for 14:15. The time shown is this machine's local time.
std::string try_again_text(const std::string& retry_after, std::time_t now) {
  const auto seconds = whole_seconds(retry_after);
  const std::time_t when =
      now + (seconds ? static_cast<std::time_t>(*seconds) : kDefaultWaitSeconds);
  std::tm local{};
  localtime_r(&when, &local);
  return fmt::format("Try again after {:02}:{:02}", local.tm_hour, local.tm_min);
}

// Null and an empty array mean no error; the empty array is tested only after the loop, which then
// has nothing to join. A non-empty list, an object, or any other non-null value whose parts yield
// no text still returns the generic refusal text, so a reported error is never dropped.
std::optional<std::string> payload_error_text(const json& errors) {
  if (errors.is_null()) return std::nullopt;
  std::string text;
  if (errors.is_array()) {
    for (const json& error : errors) {
      if (std::string one = one_payload_error(error); !one.empty()) {
        text += (text.empty() ? "" : "; ") + one;
      }
    }
    if (errors.empty()) return std::nullopt;
  } else {
    text = one_payload_error(errors);
  }
  return text.empty() ? "Monarch refused it without saying why" : shortened(text);
}

Api::Api(std::function<std::unique_ptr<GraphqlTransport>()> connect,
         std::function<std::time_t()> now)
    : connect_(std::move(connect)), now_(std::move(now)) {}

Api::~Api() = default;

json Api::call(const Operation& op, const json& variables) {
  // Connects on the first call only. If connect throws, transport_ stays empty, the next call
  // tries again, and no request is counted.
  if (!transport_) transport_ = connect_();
  const json request = {{"operationName", op.name}, {"variables", variables}, {"query", op.query}};
  // Counted before sending, so a request that never reaches Monarch still counts.
  ++requests_;
  GraphqlReply reply;
  try {
    reply = transport_->post(request.dump());
  } catch (const TransportError& error) {
    throw MonarchError(Kind::kUnreachable,
                       fmt::format("Monarch could not be reached for {} ({}): {}. Check the "
                                   "network connection and try again later.",
                                   op.what, op.name, error.what()));
  }
  // now_ is read only on a failed status, for the retry time shown in a 429 message.
  if (reply.status < 200 || reply.status >= 300) throw status_failure(op, reply, now_());
  return data_of(op, reply);
}

}  // namespace brellow::monarch
