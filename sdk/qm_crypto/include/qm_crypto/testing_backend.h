// A crypto backend for tests of the cryptography core and of the components
// built on it: real XChaCha20-Poly1305 (libsodium) and real Argon2id
// (libargon2), with the Argon2id cost chosen by the test.
//
// The default cost is deliberately tiny so that suites stay fast; keys derived
// with it are NOT the keys of the stored formats, which need the production
// parameters (65,536 KiB, 3 passes, 1 lane). Pass Argon2Params::production()
// to reproduce those (vector tests only: each call then needs 64 MiB).
// Never hand this backend to production code: the core interface supplies
// the production one.
// Stateless and thread-safe.
#pragma once

#include <qm_base/env.h>

#include <cstdint>

#include "qm_crypto/vault_crypto.h"

namespace qm_crypto::testing {

struct Argon2Params {
  std::uint32_t memory_kib = 64;  // memory cost in KiB (at least 8 per lane)
  std::uint32_t passes = 1;       // time cost
  std::uint32_t lanes = 1;        // parallelism
  std::uint32_t output_len = 32;  // bytes of output

  static constexpr Argon2Params production() { return Argon2Params{65536, 3, 1, 32}; }
};

class TestCryptoBackend final : public VaultCryptoBackend {
 public:
  // Random bytes come from `env`, which must outlive the backend.
  explicit TestCryptoBackend(Argon2Params params = Argon2Params{},
                             const qm_base::Env& env = qm_base::Env::system())
      : params_(params), env_(&env) {}

  SecretBytes generate_vmk() const override;
  Bytes generate_random(std::size_t n) const override;
  // Key other than 32 bytes: EncryptionFailed "Invalid Length"; a nonce other
  // than 24 bytes: InvalidInput "nonce must be 24 bytes".
  VaultCryptoResult<Bytes> encrypt_aead(ByteView plaintext, ByteView key, ByteView nonce,
                                        ByteView associated_data) const override;
  // A nonce other than 24 bytes: InvalidInput "nonce must be 24 bytes"; any
  // other failure, a wrong key size included: DecryptionFailed.
  VaultCryptoResult<SecretBytes> decrypt_aead(ByteView ciphertext, ByteView key, ByteView nonce,
                                              ByteView associated_data) const override;
  // Refused inputs: KdfFailed with libargon2's message.
  VaultCryptoResult<SecretBytes> derive_key_argon2id(ByteView password,
                                                     ByteView salt) const override;

 private:
  Argon2Params params_;
  const qm_base::Env* env_;
};

}  // namespace qm_crypto::testing
