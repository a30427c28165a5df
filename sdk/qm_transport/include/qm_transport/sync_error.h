// The one failure type of vault backup sync and of everything sync leans on
// (snapshot export and import, sealing, the segment store, the vault-service
// client, the merge of a downloaded vault).
//
// Every case has a stable snake_case code, which crosses the core interface
// and drives the scheduler's retry policy, and one English sentence beginning
// "Sync". Two cases share the code "vault_key_invalid" (a key of the wrong
// length, a key of another vault); the rejection case has no fixed code: its
// code is the one the service sent. `SyncError::code()` gives the code as the
// wire knows it; `kind` tells the cases apart.
//
// Texts that come from other components (general, network, snapshot_error,
// manifest_rollback, not_configured) are stored as given and pass through the
// PHI sanitiser every time the message is written.
//
// Thread safety: plain values.
#pragma once

#include <qm_base/error.h>
#include <qm_base/result.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm_transport {

enum class SyncErrorKind : std::uint8_t {
  General,
  Network,
  AuthFailed,
  VersionConflict,
  BlobTooLarge,
  HashMismatch,
  VaultNotFound,
  RateLimited,
  ServerError,
  SnapshotError,
  ManifestSignatureInvalid,
  ManifestRollback,
  UntrustedSigningDevice,
  SignerReader,
  SignerRevoked,
  RevocationListUnavailable,
  RevocationListInvalid,
  RevocationListRollback,
  SnapshotKeyMismatch,
  Rejected,
  Diverged,
  MergeRetry,
  MergeNeedsUpdate,
  MergeNeedsRestore,
  MergeFailed,
  KeyEpochAdvanced,
  ReaderCannotPush,
  SigningKeyUnavailable,
  NoWrapsAvailable,
  NotConfigured,
  VaultKeyInvalidLength,
  VaultKeyMismatch,
  RuntimeShutDown,
  HealthIdDeletionScheduled,
  HealthIdDeleting,
  SnapshotFormatUnsupported,
};

}  // namespace qm_transport

// Table codes are unique; `SyncError::code()` reports "vault_key_invalid" for
// both key cases and the service's code for a rejection.
template <>
struct qm_base::ErrorCases<qm_transport::SyncErrorKind> {
  using K = qm_transport::SyncErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::General, "general", "Sync error: {}"},
      {K::Network, "network", "Sync network error: {}"},
      {K::AuthFailed, "auth_failed", "Sync auth failed: session expired or invalid"},
      {K::VersionConflict, "version_conflict", "Sync version conflict: {}"},
      {K::BlobTooLarge, "blob_too_large", "Sync blob too large: {}"},
      {K::HashMismatch, "hash_mismatch", "Sync hash mismatch: {}"},
      {K::VaultNotFound, "vault_not_found", "Sync vault not found"},
      {K::RateLimited, "rate_limited", "Sync rate limited"},
      {K::ServerError, "server_error", "Sync server error: HTTP {}"},
      {K::SnapshotError, "snapshot_error", "Sync snapshot error: {}"},
      {K::ManifestSignatureInvalid, "manifest_signature_invalid",
       "Sync manifest DID signature verification failed"},
      {K::ManifestRollback, "manifest_rollback", "Sync manifest rollback rejected: {}"},
      {K::UntrustedSigningDevice, "untrusted_signing_device",
       "Sync manifest signed by an untrusted device"},
      {K::SignerReader, "signer_reader", "Sync manifest signed by a device endorsed as a reader"},
      {K::SignerRevoked, "signer_revoked", "Sync manifest signed by a removed device"},
      {K::RevocationListUnavailable, "revocation_list_unavailable",
       "Sync revocation list could not be fetched"},
      {K::RevocationListInvalid, "revocation_list_invalid", "Sync revocation list did not verify"},
      {K::RevocationListRollback, "revocation_list_rollback",
       "Sync revocation list is older than the one held"},
      {K::SnapshotKeyMismatch, "snapshot_key_mismatch",
       "Sync snapshot does not open under this device's vault key"},
      {K::Rejected, "rejected", "Sync request rejected: HTTP {}"},
      {K::Diverged, "diverged",
       "Sync diverged: the cloud has a snapshot this device has not pulled and local changes are "
       "unsynced"},
      {K::MergeRetry, "merge_retry", "Sync merge will be retried ({})"},
      {K::MergeNeedsUpdate, "merge_needs_update", "Sync merge needs an app update ({})"},
      {K::MergeNeedsRestore, "merge_needs_restore", "Sync merge cannot combine the copies ({})"},
      {K::MergeFailed, "merge_failed", "Sync merge failed ({})"},
      {K::KeyEpochAdvanced, "key_epoch_advanced",
       "Sync stopped: the cloud copy is at a later key epoch; this device must re-join"},
      {K::ReaderCannotPush, "reader_cannot_push",
       "Sync push refused: this device is endorsed as a reader"},
      {K::SigningKeyUnavailable, "signing_key_unavailable",
       "Sync push needs the device signing key"},
      {K::NoWrapsAvailable, "no_wraps_available", "Sync push has no wrapped vault key to commit"},
      {K::NotConfigured, "not_configured", "Sync not configured: {}"},
      {K::VaultKeyInvalidLength, "vault_key_invalid",
       "Sync refused: vault key is {} bytes, expected 32"},
      {K::VaultKeyMismatch, "vault_key_mismatch",
       "Sync refused: the vault key does not match this vault"},
      {K::RuntimeShutDown, "runtime_shut_down", "Sync stopped: the runtime was shut down"},
      {K::HealthIdDeletionScheduled, "health_id_deletion_scheduled",
       "Sync paused: this Corvalis is set to be deleted"},
      {K::HealthIdDeleting, "health_id_deleting", "Sync stopped: this Corvalis is being deleted"},
      {K::SnapshotFormatUnsupported, "snapshot_format_unsupported",
       "Sync refused: snapshot format {} is not supported"},
  };
};

