// The production crypto backend: the component's XChaCha20-Poly1305 and
// Argon2id at the fixed production cost.
#include "qm_crypto/chacha_crypto_adapter.h"

#include "backend_primitives.h"
#include "internal.h"

namespace qm_crypto {

SecretBytes ChaChaCryptoAdapter::generate_vmk() const {
  SecretBytes vmk(kKeySize);
  detail::os_random(vmk.span());
  return vmk;
}

Bytes ChaChaCryptoAdapter::generate_random(std::size_t n) const {
  Bytes out(n);
  detail::os_random(out);
  return out;
}

VaultCryptoResult<Bytes> ChaChaCryptoAdapter::encrypt_aead(ByteView plaintext, ByteView key,
                                                           ByteView nonce,
                                                           ByteView associated_data) const {
  return detail::xchacha20poly1305_seal(plaintext, key, nonce, associated_data);
}

VaultCryptoResult<SecretBytes> ChaChaCryptoAdapter::decrypt_aead(ByteView ciphertext, ByteView key,
                                                                 ByteView nonce,
                                                                 ByteView associated_data) const {
  return detail::xchacha20poly1305_open(ciphertext, key, nonce, associated_data);
}

VaultCryptoResult<SecretBytes> ChaChaCryptoAdapter::derive_key_argon2id(ByteView password,
                                                                        ByteView salt) const {
  return detail::argon2id(password, salt, detail::kProductionArgon2Cost);
}

}  // namespace qm_crypto
