// The history segment endpoints of the vault service client: the five
// service requests, the presigned segment upload, and the streamed download
// into a caller's sink under the expected size.
#include <fcntl.h>
#include <qm_base/file.h>
#include <qm_base/json_record.h>
#include <qm_base/record.h>
#include <unistd.h>

#include <cerrno>

#include "http_answer.h"
#include "qm_transport/http_backend.h"
#include "qm_transport/segment_backend.h"

namespace qm_transport {

namespace {

using qm_base::make_unexpected;

std::string unreadable(std::string_view path) {
  return "unparseable response from " + std::string(path);
}

// Streams a 2xx segment into the caller's sink, at most `expected` bytes.
class SegmentDownload final : public qm_base::HttpBodySink {
 public:
  SegmentDownload(std::uint64_t expected, ByteSink& sink) : expected_(expected), sink_(sink) {}

  bool on_head(long status, const std::vector<qm_base::HttpHeader>& headers) override {
    head_seen_ = true;
    status_ = static_cast<std::uint16_t>(std::clamp(status, 0L, 65535L));
    if (status_ < 200 || status_ > 299) return false;
    if (const auto length = announced_length(headers); length && *length > expected_) {
      failure_ = SyncError::blob_too_large(*length, expected_);
      return false;
    }
    return true;
  }
  bool on_chunk(std::string_view bytes) override {
    total_ += bytes.size();
    if (total_ > expected_) {
      failure_ = SyncError::blob_too_large(total_, expected_);
      return false;
    }
    if (const std::error_code error = sink_.write(bytes)) {
      failure_ = SyncError::snapshot_error("write: " + write_failure_kind(error));
      return false;
    }
    return true;
  }

  bool head_seen() const { return head_seen_; }
  std::uint16_t status() const { return status_; }
  const std::optional<SyncError>& failure() const { return failure_; }
  std::uint64_t total() const { return total_; }

 private:
  std::uint64_t expected_;
  ByteSink& sink_;
  bool head_seen_ = false;
  std::uint16_t status_ = 0;
  std::uint64_t total_ = 0;
  std::optional<SyncError> failure_;
};

// Writes to an open file descriptor.
class FdSink final : public ByteSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  std::error_code write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0) {
        if (errno == EINTR) continue;
        return std::error_code(errno, std::generic_category());
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
  }

 private:
  int fd_;
};

}  // namespace

std::string write_failure_kind(const std::error_code& error) {
  switch (error.value()) {
    case ENOSPC:
    case EDQUOT:
      return "no storage space";
    case EACCES:
    case EPERM:
      return "permission denied";
    case EROFS:
      return "read-only filesystem or storage medium";
    case EFBIG:
      return "file too large";
    case EPIPE:
      return "broken pipe";
    case EINTR:
      return "operation interrupted";
    default:
      return "other error";
  }
}

SyncResult<std::uint64_t> download_segment_to_file(SegmentBackend& backend,
                                                   const std::string& download_url,
                                                   std::uint64_t expected_size,
                                                   const std::filesystem::path& path) {
  auto failed = [](int error) {
    return SyncError::snapshot_error(
        "write: " + write_failure_kind(std::error_code(error, std::generic_category())));
  };
  // The bytes go to a temporary beside the target, renamed over it only once
  // complete, so a failed fetch leaves neither a partial file nor a damaged
  // earlier copy.
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return make_unexpected(failed(errno));
  FdSink sink(fd);
  auto written = backend.segment_download(download_url, expected_size, sink);
  if (written && ::fsync(fd) != 0) written = make_unexpected(failed(errno));
  ::close(fd);
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) {
    written = make_unexpected(failed(errno));
  }
  if (!written) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
  }
  return written;
}

SyncResult<SegmentPresignUploadResponse> HttpSnapshotBackend::segment_presign_upload(
    const SegmentPresignUploadRequest& request) {
  constexpr std::string_view kPath = "/vault/segment/presign-upload";
  return json_request<SegmentPresignUploadResponse>("POST", kPath, qm_base::to_json_text(request),
                                                    unreadable(kPath));
}

SyncResult<void> HttpSnapshotBackend::segment_upload(
    const std::string& upload_url, const std::map<std::string, std::string>& headers,
    std::string segment) {
  std::vector<qm_base::HttpHeader> list;
  list.reserve(headers.size());
  for (const auto& [name, value] : headers) list.push_back({name, value});
  return presigned_upload(upload_url, std::move(list), std::move(segment),
                          "segment_upload_refused");
}

SyncResult<SegmentVerifyResponse> HttpSnapshotBackend::segment_verify(
    const std::string& object_id) {
  constexpr std::string_view kPath = "/vault/segment/presign-upload/verify";
  return json_request<SegmentVerifyResponse>(
      "POST", kPath, qm_base::to_json_text(SegmentObjectRequest{object_id}), unreadable(kPath));
}

SyncResult<SegmentPresignDownloadResponse> HttpSnapshotBackend::segment_presign_download(
    const std::string& object_id) {
  constexpr std::string_view kPath = "/vault/segment/presign-download";
  return json_request<SegmentPresignDownloadResponse>(
      "POST", kPath, qm_base::to_json_text(SegmentObjectRequest{object_id}), unreadable(kPath));
}

SyncResult<std::uint64_t> HttpSnapshotBackend::segment_download(const std::string& download_url,
                                                                std::uint64_t expected_size,
                                                                ByteSink& sink) {
  qm_base::HttpRequest request;
  request.url = download_url;
  const auto timeout = transfer_timeout(expected_size);
  request.connect_timeout = timeout;
  request.total_timeout = timeout;
  request.stall_timeout = timeouts_.chunk;
  SegmentDownload download(expected_size, sink);
  request.sink = &download;
  auto sent = client_->send(request);
  if (download.failure()) return make_unexpected(*download.failure());
  if (download.head_seen()) {
    const std::uint16_t status = download.status();
    if (status >= 500) return make_unexpected(SyncError::server_error(status));
    if (status < 200 || status > 299) {
      return make_unexpected(SyncError::rejected(status, "segment_download_refused"));
    }
  }
  if (!sent) return make_unexpected(network(sent.error()));
  return download.total();
}

SyncResult<SegmentConfirmResponse> HttpSnapshotBackend::segment_confirm(
    const std::vector<std::string>& object_ids) {
  constexpr std::string_view kPath = "/vault/segment/confirm";
  return json_request<SegmentConfirmResponse>(
      "POST", kPath, qm_base::to_json_text(SegmentConfirmRequest{object_ids}), unreadable(kPath));
}

SyncResult<KeyEpochStageWithdrawResponse> HttpSnapshotBackend::key_epoch_stage_withdraw(
    const KeyEpochStageWithdrawRequest& request) {
  constexpr std::string_view kPath = "/vault/key-epoch/stage/withdraw";
  return json_request<KeyEpochStageWithdrawResponse>("POST", kPath, qm_base::to_json_text(request),
                                                     unreadable(kPath));
}

}  // namespace qm_transport
