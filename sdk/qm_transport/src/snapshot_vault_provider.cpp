// Sealing, opening and fingerprinting whole-vault snapshot blobs.
#include "qm_transport/snapshot_vault_provider.h"

#include <qm_base/digest.h>
#include <qm_crypto/vault_crypto.h>

#include <cstring>

#include "qm_transport/snapshot_export.h"
#include "qm_transport/vault_identity.h"

namespace qm_transport {
namespace {

constexpr std::uint8_t kMagic[4] = {'Z', 'P', 'V', 'S'};
constexpr std::uint8_t kFormat = 1;
constexpr std::uint8_t kScheme = 1;
constexpr std::size_t kNonceLen = 24;

}  // namespace

SyncResult<qm_base::SecretBytes> derive_snapshot_dek(std::span<const std::uint8_t> vmk) {
  if (vmk.size() != 32) {
    return qm_base::make_unexpected(SyncError::vault_key_invalid_length(vmk.size()));
  }
  static constexpr std::uint8_t kLabel[] = {'s', 'n', 'a', 'p', 's', 'h', 'o', 't'};
  return qm_crypto::derive_subkey(vmk, kLabel);
}

std::array<std::uint8_t, 14> v1_aad(std::uint64_t vault_version) {
  std::array<std::uint8_t, 14> aad{kMagic[0], kMagic[1], kMagic[2], kMagic[3], kFormat, kScheme};
  for (int i = 0; i < 8; ++i) {
    aad[6 + i] = static_cast<std::uint8_t>(vault_version >> (56 - 8 * i));
  }
  return aad;
}

std::string sha2_hex(std::span<const std::uint8_t> bytes) { return qm_base::sha256_hex(bytes); }

SnapshotVaultProvider::SnapshotVaultProvider(std::string vault_path,
                                             std::optional<qm_base::SecretBytes> snapshot_key,
                                             std::shared_ptr<const SnapshotCrypto> cipher,
                                             std::shared_ptr<const MergeCodec> codec,
                                             std::string device_label,
                                             std::shared_ptr<const VaultMerger> merger)
    : vault_path_(std::move(vault_path)),
      snapshot_key_(std::move(snapshot_key)),
      cipher_(cipher ? std::move(cipher) : std::make_shared<XChaChaSnapshotCrypto>()),
      codec_(std::move(codec)),
      device_label_(std::move(device_label)),
      merger_(merger ? std::move(merger) : std::make_shared<RefusingVaultMerger>()) {}

std::span<const std::uint8_t> SnapshotVaultProvider::key() const {
  if (!snapshot_key_) return {};
  return snapshot_key_->span();
}

SyncResult<SealedSnapshot> SnapshotVaultProvider::seal_snapshot(std::uint64_t vault_version) const {
  // The export is a wiping buffer: it is overwritten on every path out.
  QM_TRY_ASSIGN(qm_base::SecretBytes plain, export_vault_file_stamped(vault_path_, vault_version));
  QM_TRY_ASSIGN(Bytes nonce, cipher_->generate_random(kNonceLen), [](const SnapshotCryptoError& e) {
    return SyncError::snapshot_error("encrypt: " + e.message());
  });
  const auto aad = v1_aad(vault_version);
  QM_TRY_ASSIGN(Bytes sealed, cipher_->encrypt_aead(plain.span(), key(), nonce, aad),
                [](const SnapshotCryptoError& e) {
                  return SyncError::snapshot_error("encrypt: " + e.message());
                });
  // The blob is allocated at its final size and filled in place.
  SealedSnapshot out;
  out.blob.resize(kSnapshotHeaderLen + sealed.size());
  std::uint8_t* at = out.blob.data();
  std::memcpy(at, kMagic, sizeof kMagic);
  at[4] = kFormat;
  at[5] = kScheme;
  std::memcpy(at + 6, nonce.data(), kNonceLen);
  std::memcpy(at + kSnapshotHeaderLen, sealed.data(), sealed.size());
  out.blob_hash = sha2_hex(out.blob);
  return out;
}

SyncResult<qm_base::SecretBytes> SnapshotVaultProvider::open_snapshot(
    std::span<const std::uint8_t> blob, std::uint64_t vault_version) const {
  if (blob.size() < kSnapshotHeaderLen) {
    return qm_base::make_unexpected(SyncError::snapshot_error("snapshot too short"));
  }
  if (std::memcmp(blob.data(), kMagic, sizeof kMagic) != 0) {
    return qm_base::make_unexpected(SyncError::snapshot_error("not a vault snapshot"));
  }
  if (blob[4] != kFormat) {
    return qm_base::make_unexpected(SyncError::snapshot_error("unknown snapshot format"));
  }
  if (blob[5] != kScheme) {
    return qm_base::make_unexpected(
        SyncError::snapshot_error("unknown snapshot key-derivation scheme"));
  }
  // A ciphertext shorter than its tag cannot authenticate; it is refused
  // before the cipher does any length arithmetic on it.
  if (blob.size() - kSnapshotHeaderLen < kSnapshotTagLen) {
    return qm_base::make_unexpected(SyncError(SyncErrorKind::SnapshotKeyMismatch));
  }
  const auto aad = v1_aad(vault_version);
  auto plain = cipher_->decrypt_aead(blob.subspan(kSnapshotHeaderLen), key(),
                                     blob.subspan(6, kNonceLen), aad);
  if (!plain) return qm_base::make_unexpected(SyncError(SyncErrorKind::SnapshotKeyMismatch));
  return std::move(*plain);
}

SyncResult<std::string> SnapshotVaultProvider::fingerprint_snapshot(
    std::span<const std::uint8_t> blob, std::uint64_t vault_version) const {
  QM_TRY_ASSIGN(qm_base::SecretBytes plain, open_snapshot(blob, vault_version));
  return snapshot_bytes_fingerprint(vault_path_, plain.span());
}

}  // namespace qm_transport
