// The test crypto backend: the component's XChaCha20-Poly1305 and Argon2id at
// a cost the test chooses.
#include "qm_crypto/testing_backend.h"

#include "backend_primitives.h"
#include "internal.h"

namespace qm_crypto::testing {

SecretBytes TestCryptoBackend::generate_vmk() const {
  SecretBytes vmk(kKeySize);
  detail::os_random(*env_, vmk.span());
  return vmk;
}

Bytes TestCryptoBackend::generate_random(std::size_t n) const {
  Bytes out(n);
  detail::os_random(*env_, out);
  return out;
}

VaultCryptoResult<Bytes> TestCryptoBackend::encrypt_aead(ByteView plaintext, ByteView key,
                                                         ByteView nonce,
                                                         ByteView associated_data) const {
  return detail::xchacha20poly1305_seal(plaintext, key, nonce, associated_data);
}

VaultCryptoResult<SecretBytes> TestCryptoBackend::decrypt_aead(ByteView ciphertext, ByteView key,
                                                               ByteView nonce,
                                                               ByteView associated_data) const {
  return detail::xchacha20poly1305_open(ciphertext, key, nonce, associated_data);
}

VaultCryptoResult<SecretBytes> TestCryptoBackend::derive_key_argon2id(ByteView password,
                                                                      ByteView salt) const {
  return detail::argon2id(
      password, salt,
      detail::Argon2Cost{params_.memory_kib, params_.passes, params_.lanes, params_.output_len});
}

}  // namespace qm_crypto::testing
