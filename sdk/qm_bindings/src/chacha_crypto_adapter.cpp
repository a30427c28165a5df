// Forwards the cryptography core's backend operations to the vault store's
// production backend and carries each error case across unchanged.
#include "qm_bindings/chacha_crypto_adapter.h"

#include <utility>

#include "qm_vault_core/crypto_backend.h"

namespace qm_bindings {

namespace {

using qm_crypto::VaultCryptoError;

const qm_vault_core::ChaChaVaultCryptoBackend& vault_backend() {
  static const qm_vault_core::ChaChaVaultCryptoBackend backend;
  return backend;
}

VaultCryptoError convert(qm_vault_core::VaultCryptoError error) {
  using From = qm_vault_core::VaultCryptoError::Kind;
  using To = VaultCryptoError::Kind;
  To kind = To::InvalidInput;
  switch (error.kind) {
    case From::EncryptionFailed:
      kind = To::EncryptionFailed;
      break;
    case From::DecryptionFailed:
      kind = To::DecryptionFailed;
      break;
    case From::KdfFailed:
      kind = To::KdfFailed;
      break;
    case From::InvalidInput:
      kind = To::InvalidInput;
      break;
  }
  return VaultCryptoError{kind, std::move(error.detail)};
}

template <class T>
qm_crypto::VaultCryptoResult<T> forward(qm_base::Result<T, qm_vault_core::VaultCryptoError> r) {
  if (!r) return qm_base::make_unexpected(convert(std::move(r.error())));
  return std::move(*r);
}

}  // namespace

qm_crypto::SecretBytes ChaChaCryptoAdapter::generate_vmk() const {
  return vault_backend().generate_vmk();
}

qm_crypto::Bytes ChaChaCryptoAdapter::generate_random(std::size_t n) const {
  return vault_backend().generate_random(n);
}

qm_crypto::VaultCryptoResult<qm_crypto::Bytes> ChaChaCryptoAdapter::encrypt_aead(
    qm_crypto::ByteView plaintext, qm_crypto::ByteView key, qm_crypto::ByteView nonce,
    qm_crypto::ByteView associated_data) const {
  return forward(vault_backend().encrypt_aead(plaintext, key, nonce, associated_data));
}

qm_crypto::VaultCryptoResult<qm_crypto::SecretBytes> ChaChaCryptoAdapter::decrypt_aead(
    qm_crypto::ByteView ciphertext, qm_crypto::ByteView key, qm_crypto::ByteView nonce,
    qm_crypto::ByteView associated_data) const {
  return forward(vault_backend().decrypt_aead(ciphertext, key, nonce, associated_data));
}

qm_crypto::VaultCryptoResult<qm_crypto::SecretBytes> ChaChaCryptoAdapter::derive_key_argon2id(
    qm_crypto::ByteView password, qm_crypto::ByteView salt) const {
  return forward(vault_backend().derive_key_argon2id(password, salt));
}

}  // namespace qm_bindings
