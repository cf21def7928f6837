#pragma once

// End-to-end encryption as Actual does it: a key derived from the encryption password and
// the server's salt (PBKDF2, SHA-512, 10 000 rounds, 32 bytes), AES-256-GCM with a 12-byte
// random IV and a 16-byte tag kept apart from the data (docs/actual-sync.md).

#include <optional>
#include <string>
#include <string_view>

namespace brellow {

struct ActualSealed {
  std::string iv;
  std::string auth_tag;
  std::string data;
};

class ActualKey {
 public:
  static ActualKey derive(std::string_view password, std::string_view salt);
  ~ActualKey();
  ActualKey(ActualKey&& other) noexcept;
  ActualKey& operator=(ActualKey&& other) noexcept;
  ActualKey(const ActualKey&) = delete;
  ActualKey& operator=(const ActualKey&) = delete;

  // None when the data was not sealed with this key (or was altered).
  std::optional<std::string> open(const ActualSealed& sealed) const;
  ActualSealed seal(std::string_view plain) const;

 private:
  explicit ActualKey(std::string bytes) : bytes_(std::move(bytes)) {}
  std::string bytes_;
};

std::string base64_decode(std::string_view text);

}  // namespace brellow
