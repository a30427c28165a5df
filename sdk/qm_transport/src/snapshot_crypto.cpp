#include "qm_transport/snapshot_crypto.h"

#include <qm_base/aead.h>
#include <qm_base/random.h>

namespace qm_transport {
namespace {

using K = SnapshotCryptoErrorKind;

qm_base::Result<void, SnapshotCryptoError> check_lengths(ByteView key, ByteView nonce) {
  if (key.size() != qm_base::kAeadKeyLen)
    return qm_base::make_unexpected(SnapshotCryptoError(K::BadKeyLength));
  if (nonce.size() != qm_base::kAeadNonceLen) {
    return qm_base::make_unexpected(SnapshotCryptoError(K::BadNonceLength));
  }
  return {};
}

}  // namespace

qm_base::Result<Bytes, SnapshotCryptoError> XChaChaSnapshotCrypto::generate_random(
    std::size_t count) const {
  return qm_base::random_vector(count).map_error([](const qm_base::RandomError& e) {
    return SnapshotCryptoError(K::RandomFailed, e.message());
  });
}

qm_base::Result<Bytes, SnapshotCryptoError> XChaChaSnapshotCrypto::encrypt_aead(
    ByteView plaintext, ByteView key, ByteView nonce, ByteView aad) const {
  QM_TRY(check_lengths(key, nonce));
  return qm_base::xchacha20poly1305_seal(plaintext, key, nonce, aad)
      .map_error([](const qm_base::AeadError&) { return SnapshotCryptoError(K::EncryptFailed); });
}

qm_base::Result<qm_base::SecretBytes, SnapshotCryptoError> XChaChaSnapshotCrypto::decrypt_aead(
    ByteView sealed, ByteView key, ByteView nonce, ByteView aad) const {
  QM_TRY(check_lengths(key, nonce));
  return qm_base::xchacha20poly1305_open(sealed, key, nonce, aad)
      .map_error([](const qm_base::AeadError&) { return SnapshotCryptoError(K::DecryptFailed); });
}

}  // namespace qm_transport
