// XChaCha20-Poly1305 through libsodium, with every size checked first.
#include "qm_base/aead.h"

#include <sodium.h>

#include "qm_base/digest.h"

namespace qm_base {

namespace {

static_assert(kAeadKeyLen == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
static_assert(kAeadNonceLen == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(kAeadTagLen == crypto_aead_xchacha20poly1305_ietf_ABYTES);

// Stands in for the data pointer of an empty buffer: libsodium is never handed
// a null pointer.
const std::uint8_t kNothing = 0;

const std::uint8_t* data_of(std::span<const std::uint8_t> bytes) {
  return bytes.empty() ? &kNothing : bytes.data();
}

Result<void, AeadError> check_sizes(std::span<const std::uint8_t> key,
                                    std::span<const std::uint8_t> nonce) {
  if (key.size() != kAeadKeyLen) return make_unexpected(AeadError(AeadErrorKind::InvalidKey));
  if (nonce.size() != kAeadNonceLen) return make_unexpected(AeadError(AeadErrorKind::InvalidNonce));
  return {};
}

}  // namespace

Result<std::vector<std::uint8_t>, AeadError> xchacha20poly1305_seal(
    std::span<const std::uint8_t> plaintext, std::span<const std::uint8_t> key,
    std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> associated_data) {
  QM_TRY(check_sizes(key, nonce));
  if (plaintext.size() > crypto_aead_xchacha20poly1305_ietf_MESSAGEBYTES_MAX) {
    return make_unexpected(AeadError(AeadErrorKind::TooLong));
  }
  ensure_sodium();
  std::vector<std::uint8_t> out(plaintext.size() + kAeadTagLen);
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(
          out.data(), &written, data_of(plaintext), plaintext.size(), data_of(associated_data),
          associated_data.size(), nullptr, nonce.data(), key.data()) != 0) {
    return make_unexpected(AeadError(AeadErrorKind::Failed));
  }
  out.resize(static_cast<std::size_t>(written));
  return out;
}

Result<SecretBytes, AeadError> xchacha20poly1305_open(
    std::span<const std::uint8_t> ciphertext, std::span<const std::uint8_t> key,
    std::span<const std::uint8_t> nonce, std::span<const std::uint8_t> associated_data) {
  QM_TRY(check_sizes(key, nonce));
  if (ciphertext.size() < kAeadTagLen) return make_unexpected(AeadError(AeadErrorKind::Failed));
  ensure_sodium();
  SecretBytes out(ciphertext.size() - kAeadTagLen);
  std::uint8_t empty_plaintext = 0;
  unsigned long long written = 0;
  // libsodium checks the tag before it writes any plaintext.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          out.empty() ? &empty_plaintext : out.data(), &written, nullptr, ciphertext.data(),
          ciphertext.size(), data_of(associated_data), associated_data.size(), nonce.data(),
          key.data()) != 0) {
    return make_unexpected(AeadError(AeadErrorKind::Failed));
  }
  return out;
}

}  // namespace qm_base
