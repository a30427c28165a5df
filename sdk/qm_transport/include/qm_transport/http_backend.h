// The core's client of the vault service: the cloud head, presigned snapshot
// blob transfers, upload verification, manifest commits, wrapped vault keys
// and the device revocation list (and, in http_segment.cpp, the history
// segment endpoints on the same object).
//
// Every service request carries "Authorization: Bearer <token>"; presigned
// addresses are used exactly as returned and never carry the token, nor any
// of the framing or credential headers (Host, Content-Length,
// Transfer-Encoding, Connection, Authorization) a presign answer might name.
// Every failure becomes a `SyncError`: service refusals through
// `map_status`, transport failures through `network`. Answers are read under
// caps (16 MiB for a JSON answer, 1 MiB for an error body); a download
// reserves at most 64 MiB up front and grows as bytes arrive, up to its limit.
//
// Thread safety: every operation may run from several threads at once;
// `set_session_token` may run alongside them (each request takes a guarded
// copy of the token).
#pragma once

#include <qm_base/http.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "qm_transport/segment_backend.h"
#include "qm_transport/sync_backend.h"

namespace qm_transport {

// The client's time-outs; tests shorten them.
struct VaultHttpTimeouts {
  std::chrono::milliseconds request{120'000};
  std::chrono::milliseconds transfer_base{120'000};  // plus 1 s per whole 128 KiB
  std::chrono::milliseconds download_total{4'120'000};
  std::chrono::milliseconds chunk{120'000};  // longest wait for the next body bytes
  std::chrono::milliseconds revocation_list{10'000};
};

class HttpSnapshotBackend final : public SnapshotSyncBackend, public SegmentBackend {
 public:
  // The largest snapshot blob a download accepts (500 MiB).
  static constexpr std::uint64_t kMaxBlobBytes = 524'288'000;
  // Caps on what is read of an answer: JSON answers and error bodies.
  static constexpr std::size_t kMaxAnswerBytes = 16u * 1024u * 1024u;
  static constexpr std::size_t kMaxErrorBodyBytes = 1024u * 1024u;
  // The most a download reserves before bytes arrive.
  static constexpr std::size_t kMaxReserveBytes = 64u * 1024u * 1024u;

  // A client of the service at `base_url` (normalised) with the bearer token
  // `session_token`. `client` defaults to the libcurl client.
  HttpSnapshotBackend(std::string_view base_url, std::string session_token,
                      std::shared_ptr<qm_base::HttpClient> client = nullptr,
                      VaultHttpTimeouts timeouts = {});

  // Trims Unicode white space, then strips trailing "/" and trailing "/vault"
  // segments, so that `url` of a service path has exactly one "/vault".
  static std::string normalize_vault_base_url(std::string_view base_url);
  // The base address followed directly by `path`.
  std::string url(std::string_view path) const;
  // "Bearer " and the current token.
  std::string auth_header() const;
  // Later requests carry `token`; requests already running keep theirs.
  void set_session_token(std::string token);

  // The SyncError a refusal with `status` and answer text `body` becomes.
  static SyncError map_status(std::uint16_t status, std::string_view body);
  // The SyncError of a transport failure: "network" with one kind word
  // (timeout, connect, request, body or transport).
  static SyncError network(const qm_base::HttpError& error);
  // Time-out of a transfer of `length` bytes: the base plus one second per
  // whole 131,072 bytes.
  std::chrono::milliseconds transfer_timeout(std::uint64_t length) const;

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

  SyncResult<SegmentPresignUploadResponse> segment_presign_upload(
      const SegmentPresignUploadRequest& request) override;
  SyncResult<void> segment_upload(const std::string& upload_url,
                                  const std::map<std::string, std::string>& headers,
                                  std::string segment) override;
  SyncResult<SegmentVerifyResponse> segment_verify(const std::string& object_id) override;
  SyncResult<SegmentPresignDownloadResponse> segment_presign_download(
      const std::string& object_id) override;
  SyncResult<std::uint64_t> segment_download(const std::string& download_url,
                                             std::uint64_t expected_size, ByteSink& sink) override;
  SyncResult<SegmentConfirmResponse> segment_confirm(
      const std::vector<std::string>& object_ids) override;
  SyncResult<KeyEpochStageWithdrawResponse> key_epoch_stage_withdraw(
      const KeyEpochStageWithdrawRequest& request) override;

 private:
  // A passed service answer: status 2xx and the body read in full.
  struct Answer {
    std::uint16_t status = 0;
    std::string body;
  };
  // How a service request ended: an answer, a refusal already mapped, or a
  // 2xx answer whose body could not be read.
  struct Outcome {
    std::optional<Answer> answer;
    bool unreadable = false;
  };

  // Sends a service request (bearer header, JSON body when given) and
  // applies the status check. `special_status` is answered as it is, before
  // the check (404 for the head and the revocation list).
  SyncResult<Outcome> service_request(std::string_view method, std::string_view path,
                                      const std::optional<std::string>& json_body,
                                      std::chrono::milliseconds timeout,
                                      std::optional<std::uint16_t> special_status = {});
  // A service request whose 2xx answer is read as the record T; unreadable
  // answers give the general error `unreadable_text`.
  template <class T>
  SyncResult<T> json_request(std::string_view method, std::string_view path,
                             const std::optional<std::string>& json_body,
                             const std::string& unreadable_text);
  // PUT of `body` to a presigned address with the given headers.
  SyncResult<void> presigned_upload(const std::string& upload_url,
                                    std::vector<qm_base::HttpHeader> headers, std::string body,
                                    std::string_view refused_code);

  std::string base_url_;
  mutable std::mutex token_mutex_;
  std::string session_token_;
  std::shared_ptr<qm_base::HttpClient> client_;
  VaultHttpTimeouts timeouts_;
};

}  // namespace qm_transport
