// The vault store's production backend: XChaCha20-Poly1305 and Argon2id from
// qm_base (the one implementation of each), and the system random source.
// This file only puts the primitives' errors into the store's own cases and
// texts.
#include "qm_vault_core/crypto_backend.h"

#include "crypto_internal.h"
#include "qm_base/aead.h"
#include "qm_base/argon2id.h"
#include "qm_base/random.h"

namespace qm_vault_core {

namespace {

// The one text for every failed seal or open: it must not tell a wrong key
// from altered data.
constexpr std::string_view kAeadFailure = "AEAD operation failed";
constexpr std::string_view kInvalidLength = "Invalid Length";
constexpr std::string_view kNonceLength = "nonce must be 24 bytes";

constexpr qm_base::Argon2idCost kArgon2Cost{kArgon2MemoryKib, kArgon2Passes, kArgon2Lanes,
                                            static_cast<std::uint32_t>(kArgon2OutputLen)};
static_assert(kArgon2MemoryKib == qm_base::kArgon2idStoredCost.memory_kib &&
                  kArgon2Passes == qm_base::kArgon2idStoredCost.passes &&
                  kArgon2Lanes == qm_base::kArgon2idStoredCost.lanes &&
                  kArgon2OutputLen == qm_base::kArgon2idStoredCost.output_len,
              "the store's Argon2id cost is the stored cost of every format");

// `failed` is the case of a seal (EncryptionFailed) or an open
// (DecryptionFailed).
VaultCryptoError aead_error(const qm_base::AeadError& error, VaultCryptoError::Kind failed) {
  switch (error.kind) {
    case qm_base::AeadErrorKind::InvalidKey:
      return VaultCryptoError(failed, std::string(kInvalidLength));
    case qm_base::AeadErrorKind::InvalidNonce:
      return VaultCryptoError::invalid_input(std::string(kNonceLength));
    case qm_base::AeadErrorKind::TooLong:
    case qm_base::AeadErrorKind::Failed:
      break;
  }
  return VaultCryptoError(failed, std::string(kAeadFailure));
}

VaultCryptoError kdf_error(const qm_base::Argon2Error& error) {
  switch (error.kind) {
    case qm_base::Argon2ErrorKind::SaltTooShort:
      return VaultCryptoError::kdf_failed("salt is too short");
    case qm_base::Argon2ErrorKind::SaltTooLong:
      return VaultCryptoError::kdf_failed("salt is too long");
    case qm_base::Argon2ErrorKind::PasswordTooLong:
      return VaultCryptoError::kdf_failed("password is too long");
    case qm_base::Argon2ErrorKind::Refused:
      break;
  }
  return VaultCryptoError::kdf_failed(error.detail);
}

[[noreturn]] void random_failed(const qm_base::RandomError& error) {
  throw qm_base::ProgrammingError(error.message());
}

}  // namespace

ChaChaVaultCryptoBackend::ChaChaVaultCryptoBackend() { detail::ensure_sodium(); }

qm_base::SecretBytes ChaChaVaultCryptoBackend::generate_vmk() const {
  auto vmk = qm_base::random_secret(kKeyLen);
  if (!vmk) random_failed(vmk.error());
  return std::move(*vmk);
}

Bytes ChaChaVaultCryptoBackend::generate_random(std::size_t n) const {
  if (n == 0) return {};
  auto bytes = qm_base::random_vector(n);
  if (!bytes) random_failed(bytes.error());
  return std::move(*bytes);
}

qm_base::Result<Bytes, VaultCryptoError> ChaChaVaultCryptoBackend::encrypt_aead(
    ByteView plaintext, ByteView key, ByteView nonce, ByteView aad) const {
  return qm_base::xchacha20poly1305_seal(plaintext, key, nonce, aad)
      .map_error([](const qm_base::AeadError& e) {
        return aead_error(e, VaultCryptoError::Kind::EncryptionFailed);
      });
}

qm_base::Result<qm_base::SecretBytes, VaultCryptoError> ChaChaVaultCryptoBackend::decrypt_aead(
    ByteView ciphertext, ByteView key, ByteView nonce, ByteView aad) const {
  return qm_base::xchacha20poly1305_open(ciphertext, key, nonce, aad)
      .map_error([](const qm_base::AeadError& e) {
        return aead_error(e, VaultCryptoError::Kind::DecryptionFailed);
      });
}

qm_base::Result<qm_base::SecretBytes, VaultCryptoError>
ChaChaVaultCryptoBackend::derive_key_argon2id(ByteView password, ByteView salt) const {
  return qm_base::argon2id(password, salt, kArgon2Cost).map_error(kdf_error);
}

}  // namespace qm_vault_core
