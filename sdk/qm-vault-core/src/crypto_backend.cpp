// XChaCha20-Poly1305 (libsodium), Argon2id (libargon2) and the system random
// source behind the vault store's backend interface.
#include "qm_vault_core/crypto_backend.h"

#include <argon2.h>
#include <sodium.h>

#include "crypto_internal.h"
#include "qm_base/random.h"

namespace qm_vault_core {

namespace {

// The one text for every failed seal or open: it must not tell a wrong key
// from altered data.
constexpr std::string_view kAeadFailure = "AEAD operation failed";
constexpr std::string_view kInvalidLength = "Invalid Length";

void require_nonce(ByteView nonce) {
  if (nonce.size() != crypto_aead_xchacha20poly1305_ietf_NPUBBYTES) {
    throw qm_base::ProgrammingError("XChaCha20-Poly1305 nonce must be 24 bytes");
  }
}

[[noreturn]] void random_failed(const qm_base::RandomError& error) {
  throw qm_base::ProgrammingError(error.message());
}

std::string argon2_fault(int code) {
  switch (code) {
    case ARGON2_SALT_TOO_SHORT:
      return "salt is too short";
    case ARGON2_SALT_TOO_LONG:
      return "salt is too long";
    case ARGON2_PWD_TOO_LONG:
      return "password is too long";
    default:
      return argon2_error_message(code);
  }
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
  if (key.size() != crypto_aead_xchacha20poly1305_ietf_KEYBYTES) {
    return qm_base::make_unexpected(
        VaultCryptoError::encryption_failed(std::string(kInvalidLength)));
  }
  require_nonce(nonce);
  if (plaintext.size() > crypto_aead_xchacha20poly1305_ietf_MESSAGEBYTES_MAX) {
    return qm_base::make_unexpected(VaultCryptoError::encryption_failed(std::string(kAeadFailure)));
  }
  Bytes out(plaintext.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
  unsigned long long out_len = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(out.data(), &out_len, plaintext.data(),
                                                 plaintext.size(), aad.data(), aad.size(), nullptr,
                                                 nonce.data(), key.data()) != 0) {
    return qm_base::make_unexpected(VaultCryptoError::encryption_failed(std::string(kAeadFailure)));
  }
  out.resize(static_cast<std::size_t>(out_len));
  return out;
}

qm_base::Result<qm_base::SecretBytes, VaultCryptoError> ChaChaVaultCryptoBackend::decrypt_aead(
    ByteView ciphertext, ByteView key, ByteView nonce, ByteView aad) const {
  if (key.size() != crypto_aead_xchacha20poly1305_ietf_KEYBYTES) {
    return qm_base::make_unexpected(
        VaultCryptoError::decryption_failed(std::string(kInvalidLength)));
  }
  require_nonce(nonce);
  if (ciphertext.size() < crypto_aead_xchacha20poly1305_ietf_ABYTES) {
    return qm_base::make_unexpected(VaultCryptoError::decryption_failed(std::string(kAeadFailure)));
  }
  qm_base::SecretBytes plaintext(ciphertext.size() - crypto_aead_xchacha20poly1305_ietf_ABYTES);
  unsigned long long plain_len = 0;
  // libsodium checks the tag before it writes any plaintext.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(plaintext.data(), &plain_len, nullptr,
                                                 ciphertext.data(), ciphertext.size(), aad.data(),
                                                 aad.size(), nonce.data(), key.data()) != 0) {
    return qm_base::make_unexpected(VaultCryptoError::decryption_failed(std::string(kAeadFailure)));
  }
  return plaintext;
}

qm_base::Result<qm_base::SecretBytes, VaultCryptoError>
ChaChaVaultCryptoBackend::derive_key_argon2id(ByteView password, ByteView salt) const {
  qm_base::SecretBytes key(kArgon2OutputLen);
  const int rc =
      argon2id_hash_raw(kArgon2Passes, kArgon2MemoryKib, kArgon2Lanes, password.data(),
                        password.size(), salt.data(), salt.size(), key.data(), key.size());
  if (rc != ARGON2_OK) {
    return qm_base::make_unexpected(VaultCryptoError::kdf_failed(argon2_fault(rc)));
  }
  return key;
}

}  // namespace qm_vault_core
