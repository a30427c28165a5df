// The vault service as whole-vault snapshot sync sees it: read the cloud head,
// presign, move and verify a sealed snapshot blob, commit a new head, presign
// a download, fetch the wrapped vault keys and the device revocation list.
//
// Two implementations: `HttpSnapshotBackend` (http_backend.h) talks to the
// service; `NullSnapshotBackend` (null_snapshot_backend.h) keeps the whole
// service in memory with the same rules, errors and statuses. Every
// operation runs to completion and returns its result or a `SyncError`.
//
// Thread safety: implementations may be called from several threads at once.
#pragma once

#include <qm_base/json.h>
#include <qm_crypto/revocation_list.h>
#include <qm_wire_protocol/vault.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qm_transport/snapshot_types.h"
#include "qm_transport/sync_error.h"

namespace qm_transport {

class SnapshotSyncBackend {
 public:
  virtual ~SnapshotSyncBackend() = default;

  // The committed cloud head, or nullopt when the vault has none yet.
  virtual SyncResult<std::optional<ManifestHead>> fetch_head() = 0;
  // Stores `blob` at a presigned upload address; `required_headers` are those
  // the presign answer asked for (a JSON object of text members).
  virtual SyncResult<void> upload_blob(const std::string& upload_url,
                                       const std::vector<std::uint8_t>& blob,
                                       const qm_base::Json& required_headers) = 0;
  // The blob at a presigned download address.
  virtual SyncResult<std::vector<std::uint8_t>> download_blob(const std::string& download_url) = 0;
  // Confirms an uploaded blob against its hash.
  virtual SyncResult<qm_wire_protocol::VaultUpsertResponse> verify_upload(
      const qm_wire_protocol::PresignUploadVerifyRequest& request) = 0;
  // A presigned upload slot for a blob of `size_bytes` bytes.
  virtual SyncResult<qm_wire_protocol::PresignUploadResponse> presign_upload(
      const qm_wire_protocol::PresignUploadRequest& request, std::uint64_t size_bytes) = 0;
  // Makes the body's manifest and wraps the new head.
  virtual SyncResult<qm_wire_protocol::VaultUpsertResponse> commit_manifest(
      const qm_wire_protocol::ManifestUpsertBody& body) = 0;
  // A presigned download address for the head's blob.
  virtual SyncResult<qm_wire_protocol::PresignDownloadResponse> presign_download(
      const qm_wire_protocol::PresignDownloadRequest& request) = 0;
  // The head's wrapped vault keys (empty without a head).
  virtual SyncResult<std::vector<qm_wire_protocol::CloudWrappedVMK>> fetch_wrapped_vmks() = 0;
  // The published device revocation list, unverified, or nullopt when none.
  virtual SyncResult<std::optional<qm_crypto::RevocationListWire>> fetch_revocation_list() = 0;
};

}  // namespace qm_transport
