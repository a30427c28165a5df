// XChaCha20-Poly1305 and Argon2id for the component's crypto backends.
#include "backend_primitives.h"

#include <argon2.h>
#include <sodium.h>

#include "internal.h"

namespace qm_crypto::detail {

using Kind = VaultCryptoError::Kind;

VaultCryptoResult<Bytes> xchacha20poly1305_seal(ByteView plaintext, ByteView key, ByteView nonce,
                                                ByteView associated_data) {
  if (key.size() != crypto_aead_xchacha20poly1305_ietf_KEYBYTES) {
    return qm_base::make_unexpected(VaultCryptoError{Kind::EncryptionFailed, "Invalid Length"});
  }
  if (nonce.size() != crypto_aead_xchacha20poly1305_ietf_NPUBBYTES) {
    return qm_base::make_unexpected(
        VaultCryptoError{Kind::EncryptionFailed, "nonce must be 24 bytes"});
  }
  ensure_sodium();
  Bytes out(plaintext.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(
          out.data(), &written, plaintext.data(), plaintext.size(), associated_data.data(),
          associated_data.size(), nullptr, nonce.data(), key.data()) != 0) {
    return qm_base::make_unexpected(VaultCryptoError{Kind::EncryptionFailed, "seal failed"});
  }
  out.resize(static_cast<std::size_t>(written));
  return out;
}

VaultCryptoResult<SecretBytes> xchacha20poly1305_open(ByteView ciphertext, ByteView key,
                                                      ByteView nonce, ByteView associated_data) {
  if (key.size() != crypto_aead_xchacha20poly1305_ietf_KEYBYTES ||
      nonce.size() != crypto_aead_xchacha20poly1305_ietf_NPUBBYTES ||
      ciphertext.size() < crypto_aead_xchacha20poly1305_ietf_ABYTES) {
    return qm_base::make_unexpected(VaultCryptoError{Kind::DecryptionFailed, "aead::Error"});
  }
  ensure_sodium();
  SecretBytes out(ciphertext.size() - crypto_aead_xchacha20poly1305_ietf_ABYTES);
  unsigned long long written = 0;
  std::uint8_t empty_plaintext = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          out.empty() ? &empty_plaintext : out.data(), &written, nullptr, ciphertext.data(),
          ciphertext.size(), associated_data.data(), associated_data.size(), nonce.data(),
          key.data()) != 0) {
    return qm_base::make_unexpected(VaultCryptoError{Kind::DecryptionFailed, "aead::Error"});
  }
  return out;
}

VaultCryptoResult<SecretBytes> argon2id(ByteView password, ByteView salt, const Argon2Cost& cost) {
  SecretBytes out(cost.output_len);
  static const std::uint8_t kEmpty = 0;
  const int rc = argon2id_hash_raw(
      cost.passes, cost.memory_kib, cost.lanes, password.empty() ? &kEmpty : password.data(),
      password.size(), salt.empty() ? &kEmpty : salt.data(), salt.size(), out.data(), out.size());
  if (rc != ARGON2_OK) {
    return qm_base::make_unexpected(VaultCryptoError{Kind::KdfFailed, argon2_error_message(rc)});
  }
  return out;
}

}  // namespace qm_crypto::detail
