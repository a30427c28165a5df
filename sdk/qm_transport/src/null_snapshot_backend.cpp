// The in-memory vault service: the service's checks for presign, upload,
// verify and commit, in the service's order, each refusal leaving the state as
// it was (a queued failure is consumed and an interleaved head lands even when
// the commit is then refused).
#include "qm_transport/null_snapshot_backend.h"

#include <qm_base/random.h>

#include <string_view>

#include "qm_transport/cloud_head.h"

namespace qm_transport {

namespace {

using qm_wire_protocol::CloudWrappedVMK;

SyncError refuse(std::uint16_t status, std::string code) {
  return SyncError::rejected(status, std::move(code));
}

std::string sha_of(const std::vector<std::uint8_t>& bytes) {
  return sha256_hex(std::span<const std::uint8_t>(bytes));
}

}  // namespace

NullSnapshotBackend::NullSnapshotBackend()
    : NullSnapshotBackend(kDefaultAccount, std::make_shared<Shared>()) {}

NullSnapshotBackend::NullSnapshotBackend(std::string account, std::shared_ptr<Shared> shared)
    : account_(std::move(account)), shared_(std::move(shared)) {}

NullSnapshotBackend NullSnapshotBackend::for_account(std::string account) {
  return NullSnapshotBackend(std::move(account), std::make_shared<Shared>());
}

NullSnapshotBackend NullSnapshotBackend::share_state() const {
  return NullSnapshotBackend(account_, shared_);
}

std::string NullSnapshotBackend::blob_key(const std::string& account, std::uint64_t version,
                                          const std::string& sha256_hex) {
  return "vaults/" + account + "/v" + std::to_string(version) + "/" + sha256_hex + ".blob";
}

std::uint64_t NullSnapshotBackend::commit_count() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->state.commit_count;
}

std::optional<ManifestHead> NullSnapshotBackend::head() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->state.head;
}

std::optional<std::uint64_t> NullSnapshotBackend::current_version() const {
  std::lock_guard lock(shared_->mutex);
  if (!shared_->state.head) return std::nullopt;
  return shared_->state.head->manifest.vault_version;
}

std::optional<std::vector<std::uint8_t>> NullSnapshotBackend::current_blob() const {
  std::lock_guard lock(shared_->mutex);
  const auto& state = shared_->state;
  if (!state.head) return std::nullopt;
  const auto found = state.blobs.find(state.head->manifest.vault_blob_key);
  if (found == state.blobs.end()) return std::nullopt;
  return found->second;
}

void NullSnapshotBackend::fail_next_commit(SyncError error) {
  std::lock_guard lock(shared_->mutex);
  shared_->state.commit_failures.push_back(std::move(error));
}

void NullSnapshotBackend::interleave_next_commit(std::optional<ManifestHead> head) {
  std::lock_guard lock(shared_->mutex);
  shared_->state.interleaved_head = std::move(head);
}

void NullSnapshotBackend::set_revocation_list(qm_crypto::RevocationListWire list) {
  std::lock_guard lock(shared_->mutex);
  shared_->state.revocation_list = std::move(list);
}

void NullSnapshotBackend::set_revocation_list_down(bool down) {
  std::lock_guard lock(shared_->mutex);
  shared_->state.revocation_list_down = down;
}

void NullSnapshotBackend::put_blob(const std::string& blob_key, std::vector<std::uint8_t> bytes) {
  const std::string hash = sha_of(bytes);
  const std::uint64_t size = bytes.size();
  std::lock_guard lock(shared_->mutex);
  shared_->state.blobs[blob_key] = std::move(bytes);
  shared_->state.verified_blobs[blob_key] = {hash, size};
}

void NullSnapshotBackend::seed_head(qm_wire_protocol::CloudVaultManifest manifest,
                                    std::vector<CloudWrappedVMK> wraps) {
  ManifestHead head;
  head.canonical_payload_hash = canonical_payload_hash(manifest);
  head.manifest = std::move(manifest);
  head.wraps = std::move(wraps);
  std::lock_guard lock(shared_->mutex);
  shared_->state.head = std::move(head);
}

