// The history-segment side of the vault service: presigned upload and
// download of sealed segment files, verification of an upload, confirmation
// of the segments a device keeps, and withdrawal of a staged key epoch; the
// wire records of those endpoints; and the byte sinks a download writes to.
//
// Request records are written with every key, in declaration order; answers
// are read strictly (unknown keys skipped, a repeated or missing required
// key, a wrong type or an out-of-range integer refused).
//
// Thread safety: implementations may be called from several threads at once;
// a download writes only to its own sink.
#pragma once

#include <qm_base/record.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "qm_transport/sync_error.h"

namespace qm_transport {

struct SegmentPresignUploadRequest {
  std::string object_id;
  std::uint64_t size_bytes = 0;
  std::string sha256;
  std::uint32_t key_epoch = 0;
};

struct SegmentObjectRequest {
  std::string object_id;
};

struct SegmentConfirmRequest {
  std::vector<std::string> object_ids;
};

struct KeyEpochStageWithdrawRequest {
  std::uint64_t new_epoch = 0;
  std::string device_did;
  std::string vmk_proof_pubkey_hex;
  std::string issued_at;
  std::string authorization_signature_hex;
  std::string vmk_proof_signature_hex;
};

struct SegmentPresignUploadResponse {
  std::string upload_url;
  std::string expires_at;
  std::map<std::string, std::string> headers;
};

struct SegmentVerifyResponse {
  std::string object_id;
  std::uint64_t size_bytes = 0;
  std::string sha256;
  bool verified = false;
};

struct SegmentPresignDownloadResponse {
  std::string download_url;
  std::string expires_at;
  std::uint64_t size_bytes = 0;
  std::string sha256;
};

struct SegmentConfirmResponse {
  std::uint32_t confirmed = 0;
  std::vector<std::string> unknown;
};

struct KeyEpochStageWithdrawResponse {
  std::uint64_t new_epoch = 0;
  std::string status;
};

// Where a download's bytes go. `write` takes every byte or fails.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Appends `bytes`. Returns an empty error_code or the failure.
  virtual std::error_code write(std::string_view bytes) = 0;
};

// Collects bytes in memory.
class StringSink final : public ByteSink {
 public:
  std::error_code write(std::string_view bytes) override {
    data.append(bytes);
    return {};
  }
  std::string data;
};

// The short lower-case description of a write failure's kind, as in
// "write: no storage space".
std::string write_failure_kind(const std::error_code& error);

class SegmentBackend {
 public:
  virtual ~SegmentBackend() = default;

  virtual SyncResult<SegmentPresignUploadResponse> segment_presign_upload(
      const SegmentPresignUploadRequest& request) = 0;
  // PUTs the segment file (moved in) with the presign answer's headers.
  virtual SyncResult<void> segment_upload(const std::string& upload_url,
                                          const std::map<std::string, std::string>& headers,
                                          std::string segment) = 0;
  virtual SyncResult<SegmentVerifyResponse> segment_verify(const std::string& object_id) = 0;
  virtual SyncResult<SegmentPresignDownloadResponse> segment_presign_download(
      const std::string& object_id) = 0;
  // Streams the segment into `sink`; at most `expected_size` bytes. Returns
  // the number of bytes written.
  virtual SyncResult<std::uint64_t> segment_download(const std::string& download_url,
                                                     std::uint64_t expected_size,
                                                     ByteSink& sink) = 0;
  virtual SyncResult<SegmentConfirmResponse> segment_confirm(
      const std::vector<std::string>& object_ids) = 0;
  virtual SyncResult<KeyEpochStageWithdrawResponse> key_epoch_stage_withdraw(
      const KeyEpochStageWithdrawRequest& request) = 0;
};

// Feeds every byte written to it into a SHA-256 digest. A write always takes
// the whole buffer and never fails.
class HashSink final : public ByteSink {
 public:
  HashSink();
  ~HashSink() override;
  HashSink(const HashSink&) = delete;
  HashSink& operator=(const HashSink&) = delete;

  std::error_code write(std::string_view bytes) override;
  // The digest of everything written so far, 64 lower-case hex digits. The
  // sink may go on taking bytes afterwards.
  std::string hex_digest() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The lower-case hex SHA-256 of the whole file, read in 8 KiB blocks.
// Failures: snapshot_error "segment open: <system text>" or "segment read:
// <system text>". The file is closed on every path.
SyncResult<std::string> sha256_file(const std::filesystem::path& path);

// Why the fetch of one segment failed.
enum class SegmentFetchFailure : std::uint8_t {
  Unreachable,  // no connection to the segment service, or none configured
  Failed,       // any other failure; worth trying again later
  NotFound,     // the service does not hold the object
  Mismatch,     // the service held something, but not the expected bytes
};

// The class of a transfer error: network "connect"/"offline" and
// not_configured are Unreachable; the rejection 404 "object_not_found" is
// NotFound; hash_mismatch is Mismatch; anything else Failed.
SegmentFetchFailure segment_fetch_failure_from_transfer_error(const SyncError& error);

// Downloads a segment into the file at `path` (0600), through `path` + ".tmp"
// renamed over it once complete. On any failure the partial temporary is
// removed and `path` is left as it was. Returns the number of bytes written.
SyncResult<std::uint64_t> download_segment_to_file(SegmentBackend& backend,
                                                   const std::string& download_url,
                                                   std::uint64_t expected_size,
                                                   const std::filesystem::path& path);

}  // namespace qm_transport

