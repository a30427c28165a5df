// XChaCha20-Poly1305 and Argon2id for the component's crypto backends: the
// implementations in qm_base, with their errors put into this component's
// cases and details.
#include "backend_primitives.h"

#include <qm_base/aead.h>

namespace qm_crypto::detail {

using Kind = VaultCryptoError::Kind;

namespace {

constexpr std::string_view kNonceLength = "nonce must be 24 bytes";

}  // namespace

VaultCryptoResult<Bytes> xchacha20poly1305_seal(ByteView plaintext, ByteView key, ByteView nonce,
                                                ByteView associated_data) {
  return qm_base::xchacha20poly1305_seal(plaintext, key, nonce, associated_data)
      .map_error([](const qm_base::AeadError& e) {
        switch (e.kind) {
          case qm_base::AeadErrorKind::InvalidKey:
            return VaultCryptoError{Kind::EncryptionFailed, "Invalid Length"};
          case qm_base::AeadErrorKind::InvalidNonce:
            return VaultCryptoError{Kind::InvalidInput, std::string(kNonceLength)};
          case qm_base::AeadErrorKind::TooLong:
          case qm_base::AeadErrorKind::Failed:
            break;
        }
        return VaultCryptoError{Kind::EncryptionFailed, "seal failed"};
      });
}

VaultCryptoResult<SecretBytes> xchacha20poly1305_open(ByteView ciphertext, ByteView key,
                                                      ByteView nonce, ByteView associated_data) {
  return qm_base::xchacha20poly1305_open(ciphertext, key, nonce, associated_data)
      .map_error([](const qm_base::AeadError& e) {
        if (e.kind == qm_base::AeadErrorKind::InvalidNonce) {
          return VaultCryptoError{Kind::InvalidInput, std::string(kNonceLength)};
        }
        return VaultCryptoError{Kind::DecryptionFailed, "aead::Error"};
      });
}

VaultCryptoResult<SecretBytes> argon2id(ByteView password, ByteView salt, const Argon2Cost& cost) {
  return qm_base::argon2id(password, salt, cost).map_error([](const qm_base::Argon2Error& e) {
    // libargon2's own description, as this component has always carried it.
    return VaultCryptoError{Kind::KdfFailed, e.detail};
  });
}

}  // namespace qm_crypto::detail
