// Break-zeruz: sealing the emergency subset to a responder's X25519 key.
#include "qm_crypto/break_zeruz.h"

#include <algorithm>

#include "x25519.h"

namespace qm_crypto {
namespace {

using Kind = BreakZeruzError::Kind;
using qm_base::make_unexpected;

BreakZeruzError error(Kind kind) { return BreakZeruzError(kind); }

}  // namespace

namespace break_zeruz {

qm_base::Result<Bytes, BreakZeruzError> seal_emergency_subset(const VaultCryptoBackend& backend,
                                                              ByteView plaintext,
                                                              ByteView recipient_public_key,
                                                              const qm_base::Env& env) {
  if (recipient_public_key.size() != detail::kX25519KeySize)
    return make_unexpected(error(Kind::RecipientKeyLength));

  const detail::X25519Secret ephemeral = detail::x25519_generate_secret(env);
  const detail::X25519Public ephemeral_public = detail::x25519_public_key(ephemeral);
  qm_base::SecretArray<32> shared;
  if (!detail::x25519_shared_secret(ephemeral.span(), recipient_public_key, shared.span())) {
    return make_unexpected(error(Kind::RecipientKeyWeak));
  }
  std::array<std::uint8_t, 64> salt{};
  std::copy(ephemeral_public.begin(), ephemeral_public.end(), salt.begin());
  std::copy(recipient_public_key.begin(), recipient_public_key.end(), salt.begin() + 32);
  const SecretBytes key = hkdf_sha256_32(shared.span(), salt, as_bytes(kSealInfo));

  const Bytes nonce = backend.generate_random(kNonceSize);
  if (nonce.size() != kNonceSize) {
    return make_unexpected(BreakZeruzError::from_crypto(
        VaultCryptoError(VaultCryptoError::Kind::InvalidInput, "nonce must be 24 bytes")));
  }
  QM_TRY_ASSIGN(auto sealed,
                backend.encrypt_aead(plaintext, key.span(), nonce, as_bytes(kAssociatedData)),
                BreakZeruzError::from_crypto);

  Bytes blob;
  blob.reserve(kBlobOverhead + plaintext.size());
  blob.insert(blob.end(), ephemeral_public.begin(), ephemeral_public.end());
  blob.insert(blob.end(), nonce.begin(), nonce.end());
  blob.insert(blob.end(), sealed.begin(), sealed.end());
  return blob;
}

}  // namespace break_zeruz
}  // namespace qm_crypto