namespace qm_transport {

// The core library's build identifier: 40 lower-case hexadecimal digits fixed
// when the library is built.
std::string_view sdk_build_id() noexcept;

struct SyncError : qm_base::Error<SyncErrorKind> {
  using Error::Error;

  // Carried values beyond the detail text, filled by the named constructors.
  std::uint64_t first = 0;                 // cloud version, size, length or format
  std::uint64_t second = 0;                // local version or limit
  std::uint16_t status = 0;                // HTTP status of server_error and rejected
  std::string service_code;                // the service's code of a rejection
  std::string expected;                    // hash_mismatch
  std::string actual;                      // hash_mismatch
  std::string build;                       // merge_failed
  std::optional<std::string> executes_at;  // health_id_deletion_scheduled

  // The code as it crosses the core interface.
  std::string_view code() const;
  // The display sentence; sanitises the texts that came from elsewhere.
  std::string message() const;

  static SyncError general(std::string text,
                           qm_base::SourceLocation where = qm_base::SourceLocation::current());
  static SyncError network(std::string text,
                           qm_base::SourceLocation where = qm_base::SourceLocation::current());
  static SyncError auth_failed(qm_base::SourceLocation where = qm_base::SourceLocation::current());
  static SyncError version_conflict(
      std::uint64_t cloud, std::uint64_t local,
      qm_base::SourceLocation where = qm_base::SourceLocation::current());
  static SyncError blob_too_large(
      std::uint64_t size, std::uint64_t limit,
      qm_base::SourceLocation where = qm_base::SourceLocation::current());
  static SyncError hash_mismatch(
      std::string expected, std::string actual,
      qm_base::SourceLocation where = qm_base::SourceLocation::current());
  static SyncError server_error(std::uint16_t status,
                                qm_base::SourceLocation where = qm_base::SourceLocation::current());
  static SyncError snapshot_error(
      std::string text, qm_base::SourceLocation where = qm_base::SourceLocation::current());
  static SyncError manifest_rollback(
      std::string text, qm_base::SourceLocation where = qm_base::SourceLocation::current());
  static SyncError rejected(std::uint16_t status, std::string code,
                            qm_base::SourceLocation where = qm_base::SourceLocation::current());
  static SyncError merge_retry(std::string merge_class,
                               qm_base::SourceLocation where = qm_base::SourceLocation::current());
  static SyncError merge_needs_update(
      std::string merge_class, qm_base::SourceLocation where = qm_base::SourceLocation::current());
  static SyncError merge_needs_restore(
      std::string merge_class, qm_base::SourceLocation where = qm_base::SourceLocation::current());
  // Carries `sdk_build_id()`.
  static SyncError merge_failed(std::string merge_class,
                                qm_base::SourceLocation where = qm_base::SourceLocation::current());
  static SyncError not_configured(
      std::string text, qm_base::SourceLocation where = qm_base::SourceLocation::current());
  static SyncError vault_key_invalid_length(
      std::uint64_t length, qm_base::SourceLocation where = qm_base::SourceLocation::current());
  static SyncError health_id_deletion_scheduled(
      std::optional<std::string> executes_at,
      qm_base::SourceLocation where = qm_base::SourceLocation::current());
  static SyncError snapshot_format_unsupported(
      std::uint8_t format, qm_base::SourceLocation where = qm_base::SourceLocation::current());

  // The error a merge refusal becomes. `refusal_class` is the refusal's
  // class code; a class that is none of the fixed ones is a class given as
  // text and asks for a restore. Only the class is kept, never a detail.
  static SyncError from_merge_refusal(
      std::string_view refusal_class,
      qm_base::SourceLocation where = qm_base::SourceLocation::current());
};

template <class T>
using SyncResult = qm_base::Result<T, SyncError>;

}  // namespace qm_transport
