// A segment store held in memory that applies the vault service's rules:
// object id and digest syntax, the segment size steps, a storage budget, no
// reuse of an object id, verification against the size and digest declared
// at presign, confirmation, key-epoch staging and its signed withdrawal.
// Refusals are the same `SyncError` values (status and service code) that the
// HTTP backend reports for the service's refusals. Presigned addresses are
// "mem://upload/<id>" and "mem://download/<id>"; they expire
// "2099-01-01T00:00:00Z" and carry no headers.
//
// Beside the interface it offers switchable faults (offline, busy verifies,
// corrupted or discarded uploads, failing confirms and downloads, hidden,
// tampered, reaped and pruned objects, staged key epochs, canned withdrawal
// answers, a budget) and records of the calls it received, so the segment
// and key-rotation code can be run without the service.
//
// Thread safety: all state sits behind one lock; every operation, control and
// observer takes it once. A download writes to its sink after releasing it.
#pragma once

#include <qm_base/env.h>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "qm_transport/segment_backend.h"

namespace qm_transport {

// One held object.
struct InMemorySegment {
  std::string bytes;                           // empty until an upload
  std::string sha256;                          // as declared at presign
  std::optional<std::string> uploaded_digest;  // lower-case hex, last upload
  std::uint64_t uploaded_length = 0;
  std::uint64_t size = 0;  // declared at presign
  std::uint32_t key_epoch = 0;
  bool verified = false;
  bool confirmed = false;
};

struct StagedKeyEpoch {
  std::string device_did;
  std::string vmk_proof_pubkey_hex;
  std::string individual_did;
  std::uint64_t new_epoch = 0;
  std::array<std::uint8_t, 32> authorization_key{};
};

class InMemorySegmentBackend final : public SegmentBackend {
 public:
  static constexpr std::string_view kUploadPrefix = "mem://upload/";
  static constexpr std::string_view kDownloadPrefix = "mem://download/";
  static constexpr std::string_view kExpiresAt = "2099-01-01T00:00:00Z";
  static constexpr std::uint64_t kMaxSegmentBytes = 16u * 1024u * 1024u;
  static constexpr std::size_t kMaxConfirmIds = 256;
  static constexpr std::int64_t kMaxWithdrawSkewSeconds = 300;

  // `env` gives the clock of the withdrawal freshness check and must outlive
  // the backend.
  explicit InMemorySegmentBackend(const qm_base::Env& env = qm_base::Env::system());
  // Uploads keep their digest and length but store no bytes.
  static std::unique_ptr<InMemorySegmentBackend> discarding(
      const qm_base::Env& env = qm_base::Env::system());

  // ---- controls ----
  void set_offline(bool on);
  void fail_confirms(bool on);
  void fail_downloads(bool on);
  void set_discarding(bool on);
  void set_key_epoch_staged(bool on);
  // The next `count` verifies answer rate_limited (replaces the count left).
  void busy_verifies(std::uint32_t count);
  // The next `count` uploads are stored with their first byte's lowest bit
  // flipped (replaces the count left).
  void corrupt_uploads(std::uint32_t count);
  void set_budget_bytes(std::optional<std::uint64_t> budget);
  // Presigns below this key epoch are refused.
  void set_key_epoch_stage(std::optional<std::uint32_t> floor);
  // Records the stage, replacing an earlier one.
  void stage_key_epoch(std::uint64_t new_epoch, std::string device_did,
                       std::string vmk_proof_pubkey_hex, std::string individual_did,
                       const std::array<std::uint8_t, 32>& authorization_key);
  // Queued withdrawal answers: an error is returned as it is; an empty entry
  // lets one withdrawal through to the normal checks.
  void answer_next_withdraws(std::vector<std::optional<SyncError>> answers);
  void hide(const std::string& object_id);
  void tamper(const std::string& object_id);
  // Removes the object if held; the id may never be used again.
  void reap(const std::string& object_id);
  // Removes every object below the key epoch. Returns how many.
  std::size_t prune_below_epoch(std::uint32_t key_epoch);

  // ---- observers (copies) ----
  std::uint64_t held_bytes() const;
  std::vector<std::string> object_ids() const;
  bool is_confirmed(const std::string& object_id) const;
  std::optional<std::uint32_t> key_epoch_of(const std::string& object_id) const;
  std::optional<std::string> object_bytes(const std::string& object_id) const;
  std::optional<std::uint64_t> staged_epoch() const;
  std::vector<std::string> uploads() const;
  std::vector<std::string> downloads() const;
  std::vector<std::vector<std::string>> confirm_calls() const;
  std::vector<std::string> withdraw_issued_at() const;
  std::uint32_t confirm_count() const;
  std::uint32_t presign_upload_count() const;

  // ---- SegmentBackend ----
  SyncResult<SegmentPresignUploadResponse> segment_presign_upload(
      const SegmentPresignUploadRequest& request) override;
  SyncResult<void> segment_upload(const std::string& upload_url,
                                  const std::map<std::string, std::string>& headers,
                                  std::string segment) override;
  SyncResult<SegmentVerifyResponse> segment_verify(const std::string& object_id) override;
  SyncResult<SegmentPresignDownloadResponse> segment_presign_download(
      const std::string& object_id) override;
  SyncResult<std::uint64_t> segment_download(const std::string& download_url, std::uint64_t maximum,
                                             ByteSink& sink) override;
  SyncResult<SegmentConfirmResponse> segment_confirm(
      const std::vector<std::string>& object_ids) override;
  SyncResult<KeyEpochStageWithdrawResponse> key_epoch_stage_withdraw(
      const KeyEpochStageWithdrawRequest& request) override;

 private:
  const qm_base::Env* env_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, InMemorySegment> held_;
  std::unordered_set<std::string> gone_;
  std::unordered_set<std::string> hidden_;
  std::unordered_set<std::string> tampered_;
  std::optional<std::uint64_t> budget_;
  std::optional<StagedKeyEpoch> stage_;
  std::optional<std::uint32_t> epoch_floor_;
  bool staged_switch_ = false;
  bool offline_ = false;
  bool discarding_ = false;
  bool failing_confirms_ = false;
  bool failing_downloads_ = false;
  std::uint32_t busy_verifies_left_ = 0;
  std::uint32_t corrupt_uploads_left_ = 0;
  std::deque<std::optional<SyncError>> withdraw_answers_;
  std::vector<std::string> uploads_;
  std::vector<std::string> downloads_;
  std::vector<std::vector<std::string>> confirm_calls_;
  std::vector<std::string> withdraw_times_;
  std::uint32_t presign_count_ = 0;
  std::uint32_t confirm_count_ = 0;
};

}  // namespace qm_transport
