#pragma once

// The endpoints of an Actual sync server that brellow uses (docs/actual-sync.md): sign-in,
// the server's version, the budget files, an encrypted file's key and /sync/sync. Answers
// that are not as expected are ActualServerError with the server's reason; the token is
// never part of a message.

#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "brellow/platform/http_client.h"

namespace brellow {

class ActualServerError : public std::runtime_error {
 public:
  ActualServerError(const std::string& message, std::string reason = {}, long status = 0)
      : std::runtime_error(message), reason_(std::move(reason)), status_(status) {}
  // The server's reason ("invalid-password", "file-not-found"...), "network-failure" when
  // it could not be reached; empty if none.
  const std::string& reason() const { return reason_; }
  long status() const { return status_; }

 private:
  std::string reason_;
  long status_;
};

struct ActualRemoteFile {
  std::string file_id;
  std::string group_id;  // the sync id
  std::string name;
  std::optional<std::string> encrypt_key_id;
};

// What the server says of a file's encryption: the key's id and how the file was sealed.
struct ActualFileInfo {
  std::optional<nlohmann::json> encrypt_meta;  // {keyId, algorithm, iv, authTag}
};

struct ActualKeyInfo {
  std::string id;
  std::string salt;
  std::optional<nlohmann::json> test;  // {value, meta}: sealed with the key, to check it
};

class ActualServerApi {
 public:
  explicit ActualServerApi(std::string server_url);

  void login(const std::string& password);
  // The server's version as /info gives it; "unknown" when it does not say.
  std::string version();
  std::vector<ActualRemoteFile> files();
  ActualFileInfo file_info(const std::string& file_id);
  std::string download(const std::string& file_id);
  ActualKeyInfo key_info(const std::string& file_id);
  // Sends an encoded SyncRequest and returns the encoded SyncResponse.
  std::string sync(const std::string& request);

 private:
  vaskel::HttpResponse send(vaskel::HttpRequest request, const char* what);
  nlohmann::json data_of(const vaskel::HttpResponse& response, const char* what) const;
  std::string url(const char* path) const;

  std::string server_url_;
  std::string token_;
  vaskel::HttpClient http_;
};

}  // namespace brellow
