/*
 * Wraps the HTTP calls of an Actual sync server: sign-in, the server's version, the budget list, a
 * file's information, the download, key information and the sync exchange. Every call goes through
 * send, which adds the token once login has stored it, turns off redirects, caps the answer's size
 * and turns transport failures and non-2xx answers into ActualServerError with a reason callers
 * can match. JSON answers are unwrapped by data_of from the {"status":"ok","data":...} envelope,
 * while download and sync return the raw body. Calls made before login go without the token
 * header.
 */
#include "brellow/ledgers/actual/actual_server_api.h"

#include <fmt/format.h>

namespace brellow {
namespace {

constexpr const char* TOKEN_HEADER = "X-ACTUAL-TOKEN";
constexpr const char* FILE_HEADER = "X-ACTUAL-FILE-ID";
// A budget file of many years is tens of megabytes; the sync answers are smaller.
constexpr std::size_t MAX_ANSWER_BYTES = std::size_t(512) << 20;

std::string text_of(const nlohmann::json& object, const char* name) {
  const auto found = object.find(name);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::optional<std::string> optional_text(const nlohmann::json& object, const char* name) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// The reason an error answer gives: {"status":"error","reason":...} or a plain text body.
std::string reason_of(const vaskel::HttpResponse& response) {
  // With exceptions off, invalid text parses to a discarded value, which is not an object, so
  // plain-text and HTML bodies fall through. A short body without '<' is taken as the reason; a
  // longer or HTML-like one gives only the status, such as "HTTP 502".
  const auto json = nlohmann::json::parse(response.body, nullptr, false);
  if (json.is_object()) {
    if (auto reason = text_of(json, "reason"); !reason.empty()) return reason;
  }
  if (response.body.size() < 200 && response.body.find('<') == std::string::npos) {
    return response.body;
  }
  return fmt::format("HTTP {}", response.status);
}

}  // namespace

ActualServerApi::ActualServerApi(std::string server_url) : server_url_(std::move(server_url)) {
  while (!server_url_.empty() && server_url_.back() == '/') server_url_.pop_back();
}

std::string ActualServerApi::url(const char* path) const {
  return server_url_ + path;
}

vaskel::HttpResponse ActualServerApi::send(vaskel::HttpRequest request, const char* what) {
  // The token is empty until login succeeds, so earlier calls carry no token header.
  if (!token_.empty()) request.headers.emplace_back(TOKEN_HEADER, token_);
  request.follow_redirects = false;
  request.limits.max_body_bytes = MAX_ANSWER_BYTES;
  vaskel::HttpResponse response;
  try {
    response = http_.send(request);
  } catch (const vaskel::HttpError& failure) {
    // network-failure is the reason ActualLedger matches to advise checking the address and the
    // server.
    throw ActualServerError(fmt::format("Could not {}: {}", what, failure.what()),
                            "network-failure");
  }
  if (response.status < 200 || response.status >= 300) {
    // The reason is kept apart from the message so callers can match it, as ActualLedger does with
    // invalid-password.
    const std::string reason = reason_of(response);
    throw ActualServerError(
        fmt::format("Could not {}: the server answered {} ({})", what, response.status, reason),
        reason, response.status);
  }
  return response;
}

nlohmann::json ActualServerApi::data_of(const vaskel::HttpResponse& response,
                                        const char* what) const {
  auto json = nlohmann::json::parse(response.body, nullptr, false);
  // Anything but a JSON object with status ok and a data member throws, carrying the server's
  // reason when it gave one.
  if (!json.is_object() || text_of(json, "status") != "ok" || !json.contains("data")) {
    throw ActualServerError(
        fmt::format("Could not {}: the server's answer is not the one expected", what),
        json.is_object() ? text_of(json, "reason") : std::string());
  }
  return std::move(json["data"]);
}

void ActualServerApi::login(const std::string& password) {
  vaskel::HttpRequest request;
  request.method = "POST";
  request.url = url("/account/login");
  request.headers = {{"Content-Type", "application/json"}};
  request.body = nlohmann::json{{"loginMethod", "password"}, {"password", password}}.dump();
  const auto data = data_of(send(std::move(request), "sign in"), "sign in");
  // The token is kept for every later request through send; an ok answer without one throws.
  token_ = text_of(data, "token");
  if (token_.empty()) throw ActualServerError("The server gave no token at sign-in");
}

std::string ActualServerApi::version() {
  // Any ActualServerError, a missing /info or a network failure alike, gives "unknown" instead of
  // failing.
  try {
    vaskel::HttpRequest request;
    request.url = url("/info");
    const auto json = nlohmann::json::parse(send(std::move(request), "ask its version").body,
                                            nullptr, false);
    if (json.is_object() && json.contains("build") && json["build"].is_object()) {
      if (auto version = text_of(json["build"], "version"); !version.empty()) return version;
    }
  } catch (const ActualServerError&) {
    // An older server without /info is still served; the version only names it in errors.
  }
  return "unknown";
}

std::vector<ActualRemoteFile> ActualServerApi::files() {
  vaskel::HttpRequest request;
  request.url = url("/sync/list-user-files");
  const auto data = data_of(send(std::move(request), "list the budgets"), "list the budgets");
  std::vector<ActualRemoteFile> files;
  if (!data.is_array()) return files;
  for (const auto& file : data) {
    // Entries that are not objects, and entries whose deleted member is a non-zero number, are
    // skipped; missing texts become empty strings.
    if (!file.is_object()) continue;
    const auto deleted = file.find("deleted");
    if (deleted != file.end() && deleted->is_number() && deleted->get<long long>() != 0) continue;
    files.push_back({text_of(file, "fileId"), text_of(file, "groupId"), text_of(file, "name"),
                     optional_text(file, "encryptKeyId")});
  }
  return files;
}

ActualFileInfo ActualServerApi::file_info(const std::string& file_id) {
  vaskel::HttpRequest request;
  request.url = url("/sync/get-user-file-info");
  request.headers = {{FILE_HEADER, file_id}};
  const auto data = data_of(send(std::move(request), "read the budget's file information"),
                            "read the budget's file information");
  ActualFileInfo info;
  // encrypt_meta stays unset unless the server gives an object for it.
  if (data.is_object() && data.contains("encryptMeta") && data["encryptMeta"].is_object()) {
    info.encrypt_meta = data["encryptMeta"];
  }
  return info;
}

std::string ActualServerApi::download(const std::string& file_id) {
  vaskel::HttpRequest request;
  request.url = url("/sync/download-user-file");
  request.headers = {{FILE_HEADER, file_id}};
  return send(std::move(request), "download the budget").body;
}

ActualKeyInfo ActualServerApi::key_info(const std::string& file_id) {
  vaskel::HttpRequest request;
  request.method = "POST";
  request.url = url("/sync/user-get-key");
  request.headers = {{"Content-Type", "application/json"}};
  // This call carries the token in its JSON body as well as in the header send adds.
  request.body = nlohmann::json{{"token", token_}, {"fileId", file_id}}.dump();
  const auto data = data_of(send(std::move(request), "read the budget's key information"),
                            "read the budget's key information");
  ActualKeyInfo key{text_of(data, "id"), text_of(data, "salt"), std::nullopt};
  // test arrives as JSON text inside a string; it is parsed, and anything that is not an object
  // leaves test unset.
  if (const auto test = optional_text(data, "test")) {
    auto parsed = nlohmann::json::parse(*test, nullptr, false);
    if (parsed.is_object()) key.test = std::move(parsed);
  }
  return key;
}

std::string ActualServerApi::sync(const std::string& request_body) {
  vaskel::HttpRequest request;
  request.method = "POST";
  request.url = url("/sync/sync");
  request.headers = {{"Content-Type", "application/actual-sync"}};
  // The body is passed through as given and the raw answer returned; encoding and decoding the
  // sync messages is the caller's.
  request.body = request_body;
  return send(std::move(request), "sync with the budget").body;
}

}  // namespace brellow
