// The runtime's snapshot provider: seals the vault into a whole-vault
// snapshot blob for upload, opens a downloaded blob, fingerprints a blob's
// content and merges a newer cloud snapshot into the vault file.
//
// Blob, format 1: "ZPVS", the format byte 1, the key-derivation byte 1, a
// 24-byte random nonce, then the XChaCha20-Poly1305 ciphertext of the
// export with its 16-byte tag. The associated data is "ZPVS", 1, 1 and the
// vault version (8 bytes, big-endian): the version is not stored in the blob,
// and opening under any other version fails. The key is derived from the VMK
// with the label "snapshot". Plaintext exports live in wiping buffers.
//
// Thread safety: const operations on a provider may run from any thread; each
// has its own staging files and connections.
#pragma once

#include <qm_base/secret.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qm_transport/snapshot_crypto.h"
#include "qm_transport/snapshot_merge.h"
#include "qm_transport/sync_error.h"

namespace qm_transport {

inline constexpr std::size_t kSnapshotHeaderLen = 30;
inline constexpr std::size_t kSnapshotTagLen = 16;

// The snapshot key of a 32-byte VMK, or vault_key_invalid with the length.
SyncResult<qm_base::SecretBytes> derive_snapshot_dek(std::span<const std::uint8_t> vmk);

// The 14 bytes of associated data for `vault_version`.
std::array<std::uint8_t, 14> v1_aad(std::uint64_t vault_version);

// SHA-256 of `bytes` as 64 lower-case hexadecimal digits.
std::string sha2_hex(std::span<const std::uint8_t> bytes);

struct SealedSnapshot {
  std::vector<std::uint8_t> blob;
  std::string blob_hash;
};

class SnapshotVaultProvider {
 public:
  // `snapshot_key` is none when the runtime could not derive one: seals then
  // fail and opens answer snapshot_key_mismatch. Without `merger` merges are
  // refused by the stand-in.
  SnapshotVaultProvider(std::string vault_path, std::optional<qm_base::SecretBytes> snapshot_key,
                        std::shared_ptr<const SnapshotCrypto> cipher,
                        std::shared_ptr<const MergeCodec> codec = nullptr,
                        std::string device_label = {},
                        std::shared_ptr<const VaultMerger> merger = nullptr);

  const std::string& vault_path() const { return vault_path_; }

  // The blob of the vault exported with the high-water mark `vault_version`,
  // and its hash. Errors: the export's, or snapshot_error "encrypt: " + text.
  SyncResult<SealedSnapshot> seal_snapshot(std::uint64_t vault_version) const;

  // The plaintext of `blob` sealed at `vault_version`. snapshot_error "snapshot
  // too short", "not a vault snapshot", "unknown snapshot format", "unknown
  // snapshot key-derivation scheme" (tested in that order), else
  // snapshot_key_mismatch for anything that does not authenticate.
  SyncResult<qm_base::SecretBytes> open_snapshot(std::span<const std::uint8_t> blob,
                                                 std::uint64_t vault_version) const;

  // The content fingerprint of the blob's snapshot.
  SyncResult<std::string> fingerprint_snapshot(std::span<const std::uint8_t> blob,
                                               std::uint64_t vault_version) const;

  struct VersionedBlob {
    std::span<const std::uint8_t> blob;
    std::uint64_t vault_version = 0;
  };
  // Merges the cloud snapshot into the vault (merge_into_vault_file). Returns
  // false when the merged result was written, true when the vault changed
  // meanwhile and nothing was written. diverged without a merge codec; the
  // cloud blob's open error; a base that does not open is ignored.
  SyncResult<bool> merge_snapshot(std::span<const std::uint8_t> cloud_blob,
                                  std::uint64_t cloud_version,
                                  std::optional<VersionedBlob> committed_base,
                                  std::optional<VersionedBlob> pending_base) const;

 private:
  std::span<const std::uint8_t> key() const;

  std::string vault_path_;
  std::optional<qm_base::SecretBytes> snapshot_key_;
  std::shared_ptr<const SnapshotCrypto> cipher_;
  std::shared_ptr<const MergeCodec> codec_;
  std::string device_label_;
  std::shared_ptr<const VaultMerger> merger_;
};

}  // namespace qm_transport