SyncResult<std::optional<ManifestHead>> NullSnapshotBackend::fetch_head() { return head(); }

SyncResult<void> NullSnapshotBackend::upload_blob(const std::string& upload_url,
                                                  const std::vector<std::uint8_t>& blob,
                                                  const qm_base::Json& /*required_headers*/) {
  const std::string_view prefix = kUploadPrefix;
  if (!upload_url.starts_with(prefix)) {
    return qm_base::make_unexpected(SyncError::general("bad mock upload url"));
  }
  const std::string key = upload_url.substr(prefix.size());
  std::lock_guard lock(shared_->mutex);
  auto& state = shared_->state;
  const auto slot = state.upload_slots.find(key);
  if (slot == state.upload_slots.end() || slot->second != blob.size()) {
    return qm_base::make_unexpected(refuse(400, "blob_upload_refused"));
  }
  if (state.blobs.contains(key)) {
    return qm_base::make_unexpected(refuse(412, "blob_upload_refused"));
  }
  state.blobs.emplace(key, blob);
  return {};
}

SyncResult<std::vector<std::uint8_t>> NullSnapshotBackend::download_blob(
    const std::string& download_url) {
  const std::string_view prefix = kDownloadPrefix;
  if (!download_url.starts_with(prefix)) {
    return qm_base::make_unexpected(SyncError::general("bad mock download url"));
  }
  const std::string key = download_url.substr(prefix.size());
  std::lock_guard lock(shared_->mutex);
  const auto found = shared_->state.blobs.find(key);
  if (found == shared_->state.blobs.end()) {
    return qm_base::make_unexpected(refuse(404, "blob_not_found"));
  }
  return found->second;
}

SyncResult<qm_wire_protocol::VaultUpsertResponse> NullSnapshotBackend::verify_upload(
    const qm_wire_protocol::PresignUploadVerifyRequest& request) {
  const std::string key = blob_key(account_, request.vault_version, request.vault_blob_hash);
  if (request.blob_key != key) {
    return qm_base::make_unexpected(SyncError::general("blob_key mismatch"));
  }
  std::lock_guard lock(shared_->mutex);
  auto& state = shared_->state;
  if (state.head && state.head->manifest.vault_version >= request.vault_version) {
    return qm_base::make_unexpected(refuse(409, "vault_version_not_increasing"));
  }
  const auto found = state.blobs.find(key);
  if (found == state.blobs.end()) return qm_base::make_unexpected(refuse(404, "blob_not_found"));
  const std::string hash = sha_of(found->second);
  if (hash != request.vault_blob_hash) {
    return qm_base::make_unexpected(refuse(422, "blob_hash_mismatch"));
  }
  state.verified_blobs[key] = {hash, found->second.size()};
  return qm_wire_protocol::VaultUpsertResponse{account_, request.vault_version, key};
}

SyncResult<qm_wire_protocol::PresignUploadResponse> NullSnapshotBackend::presign_upload(
    const qm_wire_protocol::PresignUploadRequest& request, std::uint64_t size_bytes) {
  if (!request.expected_sha256) {
    return qm_base::make_unexpected(refuse(400, "expected_sha256_required"));
  }
  std::lock_guard lock(shared_->mutex);
  auto& state = shared_->state;
  const std::uint64_t next = state.head ? state.head->manifest.vault_version + 1 : 1;
  if (request.vault_version < next) {
    return qm_base::make_unexpected(refuse(409, "vault_version_not_increasing"));
  }
  if (request.vault_version > next) {
    return qm_base::make_unexpected(refuse(409, "vault_version_not_next"));
  }
  const std::string key = blob_key(account_, request.vault_version, *request.expected_sha256);
  state.upload_slots[key] = size_bytes;
  const std::string range = std::to_string(size_bytes) + "," + std::to_string(size_bytes);
  qm_wire_protocol::PresignUploadResponse response;
  response.upload_url = std::string(kUploadPrefix) + key;
  response.blob_key = key;
  response.expires_at = kExpiresAt;
  response.required_headers = qm_base::Json::object();
  response.required_headers["content-type"] = "application/octet-stream";
  response.required_headers["x-goog-content-length-range"] = range;
  response.required_headers["x-goog-if-generation-match"] = "0";
  return response;
}

