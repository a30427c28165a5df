// The vault service kept in memory: cloud head, uploaded blobs, presigned
// upload slots, verified uploads and the device revocation list, with the
// service's rules for presigning, uploading, verifying and committing and its
// error codes and HTTP statuses. Controls stage commit failures, a concurrent
// commit from another device, a revocation list or an unreachable revocation
// service. It lets snapshot sync run without a network; nothing in the core's
// own flows builds one.
//
// Thread safety: one mutex guards the whole state; backends made by
// `share_state` use the same state and the same mutex, so every operation is
// atomic with respect to every other.
#pragma once

#include <qm_wire_protocol/vault.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qm_transport/sync_backend.h"

namespace qm_transport {

struct NullServiceState {
  std::optional<ManifestHead> head;
  std::optional<ManifestHead> interleaved_head;
  std::deque<SyncError> commit_failures;
  std::optional<qm_crypto::RevocationListWire> revocation_list;
  std::map<std::string, std::vector<std::uint8_t>> blobs;
  // blob key -> (SHA-256 lower-case hex, size in bytes)
  std::map<std::string, std::pair<std::string, std::uint64_t>> verified_blobs;
  std::map<std::string, std::uint64_t> upload_slots;
  std::uint64_t commit_count = 0;
  bool revocation_list_down = false;
};

class NullSnapshotBackend final : public SnapshotSyncBackend {
 public:
  static constexpr const char* kDefaultAccount = "acct-test";
  static constexpr const char* kUploadPrefix = "mock://upload/";
  static constexpr const char* kDownloadPrefix = "mock://download/";
  static constexpr const char* kExpiresAt = "2099-01-01T00:00:00Z";

  // A service for "acct-test" with its own empty state.
  NullSnapshotBackend();
  // A service for `account` with its own empty state.
  static NullSnapshotBackend for_account(std::string account);
  // A second backend on the same state: two devices, one service.
  NullSnapshotBackend share_state() const;

  // "vaults/" account "/v" version "/" hash ".blob".
  static std::string blob_key(const std::string& account, std::uint64_t version,
                              const std::string& sha256_hex);

  std::uint64_t commit_count() const;
  std::optional<ManifestHead> head() const;
  std::optional<std::uint64_t> current_version() const;
  // The blob stored under the head's blob key, or nullopt.
  std::optional<std::vector<std::uint8_t>> current_blob() const;
  void fail_next_commit(SyncError error);
  // The next commit first sees `head` land as a concurrent commit; nullopt
  // disarms it.
  void interleave_next_commit(std::optional<ManifestHead> head);
  void set_revocation_list(qm_crypto::RevocationListWire list);
  void set_revocation_list_down(bool down);
  // Stores the bytes as uploaded and verified.
  void put_blob(const std::string& blob_key, std::vector<std::uint8_t> bytes);
  // Replaces the head (with its canonical payload hash); not a commit.
  void seed_head(qm_wire_protocol::CloudVaultManifest manifest,
                 std::vector<qm_wire_protocol::CloudWrappedVMK> wraps);

  const std::string& account() const { return account_; }

  SyncResult<std::optional<ManifestHead>> fetch_head() override;
  SyncResult<void> upload_blob(const std::string& upload_url, const std::vector<std::uint8_t>& blob,
                               const qm_base::Json& required_headers) override;
  SyncResult<std::vector<std::uint8_t>> download_blob(const std::string& download_url) override;
  SyncResult<qm_wire_protocol::VaultUpsertResponse> verify_upload(
      const qm_wire_protocol::PresignUploadVerifyRequest& request) override;
  SyncResult<qm_wire_protocol::PresignUploadResponse> presign_upload(
      const qm_wire_protocol::PresignUploadRequest& request, std::uint64_t size_bytes) override;
  SyncResult<qm_wire_protocol::VaultUpsertResponse> commit_manifest(
      const qm_wire_protocol::ManifestUpsertBody& body) override;
  SyncResult<qm_wire_protocol::PresignDownloadResponse> presign_download(
      const qm_wire_protocol::PresignDownloadRequest& request) override;
  SyncResult<std::vector<qm_wire_protocol::CloudWrappedVMK>> fetch_wrapped_vmks() override;
  SyncResult<std::optional<qm_crypto::RevocationListWire>> fetch_revocation_list() override;

 private:
  struct Shared {
    std::mutex mutex;
    NullServiceState state;
  };

  NullSnapshotBackend(std::string account, std::shared_ptr<Shared> shared);

  std::string account_;
  std::shared_ptr<Shared> shared_;
};

// JSON equality for kept values: kinds must match, integers never equal
// floating-point numbers (1 is not 1.0), objects compare as maps.
bool same_json_value(const qm_base::Json& a, const qm_base::Json& b);

// The wraps of a newly committed head, in the order sent: a sent wrap equal
// to a held one (method, key material, and kdf parameters both absent or
// equal by `same_json_value`) keeps the first such held wrap's id and
// rotation counter; any other gets a fresh random UUID and
// `rotation_counter` (0 when none). Fails only when the random source does.
SyncResult<std::vector<qm_wire_protocol::CloudWrappedVMK>> carry_over_wraps(
    const std::vector<qm_wire_protocol::WrappedVMKInput>& sent,
    const std::vector<qm_wire_protocol::CloudWrappedVMK>& held,
    std::optional<std::uint64_t> rotation_counter);

}  // namespace qm_transport
