/*
 * Seals and opens budget data with AES-256-GCM under a key derived from a password and salt by
 * PBKDF2-HMAC-SHA512, and decodes base64 through OpenSSL. ActualKey owns the 32 key bytes and
 * wipes them when destroyed or overwritten by a move. derive throws when OpenSSL fails. open
 * returns none for a wrong IV or tag length or for any failed step, the tag check included. seal
 * throws on failure, and each call draws a fresh random 12-byte IV.
 */
#include "brellow/ledgers/actual/actual_crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace brellow {
namespace {

constexpr int KEY_BYTES = 32;
constexpr int IV_BYTES = 12;
constexpr int TAG_BYTES = 16;
constexpr int PBKDF2_ROUNDS = 10000;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext new_context() {
  CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!context) throw std::runtime_error("Could not set up AES-256-GCM");
  return context;
}

unsigned char* bytes_of(std::string& text) {
  return reinterpret_cast<unsigned char*>(text.data());
}

const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

ActualKey ActualKey::derive(std::string_view password, std::string_view salt) {
  std::string key(KEY_BYTES, '\0');
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), bytes_of(salt),
                        static_cast<int>(salt.size()), PBKDF2_ROUNDS, EVP_sha512(), KEY_BYTES,
                        bytes_of(key)) != 1) {
    throw std::runtime_error("Could not derive the Actual Budget encryption key");
  }
  return ActualKey(std::move(key));
}

ActualKey::~ActualKey() {
  OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

ActualKey::ActualKey(ActualKey&& other) noexcept : bytes_(std::move(other.bytes_)) {}

ActualKey& ActualKey::operator=(ActualKey&& other) noexcept {
  // The old key is wiped before it is replaced.
  OPENSSL_cleanse(bytes_.data(), bytes_.size());
  bytes_ = std::move(other.bytes_);
  return *this;
}

std::optional<std::string> ActualKey::open(const ActualSealed& sealed) const {
  // Only a 12-byte IV and a 16-byte tag are accepted; any other length gives none before OpenSSL
  // is called.
  if (sealed.iv.size() != IV_BYTES || sealed.auth_tag.size() != TAG_BYTES) return std::nullopt;
  auto context = new_context();
  // GCM keeps the ciphertext's length, so the plaintext buffer is sized to match the data.
  std::string plain(sealed.data.size(), '\0');
  int length = 0;
  // The tag is copied because the control call that sets it takes a writable pointer.
  std::string tag = sealed.auth_tag;
  // The IV length is set first, and the second init then supplies the key and IV, which has to
  // come after it.
  const bool opened =
      EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, IV_BYTES, nullptr) == 1 &&
      EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytes_of(std::string_view(bytes_)),
                         bytes_of(std::string_view(sealed.iv))) == 1 &&
      EVP_DecryptUpdate(context.get(), bytes_of(plain), &length, bytes_of(sealed.data),
                        static_cast<int>(sealed.data.size())) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, TAG_BYTES, tag.data()) == 1;
  int final_length = 0;
  // The tag is checked in the final step, so a wrong key and altered data both give none, and the
  // partial plaintext is thrown away.
  if (!opened || EVP_DecryptFinal_ex(context.get(), bytes_of(plain) + length, &final_length) != 1) {
    return std::nullopt;
  }
  plain.resize(static_cast<size_t>(length + final_length));
  return plain;
}

ActualSealed ActualKey::seal(std::string_view plain) const {
  ActualSealed sealed{std::string(IV_BYTES, '\0'), std::string(TAG_BYTES, '\0'),
                      std::string(plain.size(), '\0')};
  if (RAND_bytes(bytes_of(sealed.iv), IV_BYTES) != 1) {
    throw std::runtime_error("Could not draw random bytes for AES-256-GCM");
  }
  auto context = new_context();
  int length = 0;
  int final_length = 0;
  // The tag can only be read once the final step has run, so it is fetched last.
  const bool sealed_ok =
      EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, IV_BYTES, nullptr) == 1 &&
      EVP_EncryptInit_ex(context.get(), nullptr, nullptr, bytes_of(std::string_view(bytes_)),
                         bytes_of(std::string_view(sealed.iv))) == 1 &&
      EVP_EncryptUpdate(context.get(), bytes_of(sealed.data), &length, bytes_of(plain),
                        static_cast<int>(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(context.get(), bytes_of(sealed.data) + length, &final_length) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, TAG_BYTES,
                          bytes_of(sealed.auth_tag)) == 1;
  if (!sealed_ok) throw std::runtime_error("Could not encrypt for the Actual Budget budget");
  return sealed;
}

std::string base64_decode(std::string_view text) {
  // Each four base64 characters decode to at most three bytes, with one block spare: 8 characters
  // give a 9-byte buffer, and "aGVsbG8=" is cut down to 5 bytes by the resize.
  std::string out(3 * (text.size() / 4 + 1), '\0');
  auto context = std::unique_ptr<EVP_ENCODE_CTX, decltype(&EVP_ENCODE_CTX_free)>(
      EVP_ENCODE_CTX_new(), &EVP_ENCODE_CTX_free);
  int length = 0;
  int final_length = 0;
  EVP_DecodeInit(context.get());
  // DecodeUpdate reports bad input with a negative result, and DecodeFinal returns 1 only when the
  // text ends cleanly.
  if (EVP_DecodeUpdate(context.get(), bytes_of(out), &length, bytes_of(text),
                       static_cast<int>(text.size())) < 0 ||
      EVP_DecodeFinal(context.get(), bytes_of(out) + length, &final_length) != 1) {
    throw std::runtime_error("Text that is not base64 where Actual Budget sends base64");
  }
  out.resize(static_cast<size_t>(length + final_length));
  return out;
}

}  // namespace brellow