SyncResult<qm_wire_protocol::VaultUpsertResponse> NullSnapshotBackend::commit_manifest(
    const qm_wire_protocol::ManifestUpsertBody& body) {
  const auto& manifest = body.manifest;
  std::lock_guard lock(shared_->mutex);
  auto& state = shared_->state;
  if (!state.commit_failures.empty()) {
    SyncError failure = std::move(state.commit_failures.front());
    state.commit_failures.pop_front();
    return qm_base::make_unexpected(std::move(failure));
  }
  if (state.interleaved_head) {
    state.head = std::move(*state.interleaved_head);
    state.interleaved_head.reset();
    ++state.commit_count;
  }
  if (manifest.individual_ref != account_) {
    return qm_base::make_unexpected(refuse(400, "user_id_mismatch"));
  }
  if (!manifest.device_did || !manifest.device_pubkey_hex || !manifest.manifest_signature ||
      !manifest.verify_signature()) {
    return qm_base::make_unexpected(refuse(422, "signature_invalid"));
  }
  if (body.wraps.empty()) return qm_base::make_unexpected(refuse(422, "no_wraps"));
  if (!state.head) {
    if (manifest.prev_manifest_hash && *manifest.prev_manifest_hash != "-") {
      return qm_base::make_unexpected(refuse(409, "first_manifest_prev_hash_set"));
    }
  } else {
    const ManifestHead& head = *state.head;
    if (manifest.vault_version <= head.manifest.vault_version) {
      return qm_base::make_unexpected(refuse(409, "vault_version_not_increasing"));
    }
    if (!manifest.prev_manifest_hash ||
        *manifest.prev_manifest_hash != head.canonical_payload_hash) {
      return qm_base::make_unexpected(refuse(409, "prev_manifest_hash_mismatch"));
    }
    if (head.manifest.epoch && manifest.epoch) {
      if (*manifest.epoch < *head.manifest.epoch) {
        return qm_base::make_unexpected(refuse(409, "non_monotonic_epoch"));
      }
      if (*manifest.epoch == *head.manifest.epoch && head.manifest.rotation_counter &&
          manifest.rotation_counter.value_or(0) < *head.manifest.rotation_counter) {
        return qm_base::make_unexpected(refuse(409, "rotation_counter_regression"));
      }
    }
    for (const CloudWrappedVMK& held : head.wraps) {
      bool kept = false;
      for (const auto& wrap : body.wraps) kept = kept || wrap.method == held.method;
      if (!kept) return qm_base::make_unexpected(refuse(409, "wrap_method_dropped"));
    }
  }
  if (!is_snapshot_placeholder(manifest.vault_blob_hash, manifest.vault_blob_size_bytes)) {
    const auto verified = state.verified_blobs.find(manifest.vault_blob_key);
    if (verified == state.verified_blobs.end()) {
      return qm_base::make_unexpected(refuse(422, "blob_not_verified"));
    }
    if (verified->second.first != manifest.vault_blob_hash ||
        verified->second.second != manifest.vault_blob_size_bytes) {
      return qm_base::make_unexpected(refuse(422, "blob_mismatch"));
    }
  }
  QM_TRY_ASSIGN(
      std::vector<CloudWrappedVMK> wraps,
      carry_over_wraps(body.wraps, state.head ? state.head->wraps : std::vector<CloudWrappedVMK>(),
                       manifest.rotation_counter));
  ManifestHead next;
  next.manifest = manifest;
  next.wraps = std::move(wraps);
  next.canonical_payload_hash = canonical_payload_hash(manifest);
  state.head = std::move(next);
  ++state.commit_count;
  return qm_wire_protocol::VaultUpsertResponse{account_, manifest.vault_version,
                                               manifest.vault_blob_key};
}

