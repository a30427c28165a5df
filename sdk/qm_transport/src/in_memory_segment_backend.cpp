// The segment store in memory: the vault service's segment rules applied to
// objects held in a map, with switchable faults for the failure paths of the
// segment and key-rotation code.
#include "qm_transport/in_memory_segment_backend.h"

#include <qm_base/digest.h>
#include <qm_base/encoding.h>
#include <qm_base/time.h>
#include <qm_crypto/succession.h>
#include <qm_crypto/vmk_proof.h>

#include <algorithm>

namespace qm_transport {
namespace {

using qm_base::make_unexpected;

SyncError offline_error() { return SyncError::network("connect"); }

bool is_object_id(std::string_view id) {
  return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

bool is_sha256_text(std::string_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

bool is_size_step(std::uint64_t size) {
  constexpr std::uint64_t kSmallStep = 64u * 1024u;
  constexpr std::uint64_t kLargeStep = 1024u * 1024u;
  if (size == 0) return false;
  if (size <= kLargeStep) return size % kSmallStep == 0;
  return size % kLargeStep == 0;
}

// Both signatures of a withdrawal; any decoding or key failure counts as a
// signature that does not verify.
bool withdrawal_signatures_hold(const StagedKeyEpoch& stage,
                                const KeyEpochStageWithdrawRequest& request) {
  const std::string payload = qm_crypto::succession::key_epoch_stage_withdraw_payload(
      stage.individual_did, request.new_epoch, request.device_did, request.vmk_proof_pubkey_hex,
      request.issued_at);
  const auto message =
      std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
  const auto authorization = qm_base::hex_decode(request.authorization_signature_hex);
  const auto proof_key = qm_base::hex_decode(request.vmk_proof_pubkey_hex);
  const auto proof_signature = qm_base::hex_decode(request.vmk_proof_signature_hex);
  if (!authorization || authorization->size() != 64 || !proof_key || proof_key->size() != 32 ||
      !proof_signature || proof_signature->size() != 64) {
    return false;
  }
  const auto by_stage =
      qm_crypto::vmk_proof::vmk_proof_verify(stage.authorization_key, message, *authorization);
  if (!by_stage || !*by_stage) return false;
  const auto by_proof =
      qm_crypto::vmk_proof::vmk_proof_verify(*proof_key, message, *proof_signature);
  return by_proof && *by_proof;
}

}  // namespace

InMemorySegmentBackend::InMemorySegmentBackend(const qm_base::Env& env) : env_(&env) {}

std::unique_ptr<InMemorySegmentBackend> InMemorySegmentBackend::discarding(
    const qm_base::Env& env) {
  auto backend = std::make_unique<InMemorySegmentBackend>(env);
  backend->discarding_ = true;
  return backend;
}

// ---- controls ----

void InMemorySegmentBackend::set_offline(bool on) {
  std::lock_guard lock(mutex_);
  offline_ = on;
}
void InMemorySegmentBackend::fail_confirms(bool on) {
  std::lock_guard lock(mutex_);
  failing_confirms_ = on;
}
void InMemorySegmentBackend::fail_downloads(bool on) {
  std::lock_guard lock(mutex_);
  failing_downloads_ = on;
}
void InMemorySegmentBackend::set_discarding(bool on) {
  std::lock_guard lock(mutex_);
  discarding_ = on;
}
void InMemorySegmentBackend::set_key_epoch_staged(bool on) {
  std::lock_guard lock(mutex_);
  staged_switch_ = on;
}
void InMemorySegmentBackend::busy_verifies(std::uint32_t count) {
  std::lock_guard lock(mutex_);
  busy_verifies_left_ = count;
}
void InMemorySegmentBackend::corrupt_uploads(std::uint32_t count) {
  std::lock_guard lock(mutex_);
  corrupt_uploads_left_ = count;
}
void InMemorySegmentBackend::set_budget_bytes(std::optional<std::uint64_t> budget) {
  std::lock_guard lock(mutex_);
  budget_ = budget;
}
void InMemorySegmentBackend::set_key_epoch_stage(std::optional<std::uint32_t> floor) {
  std::lock_guard lock(mutex_);
  epoch_floor_ = floor;
}
void InMemorySegmentBackend::stage_key_epoch(
    std::uint64_t new_epoch, std::string device_did, std::string vmk_proof_pubkey_hex,
    std::string individual_did, const std::array<std::uint8_t, 32>& authorization_key) {
  std::lock_guard lock(mutex_);
  stage_ = StagedKeyEpoch{std::move(device_did), std::move(vmk_proof_pubkey_hex),
                          std::move(individual_did), new_epoch, authorization_key};
}
void InMemorySegmentBackend::answer_next_withdraws(std::vector<std::optional<SyncError>> answers) {
  std::lock_guard lock(mutex_);
  for (auto& answer : answers) withdraw_answers_.push_back(std::move(answer));
}
void InMemorySegmentBackend::hide(const std::string& object_id) {
  std::lock_guard lock(mutex_);
  hidden_.insert(object_id);
}
void InMemorySegmentBackend::tamper(const std::string& object_id) {
  std::lock_guard lock(mutex_);
  tampered_.insert(object_id);
}
void InMemorySegmentBackend::reap(const std::string& object_id) {
  std::lock_guard lock(mutex_);
  held_.erase(object_id);
  gone_.insert(object_id);
}
std::size_t InMemorySegmentBackend::prune_below_epoch(std::uint32_t key_epoch) {
  std::lock_guard lock(mutex_);
  std::size_t removed = 0;
  for (auto it = held_.begin(); it != held_.end();) {
    if (it->second.key_epoch < key_epoch) {
      gone_.insert(it->first);
      it = held_.erase(it);
      ++removed;
    } else {
      ++it;
    }
  }
  return removed;
}

// ---- observers ----

std::uint64_t InMemorySegmentBackend::held_bytes() const {
  std::lock_guard lock(mutex_);
  std::uint64_t total = 0;
  for (const auto& [id, object] : held_) total += object.size;
  return total;
}
std::vector<std::string> InMemorySegmentBackend::object_ids() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> ids;
  ids.reserve(held_.size());
  for (const auto& [id, object] : held_) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  return ids;
}
bool InMemorySegmentBackend::is_confirmed(const std::string& object_id) const {
  std::lock_guard lock(mutex_);
  const auto it = held_.find(object_id);
  return it != held_.end() && it->second.confirmed;
}
std::optional<std::uint32_t> InMemorySegmentBackend::key_epoch_of(
    const std::string& object_id) const {
  std::lock_guard lock(mutex_);
  const auto it = held_.find(object_id);
  if (it == held_.end()) return std::nullopt;
  return it->second.key_epoch;
}
std::optional<std::string> InMemorySegmentBackend::object_bytes(
    const std::string& object_id) const {
  std::lock_guard lock(mutex_);
  const auto it = held_.find(object_id);
  if (it == held_.end()) return std::nullopt;
  return it->second.bytes;
}
std::optional<std::uint64_t> InMemorySegmentBackend::staged_epoch() const {
  std::lock_guard lock(mutex_);
  if (!stage_) return std::nullopt;
  return stage_->new_epoch;
}
std::vector<std::string> InMemorySegmentBackend::uploads() const {
  std::lock_guard lock(mutex_);
  return uploads_;
}
std::vector<std::string> InMemorySegmentBackend::downloads() const {
  std::lock_guard lock(mutex_);
  return downloads_;
}
std::vector<std::vector<std::string>> InMemorySegmentBackend::confirm_calls() const {
  std::lock_guard lock(mutex_);
  return confirm_calls_;
}
std::vector<std::string> InMemorySegmentBackend::withdraw_issued_at() const {
  std::lock_guard lock(mutex_);
  return withdraw_times_;
}
std::uint32_t InMemorySegmentBackend::confirm_count() const {
  std::lock_guard lock(mutex_);
  return confirm_count_;
}
std::uint32_t InMemorySegmentBackend::presign_upload_count() const {
  std::lock_guard lock(mutex_);
  return presign_count_;
}

// ---- operations ----

SyncResult<SegmentPresignUploadResponse> InMemorySegmentBackend::segment_presign_upload(
    const SegmentPresignUploadRequest& request) {
  std::lock_guard lock(mutex_);
  if (offline_) return make_unexpected(offline_error());
  ++presign_count_;
  if (staged_switch_ || (stage_ && request.key_epoch != stage_->new_epoch)) {
    return make_unexpected(SyncError::rejected(409, "key_epoch_staged"));
  }
  if (!is_object_id(request.object_id)) {
    return make_unexpected(SyncError::rejected(400, "invalid_object_id"));
  }
  if (!is_sha256_text(request.sha256)) {
    return make_unexpected(SyncError::rejected(400, "invalid_sha256"));
  }
  if (request.size_bytes > kMaxSegmentBytes) {
    return make_unexpected(SyncError::blob_too_large(request.size_bytes, kMaxSegmentBytes));
  }
  if (!is_size_step(request.size_bytes)) {
    return make_unexpected(SyncError::rejected(400, "size_not_a_step"));
  }
  if (epoch_floor_ && request.key_epoch < *epoch_floor_) {
    return make_unexpected(SyncError::rejected(409, "key_epoch_staged"));
  }
  if (budget_) {
    std::uint64_t held = 0;
    for (const auto& [id, object] : held_) held += object.size;
    // Sizes are at most 16 MiB each, so the sum cannot wrap in practice; a
    // wrap would still be refused.
    std::uint64_t total = 0;
    if (__builtin_add_overflow(held, request.size_bytes, &total) || total > *budget_) {
      return make_unexpected(SyncError::rejected(429, "segment_budget_exceeded"));
    }
  }
  if (held_.contains(request.object_id) || gone_.contains(request.object_id)) {
    return make_unexpected(SyncError::rejected(409, "object_exists"));
  }
  InMemorySegment object;
  object.sha256 = request.sha256;
  object.size = request.size_bytes;
  object.key_epoch = request.key_epoch;
  held_.emplace(request.object_id, std::move(object));
  SegmentPresignUploadResponse response;
  response.upload_url = std::string(kUploadPrefix) + request.object_id;
  response.expires_at = std::string(kExpiresAt);
  return response;
}

SyncResult<void> InMemorySegmentBackend::segment_upload(
    const std::string& upload_url, const std::map<std::string, std::string>& /*headers*/,
    std::string segment) {
  std::lock_guard lock(mutex_);
  if (offline_) return make_unexpected(offline_error());
  if (!upload_url.starts_with(kUploadPrefix)) {
    return make_unexpected(SyncError::general("bad upload url"));
  }
  const std::string id = upload_url.substr(kUploadPrefix.size());
  const auto it = held_.find(id);
  if (it == held_.end()) return make_unexpected(SyncError::rejected(404, "object_not_found"));
  InMemorySegment& object = it->second;
  if (object.verified) return make_unexpected(SyncError::rejected(409, "object_exists"));
  object.bytes = std::move(segment);
  object.uploaded_digest = qm_base::sha256_hex(std::string_view(object.bytes));
  object.uploaded_length = object.bytes.size();
  if (corrupt_uploads_left_ > 0) {
    --corrupt_uploads_left_;
    if (!object.bytes.empty()) object.bytes.front() = static_cast<char>(object.bytes.front() ^ 1);
    object.uploaded_digest = qm_base::sha256_hex(std::string_view(object.bytes));
  }
  if (discarding_) object.bytes.clear();
  uploads_.push_back(id);
  return {};
}

SyncResult<SegmentVerifyResponse> InMemorySegmentBackend::segment_verify(
    const std::string& object_id) {
  std::lock_guard lock(mutex_);
  if (offline_) return make_unexpected(offline_error());
  if (busy_verifies_left_ > 0) {
    --busy_verifies_left_;
    return make_unexpected(SyncError(SyncErrorKind::RateLimited));
  }
  const auto it = held_.find(object_id);
  if (it == held_.end()) return make_unexpected(SyncError::rejected(404, "object_not_found"));
  InMemorySegment& object = it->second;
  if (object.verified) return SegmentVerifyResponse{object_id, object.size, object.sha256, true};
  const std::string digest =
      object.uploaded_digest ? *object.uploaded_digest : qm_base::sha256_hex(object.bytes);
  const std::uint64_t length =
      object.uploaded_digest ? object.uploaded_length : object.bytes.size();
  if (length != object.size) {
    held_.erase(it);
    gone_.insert(object_id);
    return make_unexpected(SyncError::rejected(422, "size_mismatch"));
  }
  if (digest != object.sha256) {
    held_.erase(it);
    gone_.insert(object_id);
    return make_unexpected(SyncError::rejected(422, "hash_mismatch"));
  }
  object.verified = true;
  return SegmentVerifyResponse{object_id, object.size, digest, true};
}

SyncResult<SegmentPresignDownloadResponse> InMemorySegmentBackend::segment_presign_download(
    const std::string& object_id) {
  std::lock_guard lock(mutex_);
  if (offline_) return make_unexpected(offline_error());
  if (failing_downloads_) return make_unexpected(SyncError::server_error(500));
  const auto it = held_.find(object_id);
  if (hidden_.contains(object_id) || it == held_.end() || !it->second.verified) {
    return make_unexpected(SyncError::rejected(404, "object_not_found"));
  }
  return SegmentPresignDownloadResponse{std::string(kDownloadPrefix) + object_id,
                                        std::string(kExpiresAt), it->second.size,
                                        it->second.sha256};
}

SyncResult<std::uint64_t> InMemorySegmentBackend::segment_download(const std::string& download_url,
                                                                   std::uint64_t maximum,
                                                                   ByteSink& sink) {
  std::string copy;
  {
    std::lock_guard lock(mutex_);
    if (offline_) return make_unexpected(offline_error());
    if (!download_url.starts_with(kDownloadPrefix)) {
      return make_unexpected(SyncError::general("bad download url"));
    }
    const std::string id = download_url.substr(kDownloadPrefix.size());
    const auto it = held_.find(id);
    if (it == held_.end()) return make_unexpected(SyncError::rejected(404, "object_not_found"));
    copy = it->second.bytes;
    if (tampered_.contains(id) && !copy.empty()) {
      copy.back() = static_cast<char>(copy.back() ^ 1);
    }
    downloads_.push_back(id);
  }
  if (copy.size() > maximum)
    return make_unexpected(SyncError::blob_too_large(copy.size(), maximum));
  constexpr std::size_t kPiece = 64u * 1024u;
  for (std::size_t at = 0; at < copy.size(); at += kPiece) {
    const std::string_view piece = std::string_view(copy).substr(at, kPiece);
    if (const std::error_code error = sink.write(piece)) {
      return make_unexpected(SyncError::snapshot_error("write: " + write_failure_kind(error)));
    }
  }
  return static_cast<std::uint64_t>(copy.size());
}

SyncResult<SegmentConfirmResponse> InMemorySegmentBackend::segment_confirm(
    const std::vector<std::string>& object_ids) {
  std::lock_guard lock(mutex_);
  if (offline_) return make_unexpected(offline_error());
  ++confirm_count_;
  if (failing_confirms_) return make_unexpected(SyncError::server_error(500));
  if (object_ids.size() > kMaxConfirmIds) {
    return make_unexpected(SyncError::rejected(400, "too_many_object_ids"));
  }
  confirm_calls_.push_back(object_ids);
  SegmentConfirmResponse response;
  for (const auto& id : object_ids) {
    const auto it = held_.find(id);
    if (it != held_.end() && it->second.verified) {
      it->second.confirmed = true;
      ++response.confirmed;
    } else {
      response.unknown.push_back(id);
    }
  }
  return response;
}

SyncResult<KeyEpochStageWithdrawResponse> InMemorySegmentBackend::key_epoch_stage_withdraw(
    const KeyEpochStageWithdrawRequest& request) {
  std::lock_guard lock(mutex_);
  if (offline_) return make_unexpected(offline_error());
  withdraw_times_.push_back(request.issued_at);
  if (!withdraw_answers_.empty()) {
    std::optional<SyncError> answer = std::move(withdraw_answers_.front());
    withdraw_answers_.pop_front();
    if (answer) return make_unexpected(std::move(*answer));
  }
  if (!stage_) return make_unexpected(SyncError::rejected(404, "key_epoch_stage_not_found"));
  if (request.device_did != stage_->device_did) {
    return make_unexpected(SyncError::rejected(409, "key_epoch_stage_conflict"));
  }
  if (request.new_epoch != stage_->new_epoch ||
      request.vmk_proof_pubkey_hex != stage_->vmk_proof_pubkey_hex) {
    return make_unexpected(SyncError::rejected(409, "key_epoch_stage_mismatch"));
  }
  const auto issued = qm_base::parse_rfc3339(request.issued_at);
  if (!issued) return make_unexpected(SyncError::rejected(400, "request_stale"));
  const std::int64_t now = env_->now().seconds;
  const std::int64_t then = issued->instant.seconds;
  const std::int64_t skew = now >= then ? now - then : then - now;
  if (skew > kMaxWithdrawSkewSeconds) {
    return make_unexpected(SyncError::rejected(400, "request_stale"));
  }
  if (!withdrawal_signatures_hold(*stage_, request)) {
    return make_unexpected(SyncError::rejected(401, "signature_invalid"));
  }
  stage_.reset();
  return KeyEpochStageWithdrawResponse{request.new_epoch, "withdrawn"};
}

}  // namespace qm_transport
