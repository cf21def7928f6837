/*
 * Decides whether Mint's answer to an update request confirms it, and throws UpdateNotConfirmed
 * with the reason when it does not. confirmation_object runs the checks both kinds of update
 * share, in this order: redirect, non-200 status, web page, unparsable or non-object JSON, then an
 * "error" member. The two public functions then check their own member of the object that
 * survives.
 */
#include "brellow/ledgers/mint/update_confirmation.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "brellow/engine/base/text.h"
#include "brellow/ledgers/mint/update_forms.h"

namespace brellow {
namespace {

using nlohmann::json;

// Either an HTML content type or a body whose first non-whitespace character is '<' counts as a
// page. The header is lowercased first, so "Text/HTML; charset=utf-8" matches.
bool looks_like_a_web_page(const vaskel::HttpResponse& response) {
  const std::string type = to_lower_ascii(response.header("content-type"));
  if (type.starts_with("text/html") || type.starts_with("application/xhtml")) return true;
  const auto first = response.body.find_first_not_of(" \t\r\n");
  return first != std::string::npos && response.body.compare(first, 1, "<") == 0;
}

// The answer's JSON object, or UpdateNotConfirmed saying what came instead.
json confirmation_object(const vaskel::HttpResponse& response) {
  // Redirects are checked before the status test so that a 302 to the sign-in page reads as an
  // expired session rather than a bare status. The location is shown without its query.
  if (response.status >= 300 && response.status < 400) {
    throw UpdateNotConfirmed(fmt::format(
        "the session expired (the service redirected the request to '{}' instead of answering)",
        vaskel::url_without_query(response.header("location"))));
  }
  if (response.status != 200)
    throw UpdateNotConfirmed(fmt::format("the service answered with status {}", response.status));
  if (looks_like_a_web_page(response))
    throw UpdateNotConfirmed("the session expired (the service answered with its sign-in page)");
  // Parses without throwing: invalid JSON yields a discarded value, which the next check rejects.
  json body = json::parse(response.body, nullptr, false);
  if (body.is_discarded() || !body.is_object())
    throw UpdateNotConfirmed(
        "the service's answer is not the confirmation it sends (no JSON object)");
  if (body.contains("error")) {
    const json& error = body["error"];
    throw UpdateNotConfirmed(fmt::format(
        "the service refused it: {}", error.is_string() ? error.get<std::string>() : error.dump()));
  }
  return body;
}

}  // namespace

void check_edit_confirmation(const vaskel::HttpResponse& response) {
  const json body = confirmation_object(response);
  // A missing "success" passes. Any value other than JSON true fails, including the string "true".
  if (body.contains("success") && body["success"] != true)
    throw UpdateNotConfirmed("the service answered that it did not save the change");
}

std::vector<std::string> split_confirmation(const vaskel::HttpResponse& response) {
  const json body = confirmation_object(response);
  const auto ids = body.find("txnId");
  if (ids == body.end() || !ids->is_array() || ids->empty())
    throw UpdateNotConfirmed("the service's answer to the split holds no list of new ids");
  std::vector<std::string> item_ids;
  // Index 0, the original's id, is skipped, so an array holding one id yields an empty list. Each
  // id, number or string, becomes text through identifier_text.
  for (std::size_t i = 1; i < ids->size(); ++i) item_ids.push_back(identifier_text((*ids)[i]));
  return item_ids;
}

}  // namespace brellow
