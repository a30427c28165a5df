// The records with which whole-vault snapshot sync remembers where this
// device stands against the cloud copy: the per-vault sync state with its
// pending push, pending pull and held merge, the cloud head as the service
// returns it, the outcome of a run, and the check that refuses a cloud head
// that went backwards.
//
// The JSON forms follow from the declarations below: every member written,
// absent optionals as null; readers skip unknown members and refuse repeated
// and missing required ones.
//
// Thread safety: plain values; the runtime guards its copy with its own lock.
#pragma once

#include <qm_base/env.h>
#include <qm_base/error.h>
#include <qm_base/record.h>
#include <qm_base/result.h>
#include <qm_crypto/revocation_list_json.h>
#include <qm_wire_protocol/vault.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qm_transport/sync_error.h"

namespace qm_transport {

// SHA-256 of the bytes as 64 lower-case hexadecimal characters.
std::string sha256_hex(std::span<const std::uint8_t> bytes);
std::string sha256_hex(std::string_view text);

// True for a head that has a manifest but no uploaded snapshot: a hash of 64
// zero digits and a size of 0.
bool is_snapshot_placeholder(std::string_view hash, std::uint64_t size);

struct PendingCommit {
  std::uint64_t vault_version = 0;
  std::string blob_hash;
  std::string manifest_hash;
  std::uint64_t local_version = 0;
  std::optional<std::uint64_t> epoch;
  std::optional<std::uint64_t> rotation_counter;

  friend bool operator==(const PendingCommit&, const PendingCommit&) = default;
};

struct PendingImport {
  std::uint64_t vault_version = 0;
  std::string blob_hash;
  std::string manifest_hash;
  std::optional<std::uint64_t> epoch;
  std::optional<std::uint64_t> rotation_counter;
  std::optional<std::string> snapshot_fingerprint;
  bool manifest_hash_verified = false;

  friend bool operator==(const PendingImport&, const PendingImport&) = default;
};

struct MergeHeld {
  std::string code;
  std::string reason;
  std::string sdk_build;
  std::string head_hash;

  friend bool operator==(const MergeHeld&, const MergeHeld&) = default;
};

struct ManifestHead {
  qm_wire_protocol::CloudVaultManifest manifest;
  std::vector<qm_wire_protocol::CloudWrappedVMK> wraps;
  std::string canonical_payload_hash;

  bool is_placeholder() const;
};

enum class SyncDirection : std::uint8_t { Pull, Push, None };

struct SnapshotSyncResult {
  SyncDirection direction = SyncDirection::None;
  bool rebuild_required = false;
  std::uint64_t bytes_transferred = 0;
};

enum class MonotonicityErrorKind : std::uint8_t {
  VersionRegressed,
  EpochRegressed,
  RotationRegressed,
  BrokenHashChain,
};

}  // namespace qm_transport

template <>
struct qm_base::ErrorCases<qm_transport::MonotonicityErrorKind> {
  using K = qm_transport::MonotonicityErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::VersionRegressed, "version_regressed", "VersionRegressed {}"},
      {K::EpochRegressed, "epoch_regressed", "EpochRegressed {}"},
      {K::RotationRegressed, "rotation_regressed", "RotationRegressed {}"},
      {K::BrokenHashChain, "broken_hash_chain", "BrokenHashChain {}"},
  };
};

namespace qm_transport {

// Why a cloud head was refused as going backwards. `message()` is the debug
// text, for example "VersionRegressed { local: 7, remote: 5 }".
struct MonotonicityError : qm_base::Error<MonotonicityErrorKind> {
  using Error::Error;

  std::uint64_t local = 0;
  std::uint64_t remote = 0;
  std::optional<std::string> expected;
  std::string actual;

  static MonotonicityError regressed(MonotonicityErrorKind kind, std::uint64_t local,
                                     std::uint64_t remote);
  static MonotonicityError broken_hash_chain(std::optional<std::string> expected,
                                             std::string actual);
  // The sync error that ends the run: manifest_rollback with the debug text.
  SyncError to_sync_error() const;
};

struct SnapshotSyncState {
  std::uint64_t local_version = 0;
  std::optional<std::uint64_t> cloud_version;
  std::optional<std::string> cloud_head_hash;
  bool dirty = false;
  std::optional<std::string> last_sync_at;
  bool is_offline = false;
  std::uint32_t consecutive_failures = 0;
  std::optional<std::uint64_t> cloud_epoch;
  std::optional<std::uint64_t> cloud_rotation_counter;
  std::optional<std::string> last_manifest_hash;
  bool last_manifest_hash_verified = false;
  std::optional<std::string> last_error_code;
  std::optional<std::string> synced_fingerprint;
  std::optional<std::string> vault_file_id;
  std::optional<PendingCommit> pending_commit;
  std::optional<PendingImport> pending_import;
  std::optional<MergeHeld> merge_held;
  std::optional<qm_crypto::VerifiedRevocationList> revocation;

  // A new state: all defaults, belonging to the vault file `vault_file_id`.
  static SnapshotSyncState fresh(std::string vault_file_id);

