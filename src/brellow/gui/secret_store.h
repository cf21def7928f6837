#pragma once

// Where remembered passwords are kept: the desktop's keyring, never a file of ours. The
// window reaches it through SecretStore, so a test can put a store in memory in its place.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace brellow {

// The keyring could not be reached or refused the request. The text never holds a secret.
class SecretStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The secret kept under `key`; none when nothing is kept there.
  virtual std::optional<std::string> read(const std::string& key) = 0;
  virtual void write(const std::string& key, const std::string& secret) = 0;
  // Afterwards nothing is kept under `key`, whether something was or not.
  virtual void remove(const std::string& key) = 0;
};

// The system keyring (Secret Service, KWallet) under the service name "brellow". Each
// call waits for the keyring's answer; there is no fallback to a file.
std::unique_ptr<SecretStore> system_keyring();

}  // namespace brellow
