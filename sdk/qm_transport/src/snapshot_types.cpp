#include "qm_transport/snapshot_types.h"

#include <fmt/format.h>
#include <qm_base/digest.h>
#include <qm_base/time.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace qm_transport {
namespace {

using MK = MonotonicityErrorKind;

std::string in_quotes(std::string_view text) { return fmt::format("\"{}\"", text); }

// "+00:00", with a fraction only when it is not zero (3, 6 or 9 digits).
std::string now_text(const qm_base::Env& env) {
  const auto text = qm_base::format_rfc3339(env.now(), qm_base::SecondsFormat::AutoSi, false);
  return text.value_or(std::string());
}

}  // namespace

std::string sha256_hex(std::span<const std::uint8_t> bytes) { return qm_base::sha256_hex(bytes); }
std::string sha256_hex(std::string_view text) { return qm_base::sha256_hex(text); }

bool is_snapshot_placeholder(std::string_view hash, std::uint64_t size) {
  return hash.size() == 64 && size == 0 &&
         std::all_of(hash.begin(), hash.end(), [](char c) { return c == '0'; });
}

bool ManifestHead::is_placeholder() const {
  return is_snapshot_placeholder(manifest.vault_blob_hash, manifest.vault_blob_size_bytes);
}

MonotonicityError MonotonicityError::regressed(MonotonicityErrorKind kind, std::uint64_t local,
                                               std::uint64_t remote) {
  MonotonicityError e(kind, fmt::format("{{ local: {}, remote: {} }}", local, remote));
  e.local = local;
  e.remote = remote;
  return e;
}

MonotonicityError MonotonicityError::broken_hash_chain(std::optional<std::string> expected,
                                                       std::string actual) {
  const std::string shown = expected ? "Some(" + in_quotes(*expected) + ")" : "None";
  MonotonicityError e(MK::BrokenHashChain,
                      fmt::format("{{ expected: {}, actual: {} }}", shown, in_quotes(actual)));
  e.expected = std::move(expected);
  e.actual = std::move(actual);
  return e;
}

SyncError MonotonicityError::to_sync_error() const {
  return SyncError::manifest_rollback(message());
}

SnapshotSyncState SnapshotSyncState::fresh(std::string vault_file_id) {
  SnapshotSyncState state;
  state.vault_file_id = std::move(vault_file_id);
  return state;
}

qm_base::Result<void, MonotonicityError> SnapshotSyncState::check_monotonicity(
    const ManifestHead& head) const {
  const auto& m = head.manifest;
  if (cloud_version) {
    if (m.vault_version < *cloud_version) {
      return qm_base::make_unexpected(
          MonotonicityError::regressed(MK::VersionRegressed, *cloud_version, m.vault_version));
    }
    if (m.vault_version == *cloud_version) {
      const bool same_hash = cloud_head_hash && *cloud_head_hash == m.vault_blob_hash;
      if (!same_hash && !head.is_placeholder()) {
        return qm_base::make_unexpected(
            MonotonicityError::broken_hash_chain(cloud_head_hash, m.vault_blob_hash));
      }
    }
  }
  if (cloud_epoch) {
    if (!m.epoch || *m.epoch > *cloud_epoch) return {};
    if (*m.epoch < *cloud_epoch) {
      return qm_base::make_unexpected(
          MonotonicityError::regressed(MK::EpochRegressed, *cloud_epoch, *m.epoch));
    }
  } else if (m.epoch) {
    // A head with an epoch where the state has none starts the epoch
    // comparison; the rotation counter is only compared at an unchanged epoch.
    return {};
  }
  if (cloud_rotation_counter && m.rotation_counter &&
      *m.rotation_counter < *cloud_rotation_counter) {
    return qm_base::make_unexpected(MonotonicityError::regressed(
        MK::RotationRegressed, *cloud_rotation_counter, *m.rotation_counter));
  }
  return {};
}

void SnapshotSyncState::record_sync_success(std::uint64_t vault_version, std::string_view head_hash,
                                            const qm_base::Env& env) {
  cloud_version = vault_version;
  cloud_head_hash = std::string(head_hash);
  dirty = false;
  last_sync_at = now_text(env);
  consecutive_failures = 0;
}

void SnapshotSyncState::adopt_pending(std::uint64_t vault_version, std::string_view head_hash,
                                      std::string_view manifest_hash, bool verified,
                                      std::optional<std::uint64_t> epoch,
                                      std::optional<std::uint64_t> rotation_counter,
                                      const qm_base::Env& env) {
  const bool was_dirty = dirty;
  record_sync_success(vault_version, head_hash, env);
  dirty = was_dirty;
  cloud_epoch = epoch;
  cloud_rotation_counter = rotation_counter;
  last_manifest_hash = std::string(manifest_hash);
  last_manifest_hash_verified = verified;
}

void SnapshotSyncState::record_manifest_head(const qm_wire_protocol::CloudVaultManifest& manifest) {
  cloud_epoch = manifest.epoch;
  cloud_rotation_counter = manifest.rotation_counter;
  last_manifest_hash = sha256_hex(manifest.canonical_signing_payload());
  last_manifest_hash_verified = true;
}

void SnapshotSyncState::record_sync_failure() {
  if (consecutive_failures < std::numeric_limits<std::uint32_t>::max()) ++consecutive_failures;
}

std::uint64_t SnapshotSyncState::backoff_seconds() const {
  if (consecutive_failures == 0) return 0;
  const std::uint32_t exponent = std::min<std::uint32_t>(consecutive_failures, 6);
  return std::min<std::uint64_t>(5ull << exponent, 300);
}

}  // namespace qm_transport
