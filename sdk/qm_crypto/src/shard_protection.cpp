// Shard-2 (iCloud) blobs and the phrase wrap of shard 3.
#include "qm_crypto/shard_protection.h"

#include <limits>

#include "internal.h"
#include "qm_crypto/labels.h"
#include "qm_crypto/mnemonic.h"

namespace qm_crypto {
namespace {

using Kind = VaultCryptoError::Kind;

constexpr std::size_t kShardSize = 32;
// Version byte, nonce and tag: the smallest blob that can hold a ciphertext.
constexpr std::size_t kShard2MinBlob = 1 + kNonceSize + kTagSize;

VaultCryptoError invalid(std::string detail) {
  return VaultCryptoError{Kind::InvalidInput, std::move(detail)};
}

void append_length_prefixed(SecretBytes& out, std::size_t& offset, ByteView field) {
  detail::put_be32(out.data() + offset, static_cast<std::uint32_t>(field.size()));
  offset += 4;
  std::copy(field.begin(), field.end(), out.data() + offset);
  offset += field.size();
}

Bytes concat(std::string_view prefix, std::string_view suffix) {
  Bytes out(prefix.begin(), prefix.end());
  out.insert(out.end(), suffix.begin(), suffix.end());
  return out;
}

// The wrapping key of a phrase-sealed shard 3. The phrase bytes are used as
// given; the phrase must still be a valid Memory12 phrase.
VaultCryptoResult<SecretBytes> shard3_wrapping_key(const VaultCryptoBackend& backend,
                                                   std::string_view phrase,
                                                   std::string_view individual_did) {
  if (!check_memory12_phrase(phrase)) {
    return qm_base::make_unexpected(invalid("recovery phrase is not 12 valid words"));
  }
  const Bytes salt = concat(labels::kShard3Argon2SaltPrefix, individual_did);
  QM_TRY_ASSIGN(auto stretched, backend.derive_key_argon2id(as_bytes(phrase), salt));
  return hkdf_sha256_32(stretched.span(), as_bytes(labels::kShard3WrapSalt),
                        as_bytes(labels::kShard3WrapInfo));
}

}  // namespace

VaultCryptoResult<Bytes> shard2_aad_v3(std::string_view individual_did) {
  if (individual_did.empty())
    return qm_base::make_unexpected(invalid("shard2 individual_did is empty"));
  Bytes aad = concat(labels::kShard2AadPrefix, individual_did);
  aad.push_back(kShard2Version);
  return aad;
}

VaultCryptoResult<SecretBytes> derive_shard2_key_v3(ByteView passkey_credential_pubkey,
                                                    ByteView binding_value,
                                                    ByteView server_secret) {
  if (passkey_credential_pubkey.empty()) {
    return qm_base::make_unexpected(invalid("shard2 passkey_credential_pubkey is empty"));
  }
  if (binding_value.size() != 32)
    return qm_base::make_unexpected(invalid("shard2 binding_value must be 32 bytes"));
  if (server_secret.size() != 32)
    return qm_base::make_unexpected(invalid("shard2 server_secret must be 32 bytes"));
  if (passkey_credential_pubkey.size() > std::numeric_limits<std::uint32_t>::max()) {
    return qm_base::make_unexpected(invalid("shard2 ikm input too long"));
  }
  SecretBytes ikm(passkey_credential_pubkey.size() + 76);
  std::size_t offset = 0;
  append_length_prefixed(ikm, offset, passkey_credential_pubkey);
  append_length_prefixed(ikm, offset, binding_value);
  append_length_prefixed(ikm, offset, server_secret);
  return hkdf_sha256_32(ikm.span(), as_bytes(labels::kShard2KeySalt),
                        as_bytes(labels::kShard2KeyInfo));
}

VaultCryptoResult<Bytes> encrypt_shard2_v3(const VaultCryptoBackend& backend, ByteView shard,
                                           ByteView passkey_credential_pubkey,
                                           ByteView binding_value, ByteView server_secret,
                                           std::string_view individual_did) {
  if (shard.size() != kShardSize)
    return qm_base::make_unexpected(invalid("shard2 plaintext must be 32 bytes"));
  QM_TRY_ASSIGN(auto key,
                derive_shard2_key_v3(passkey_credential_pubkey, binding_value, server_secret));
  QM_TRY_ASSIGN(auto aad, shard2_aad_v3(individual_did));
  const Bytes nonce = backend.generate_random(kNonceSize);
  if (nonce.size() != kNonceSize) {
    return qm_base::make_unexpected(
        VaultCryptoError{Kind::EncryptionFailed, "shard2 nonce has wrong length"});
  }
  QM_TRY_ASSIGN(auto ciphertext, backend.encrypt_aead(shard, key.span(), nonce, aad));
  Bytes blob;
  blob.reserve(1 + nonce.size() + ciphertext.size());
  blob.push_back(kShard2Version);
  blob.insert(blob.end(), nonce.begin(), nonce.end());
  blob.insert(blob.end(), ciphertext.begin(), ciphertext.end());
  return blob;
}

VaultCryptoResult<Shard2BlobParts> parse_shard2_v3_blob(ByteView blob) {
  if (blob.size() < kShard2MinBlob)
    return qm_base::make_unexpected(invalid("encrypted shard too short"));
  if (blob[0] != kShard2Version)
    return qm_base::make_unexpected(invalid("unsupported shard2 version"));
  return Shard2BlobParts{blob.subspan(1, kNonceSize), blob.subspan(1 + kNonceSize)};
}

VaultCryptoResult<SecretBytes> decrypt_shard2_v3(const VaultCryptoBackend& backend, ByteView blob,
                                                 ByteView passkey_credential_pubkey,
                                                 ByteView binding_value, ByteView server_secret,
                                                 std::string_view individual_did) {
  QM_TRY_ASSIGN(auto parts, parse_shard2_v3_blob(blob));
  QM_TRY_ASSIGN(auto key,
                derive_shard2_key_v3(passkey_credential_pubkey, binding_value, server_secret));
  QM_TRY_ASSIGN(auto aad, shard2_aad_v3(individual_did));
  return backend.decrypt_aead(parts.ciphertext, key.span(), parts.nonce, aad);
}

VaultCryptoResult<Bytes> wrap_shard3_with_mnemonic(const VaultCryptoBackend& backend,
                                                   ByteView shard, std::string_view phrase,
                                                   std::string_view individual_did) {
  QM_TRY_ASSIGN(auto key, shard3_wrapping_key(backend, phrase, individual_did));
  Bytes nonce = backend.generate_random(kNonceSize);
  const Bytes aad = concat(labels::kShard3AadPrefix, individual_did);
  QM_TRY_ASSIGN(auto ciphertext, backend.encrypt_aead(shard, key.span(), nonce, aad));
  nonce.insert(nonce.end(), ciphertext.begin(), ciphertext.end());
  return nonce;
}

VaultCryptoResult<SecretBytes> unwrap_shard3_from_mnemonic(const VaultCryptoBackend& backend,
                                                           ByteView wrapped,
                                                           std::string_view phrase,
                                                           std::string_view individual_did) {
  if (wrapped.size() <= kNonceSize)
    return qm_base::make_unexpected(invalid("wrapped shard3 too short"));
  QM_TRY_ASSIGN(auto key, shard3_wrapping_key(backend, phrase, individual_did));
  const Bytes aad = concat(labels::kShard3AadPrefix, individual_did);
  return backend.decrypt_aead(wrapped.subspan(kNonceSize), key.span(), wrapped.first(kNonceSize),
                              aad);
}

DidResult<SecretBytes> derive_shard3_from_mnemonic(const VaultCryptoBackend& backend,
                                                   std::string_view phrase,
                                                   std::string_view individual_did) {
  QM_TRY_ASSIGN(auto seed, derive_mnemonic_seed(backend, phrase));
  return derive_shard3_from_seed(seed.span(), individual_did);
}

SecretBytes derive_shard3_from_seed(ByteView seed, std::string_view individual_did) {
  const Bytes salt = concat(labels::kRecoverySaltPrefix, individual_did);
  return hkdf_sha256_32(seed, salt, as_bytes(labels::kShard3Info));
}

}  // namespace qm_crypto