  // Refuses a head whose version, key epoch or rotation counter is below
  // what this state has seen, or whose hash differs at the same version.
  qm_base::Result<void, MonotonicityError> check_monotonicity(const ManifestHead& head) const;
  // Cloud version and head hash taken, clean, stamped with the current time
  // (RFC 3339 with "+00:00"), failure count reset.
  void record_sync_success(std::uint64_t vault_version, std::string_view head_hash,
                           const qm_base::Env& env = qm_base::Env::system());
  // Records a pending push or pull that reached its end, keeping `dirty`.
  void adopt_pending(std::uint64_t vault_version, std::string_view head_hash,
                     std::string_view manifest_hash, bool verified,
                     std::optional<std::uint64_t> epoch,
                     std::optional<std::uint64_t> rotation_counter,
                     const qm_base::Env& env = qm_base::Env::system());
  // Takes the manifest's epoch and counter and the hash of its canonical text.
  void record_manifest_head(const qm_wire_protocol::CloudVaultManifest& manifest);
  // One more failed run. The count stops at its largest value instead of
  // wrapping to 0, which would reset the retry delay.
  void record_sync_failure();
  // 0 without failures, else 5 x 2^min(n, 6) seconds, at most 300.
  std::uint64_t backoff_seconds() const;

  friend bool operator==(const SnapshotSyncState&, const SnapshotSyncState&) = default;
};

}  // namespace qm_transport

template <>
struct qm_base::EnumTexts<qm_transport::SyncDirection> {
  using E = qm_transport::SyncDirection;
  static constexpr std::string_view name = "SyncDirection";
  static constexpr qm_base::EnumText<E> table[] = {
      {"pull", E::Pull}, {"push", E::Push}, {"none", E::None}};
};

template <>
struct qm_base::RecordFields<qm_transport::PendingCommit> {
  using R = qm_transport::PendingCommit;
  static constexpr std::string_view name = "PendingCommit";
  static constexpr qm_base::RecordForm form = qm_base::RecordForm::kObjectOnly;
  static inline const auto fields = std::tuple{
      qm_base::required("vault_version", &R::vault_version),
      qm_base::required("blob_hash", &R::blob_hash),
      qm_base::required("manifest_hash", &R::manifest_hash),
      qm_base::required("local_version", &R::local_version),
      qm_base::optional("epoch", &R::epoch, qm_base::WriteAbsent::kNull),
      qm_base::optional("rotation_counter", &R::rotation_counter, qm_base::WriteAbsent::kNull),
  };
};

template <>
struct qm_base::RecordFields<qm_transport::PendingImport> {
  using R = qm_transport::PendingImport;
  static constexpr std::string_view name = "PendingImport";
  static constexpr qm_base::RecordForm form = qm_base::RecordForm::kObjectOnly;
  static inline const auto fields = std::tuple{
      qm_base::required("vault_version", &R::vault_version),
      qm_base::required("blob_hash", &R::blob_hash),
      qm_base::required("manifest_hash", &R::manifest_hash),
      qm_base::optional("epoch", &R::epoch, qm_base::WriteAbsent::kNull),
      qm_base::optional("rotation_counter", &R::rotation_counter, qm_base::WriteAbsent::kNull),
      qm_base::optional("snapshot_fingerprint", &R::snapshot_fingerprint,
                        qm_base::WriteAbsent::kNull),
      qm_base::defaulted("manifest_hash_verified", &R::manifest_hash_verified),
  };
};

template <>
struct qm_base::RecordFields<qm_transport::MergeHeld> {
  using R = qm_transport::MergeHeld;
  static constexpr std::string_view name = "MergeHeld";
  static constexpr qm_base::RecordForm form = qm_base::RecordForm::kObjectOnly;
  static inline const auto fields = std::tuple{
      qm_base::required("code", &R::code),
      qm_base::required("reason", &R::reason),
      qm_base::required("sdk_build", &R::sdk_build),
      qm_base::required("head_hash", &R::head_hash),
  };
};

template <>
struct qm_base::RecordFields<qm_transport::ManifestHead> {
  using R = qm_transport::ManifestHead;
  static constexpr std::string_view name = "ManifestHead";
  static constexpr qm_base::RecordForm form = qm_base::RecordForm::kObjectOnly;
  static inline const auto fields = std::tuple{
      qm_base::required("manifest", &R::manifest),
      qm_base::required("wraps", &R::wraps),
      qm_base::required("canonical_payload_hash", &R::canonical_payload_hash),
  };
};

template <>
struct qm_base::RecordFields<qm_transport::SnapshotSyncState> {
  using R = qm_transport::SnapshotSyncState;
  static constexpr std::string_view name = "SnapshotSyncState";
  static constexpr qm_base::RecordForm form = qm_base::RecordForm::kObjectOnly;
  static constexpr auto kNull = qm_base::WriteAbsent::kNull;
  static inline const auto fields = std::tuple{
      qm_base::required("local_version", &R::local_version),
      qm_base::optional("cloud_version", &R::cloud_version, kNull),
      qm_base::optional("cloud_head_hash", &R::cloud_head_hash, kNull),
      qm_base::required("dirty", &R::dirty),
      qm_base::optional("last_sync_at", &R::last_sync_at, kNull),
      qm_base::required("is_offline", &R::is_offline),
      qm_base::required("consecutive_failures", &R::consecutive_failures),
      qm_base::optional("cloud_epoch", &R::cloud_epoch, kNull),
      qm_base::optional("cloud_rotation_counter", &R::cloud_rotation_counter, kNull),
      qm_base::optional("last_manifest_hash", &R::last_manifest_hash, kNull),
      qm_base::defaulted("last_manifest_hash_verified", &R::last_manifest_hash_verified),
      qm_base::optional("last_error_code", &R::last_error_code, kNull),
      qm_base::optional("synced_fingerprint", &R::synced_fingerprint, kNull),
      qm_base::optional("vault_file_id", &R::vault_file_id, kNull),
      qm_base::optional("pending_commit", &R::pending_commit, kNull),
      qm_base::optional("pending_import", &R::pending_import, kNull),
      qm_base::optional("merge_held", &R::merge_held, kNull),
      qm_base::optional("revocation", &R::revocation, kNull),
  };
};