template <>
struct qm_base::RecordFields<qm_transport::SegmentPresignUploadRequest> {
  using R = qm_transport::SegmentPresignUploadRequest;
  static constexpr std::string_view name = "SegmentPresignUploadRequest";
  static inline const auto fields = std::tuple{
      qm_base::required("object_id", &R::object_id),
      qm_base::required("size_bytes", &R::size_bytes),
      qm_base::required("sha256", &R::sha256),
      qm_base::required("key_epoch", &R::key_epoch),
  };
};

template <>
struct qm_base::RecordFields<qm_transport::SegmentObjectRequest> {
  using R = qm_transport::SegmentObjectRequest;
  static constexpr std::string_view name = "SegmentObjectRequest";
  static inline const auto fields = std::tuple{qm_base::required("object_id", &R::object_id)};
};

template <>
struct qm_base::RecordFields<qm_transport::SegmentConfirmRequest> {
  using R = qm_transport::SegmentConfirmRequest;
  static constexpr std::string_view name = "SegmentConfirmRequest";
  static inline const auto fields = std::tuple{qm_base::required("object_ids", &R::object_ids)};
};

template <>
struct qm_base::RecordFields<qm_transport::KeyEpochStageWithdrawRequest> {
  using R = qm_transport::KeyEpochStageWithdrawRequest;
  static constexpr std::string_view name = "KeyEpochStageWithdrawRequest";
  static inline const auto fields = std::tuple{
      qm_base::required("new_epoch", &R::new_epoch),
      qm_base::required("device_did", &R::device_did),
      qm_base::required("vmk_proof_pubkey_hex", &R::vmk_proof_pubkey_hex),
      qm_base::required("issued_at", &R::issued_at),
      qm_base::required("authorization_signature_hex", &R::authorization_signature_hex),
      qm_base::required("vmk_proof_signature_hex", &R::vmk_proof_signature_hex),
  };
};

template <>
struct qm_base::RecordFields<qm_transport::SegmentPresignUploadResponse> {
  using R = qm_transport::SegmentPresignUploadResponse;
  static constexpr std::string_view name = "SegmentPresignUploadResponse";
  static constexpr qm_base::RecordForm form = qm_base::RecordForm::kObjectOnly;
  static inline const auto fields = std::tuple{
      qm_base::required("upload_url", &R::upload_url),
      qm_base::required("expires_at", &R::expires_at),
      qm_base::defaulted("headers", &R::headers),
  };
};

template <>
struct qm_base::RecordFields<qm_transport::SegmentVerifyResponse> {
  using R = qm_transport::SegmentVerifyResponse;
  static constexpr std::string_view name = "SegmentVerifyResponse";
  static constexpr qm_base::RecordForm form = qm_base::RecordForm::kObjectOnly;
  static inline const auto fields = std::tuple{
      qm_base::required("object_id", &R::object_id),
      qm_base::required("size_bytes", &R::size_bytes),
      qm_base::required("sha256", &R::sha256),
      qm_base::required("verified", &R::verified),
  };
};

template <>
struct qm_base::RecordFields<qm_transport::SegmentPresignDownloadResponse> {
  using R = qm_transport::SegmentPresignDownloadResponse;
  static constexpr std::string_view name = "SegmentPresignDownloadResponse";
  static constexpr qm_base::RecordForm form = qm_base::RecordForm::kObjectOnly;
  static inline const auto fields = std::tuple{
      qm_base::required("download_url", &R::download_url),
      qm_base::required("expires_at", &R::expires_at),
      qm_base::required("size_bytes", &R::size_bytes),
      qm_base::required("sha256", &R::sha256),
  };
};

template <>
struct qm_base::RecordFields<qm_transport::SegmentConfirmResponse> {
  using R = qm_transport::SegmentConfirmResponse;
  static constexpr std::string_view name = "SegmentConfirmResponse";
  static constexpr qm_base::RecordForm form = qm_base::RecordForm::kObjectOnly;
  static inline const auto fields = std::tuple{
      qm_base::required("confirmed", &R::confirmed),
      qm_base::defaulted("unknown", &R::unknown),
  };
};

template <>
struct qm_base::RecordFields<qm_transport::KeyEpochStageWithdrawResponse> {
  using R = qm_transport::KeyEpochStageWithdrawResponse;
  static constexpr std::string_view name = "KeyEpochStageWithdrawResponse";
  static constexpr qm_base::RecordForm form = qm_base::RecordForm::kObjectOnly;
  static inline const auto fields = std::tuple{
      qm_base::required("new_epoch", &R::new_epoch),
      qm_base::required("status", &R::status),
  };
};
