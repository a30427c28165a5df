// The test crypto backend: libsodium's XChaCha20-Poly1305 and libargon2's
// Argon2id at a cost the test chooses.
#include "qm_crypto/testing_backend.h"

#include <argon2.h>
#include <sodium.h>

#include "internal.h"

namespace qm_crypto::testing {

SecretBytes TestCryptoBackend::generate_vmk() const {
  SecretBytes vmk(kKeySize);
  detail::os_random(vmk.span());
  return vmk;
}

Bytes TestCryptoBackend::generate_random(std::size_t n) const {
  Bytes out(n);
  detail::os_random(out);
  return out;
}

VaultCryptoResult<Bytes> TestCryptoBackend::encrypt_aead(ByteView plaintext, ByteView key, ByteView nonce,
                                                        ByteView associated_data) const {
  using Kind = VaultCryptoError::Kind;
  if (key.size() != crypto_aead_xchacha20poly1305_ietf_KEYBYTES) {
    return qm_base::make_unexpected(VaultCryptoError{Kind::EncryptionFailed, "Invalid Length"});
  }
  if (nonce.size() != crypto_aead_xchacha20poly1305_ietf_NPUBBYTES) {
    return qm_base::make_unexpected(VaultCryptoError{Kind::EncryptionFailed, "nonce must be 24 bytes"});
  }
  detail::ensure_sodium();
  Bytes out(plaintext.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(out.data(), &written, plaintext.data(), plaintext.size(),
                                                 associated_data.data(), associated_data.size(), nullptr,
                                                 nonce.data(), key.data()) != 0) {
    return qm_base::make_unexpected(VaultCryptoError{Kind::EncryptionFailed, "seal failed"});
  }
  out.resize(static_cast<std::size_t>(written));
  return out;
}

VaultCryptoResult<SecretBytes> TestCryptoBackend::decrypt_aead(ByteView ciphertext, ByteView key,
                                                              ByteView nonce,
                                                              ByteView associated_data) const {
  using Kind = VaultCryptoError::Kind;
  if (key.size() != crypto_aead_xchacha20poly1305_ietf_KEYBYTES ||
      nonce.size() != crypto_aead_xchacha20poly1305_ietf_NPUBBYTES ||
      ciphertext.size() < crypto_aead_xchacha20poly1305_ietf_ABYTES) {
    return qm_base::make_unexpected(VaultCryptoError{Kind::DecryptionFailed, "aead::Error"});
  }
  detail::ensure_sodium();
  SecretBytes out(ciphertext.size() - crypto_aead_xchacha20poly1305_ietf_ABYTES);
  unsigned long long written = 0;
  static std::uint8_t kEmpty = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(out.empty() ? &kEmpty : out.data(), &written, nullptr,
                                                 ciphertext.data(), ciphertext.size(), associated_data.data(),
                                                 associated_data.size(), nonce.data(), key.data()) != 0) {
    return qm_base::make_unexpected(VaultCryptoError{Kind::DecryptionFailed, "aead::Error"});
  }
  return out;
}

VaultCryptoResult<SecretBytes> TestCryptoBackend::derive_key_argon2id(ByteView password, ByteView salt) const {
  SecretBytes out(params_.output_len);
  static const std::uint8_t kEmpty = 0;
  const int rc = argon2id_hash_raw(params_.passes, params_.memory_kib, params_.lanes,
                                   password.empty() ? &kEmpty : password.data(), password.size(),
                                   salt.empty() ? &kEmpty : salt.data(), salt.size(), out.data(), out.size());
  if (rc != ARGON2_OK) {
    return qm_base::make_unexpected(
        VaultCryptoError{VaultCryptoError::Kind::KdfFailed, argon2_error_message(rc)});
  }
  return out;
}

}  // namespace qm_crypto::testing