SyncResult<qm_wire_protocol::PresignDownloadResponse> NullSnapshotBackend::presign_download(
    const qm_wire_protocol::PresignDownloadRequest& request) {
  std::lock_guard lock(shared_->mutex);
  const auto& state = shared_->state;
  if (!state.head) return qm_base::make_unexpected(refuse(404, "no_manifest"));
  const auto& manifest = state.head->manifest;
  if (request.vault_version && *request.vault_version != manifest.vault_version) {
    return qm_base::make_unexpected(refuse(404, "version_not_available"));
  }
  if (!state.blobs.contains(manifest.vault_blob_key)) {
    return qm_base::make_unexpected(refuse(404, "no_snapshot"));
  }
  return qm_wire_protocol::PresignDownloadResponse{
      std::string(kDownloadPrefix) + manifest.vault_blob_key, manifest.vault_blob_key, kExpiresAt,
      manifest.vault_version, manifest.vault_blob_hash};
}

SyncResult<std::vector<CloudWrappedVMK>> NullSnapshotBackend::fetch_wrapped_vmks() {
  std::lock_guard lock(shared_->mutex);
  if (!shared_->state.head) return std::vector<CloudWrappedVMK>{};
  return shared_->state.head->wraps;
}

SyncResult<std::optional<qm_crypto::RevocationListWire>>
NullSnapshotBackend::fetch_revocation_list() {
  std::lock_guard lock(shared_->mutex);
  if (shared_->state.revocation_list_down) {
    return qm_base::make_unexpected(SyncError::network("revocation list unreachable"));
  }
  return shared_->state.revocation_list;
}

bool same_json_value(const qm_base::Json& a, const qm_base::Json& b) {
  using T = qm_base::Json::value_t;
  const auto is_integer = [](T t) { return t == T::number_integer || t == T::number_unsigned; };
  if (is_integer(a.type()) && is_integer(b.type())) {
    // An unsigned and a negative integer are never equal; otherwise compare
    // within one kind.
    const bool a_negative = a.type() == T::number_integer && a.get<std::int64_t>() < 0;
    const bool b_negative = b.type() == T::number_integer && b.get<std::int64_t>() < 0;
    if (a_negative != b_negative) return false;
    return a_negative ? a.get<std::int64_t>() == b.get<std::int64_t>()
                      : a.get<std::uint64_t>() == b.get<std::uint64_t>();
  }
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case T::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same_json_value(a[i], b[i])) return false;
      }
      return true;
    }
    case T::object: {
      if (a.size() != b.size()) return false;
      for (auto it = a.begin(); it != a.end(); ++it) {
        const auto other = b.find(it.key());
        if (other == b.end() || !same_json_value(it.value(), *other)) return false;
      }
      return true;
    }
    case T::number_float:
      return a.get<double>() == b.get<double>();
    default:
      return a == b;
  }
}

SyncResult<std::vector<CloudWrappedVMK>> carry_over_wraps(
    const std::vector<qm_wire_protocol::WrappedVMKInput>& sent,
    const std::vector<CloudWrappedVMK>& held, std::optional<std::uint64_t> rotation_counter) {
  const auto same_params = [](const std::optional<qm_base::Json>& a,
                              const std::optional<qm_base::Json>& b) {
    if (!a || !b) return !a && !b;
    return same_json_value(*a, *b);
  };
  std::vector<CloudWrappedVMK> wraps;
  wraps.reserve(sent.size());
  for (const auto& wrap : sent) {
    const CloudWrappedVMK* same = nullptr;
    for (const CloudWrappedVMK& kept : held) {
      if (kept.method == wrap.method && kept.wrapped_key_material == wrap.wrapped_key_material &&
          same_params(kept.kdf_params, wrap.kdf_params)) {
        same = &kept;
        break;
      }
    }
    CloudWrappedVMK made;
    made.method = wrap.method;
    made.wrapped_key_material = wrap.wrapped_key_material;
    made.kdf_params = wrap.kdf_params;
    if (same != nullptr) {
      made.wrap_id = same->wrap_id;
      made.rotation_counter = same->rotation_counter;
    } else {
      auto id = qm_base::uuid_v4();
      if (!id) return qm_base::make_unexpected(SyncError::general("random source failed"));
      made.wrap_id = std::move(*id);
      made.rotation_counter = rotation_counter.value_or(0);
    }
    wraps.push_back(std::move(made));
  }
  return wraps;
}

}  // namespace qm_transport
