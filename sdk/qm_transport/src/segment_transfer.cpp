// Moving history segments through the segment store: one upload, one fetch,
// many confirmations.
#include "qm_transport/segment_transfer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>
#include <thread>

namespace qm_transport {
namespace {

using qm_base::make_unexpected;

// Writes to a file descriptor while hashing and counting.
class FileHashSink final : public ByteSink {
 public:
  explicit FileHashSink(int fd) : fd_(fd) {}
  std::error_code write(std::string_view bytes) override {
    std::string_view rest = bytes;
    while (!rest.empty()) {
      const ssize_t done = ::write(fd_, rest.data(), rest.size());
      if (done < 0) {
        if (errno == EINTR) continue;
        return std::error_code(errno, std::generic_category());
      }
      rest.remove_prefix(static_cast<std::size_t>(done));
    }
    (void)hash_.write(bytes);
    count_ += bytes.size();
    return {};
  }
  std::uint64_t count() const { return count_; }
  std::string digest() const { return hash_.hex_digest(); }

 private:
  int fd_;
  HashSink hash_;
  std::uint64_t count_ = 0;
};

}  // namespace

SyncResult<void> upload_segment_file(SegmentBackend& backend, const std::filesystem::path& file,
                                     const std::string& object_id, std::uint32_t key_epoch,
                                     bool allow_existing, const SegmentSleep& sleep) {
  std::error_code size_error;
  const std::uintmax_t length = std::filesystem::file_size(file, size_error);
  if (size_error) {
    return make_unexpected(SyncError::snapshot_error("segment open: " + size_error.message()));
  }
  QM_TRY_ASSIGN(const std::string digest, sha256_file(file));
  auto slot = backend.segment_presign_upload({object_id, length, digest, key_epoch});
  const bool exists = !slot && allow_existing && slot.error().kind == SyncErrorKind::Rejected &&
                      slot.error().status == 409 && slot.error().service_code == "object_exists";
  if (!slot && !exists) return make_unexpected(std::move(slot).error());
  if (slot) {
    std::string bytes;
    {
      const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        return make_unexpected(
            SyncError::snapshot_error("segment open: " + std::generic_category().message(errno)));
      }
      bytes.resize(static_cast<std::size_t>(length));
      std::size_t at = 0;
      while (at < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + at, bytes.size() - at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
          const int error = got < 0 ? errno : EIO;
          ::close(fd);
          return make_unexpected(
              SyncError::snapshot_error("segment read: " + std::generic_category().message(error)));
        }
        at += static_cast<std::size_t>(got);
      }
      ::close(fd);
    }
    QM_TRY(backend.segment_upload(slot->upload_url, slot->headers, std::move(bytes)));
  }
  std::chrono::milliseconds wait = kSegmentVerifyFirstWait;
  for (int attempt = 1;; ++attempt) {
    auto verified = backend.segment_verify(object_id);
    if (verified) {
      if (verified->verified && verified->sha256 == digest && verified->size_bytes == length) {
        return {};
      }
      return make_unexpected(SyncError::hash_mismatch(digest, verified->sha256));
    }
    if (verified.error().kind != SyncErrorKind::RateLimited || attempt == kSegmentVerifyAttempts) {
      return make_unexpected(std::move(verified).error());
    }
    if (sleep) {
      sleep(wait);
    } else {
      std::this_thread::sleep_for(wait);
    }
    wait *= 2;
  }
}

qm_base::Result<void, SegmentFetchFailure> fetch_segment(SegmentBackend& backend,
                                                         const std::string& object_id,
                                                         std::uint64_t expected_size,
                                                         const std::string& expected_sha256,
                                                         const std::filesystem::path& destination) {
  auto slot = backend.segment_presign_download(object_id);
  if (!slot) return make_unexpected(segment_fetch_failure_from_transfer_error(slot.error()));
  const int fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return make_unexpected(SegmentFetchFailure::Failed);
  FileHashSink sink(fd);
  const std::uint64_t maximum = expected_size == std::numeric_limits<std::uint64_t>::max()
                                    ? expected_size
                                    : expected_size + 1;
  auto written = backend.segment_download(slot->download_url, maximum, sink);
  std::optional<SegmentFetchFailure> failure;
  if (!written) {
    failure = written.error().kind == SyncErrorKind::BlobTooLarge
                  ? SegmentFetchFailure::Mismatch
                  : segment_fetch_failure_from_transfer_error(written.error());
  } else if (::fsync(fd) != 0) {
    failure = SegmentFetchFailure::Failed;
  } else if (sink.count() != expected_size || sink.digest() != expected_sha256) {
    failure = SegmentFetchFailure::Mismatch;
  }
  ::close(fd);
  if (failure) {
    // Never leave bytes that did not check out where the segment belongs.
    std::error_code ignored;
    std::filesystem::remove(destination, ignored);
    return make_unexpected(*failure);
  }
  return {};
}

SyncResult<SegmentConfirmResponse> confirm_segments(SegmentBackend& backend,
                                                    const std::vector<std::string>& object_ids) {
  constexpr std::size_t kBatch = 256;
  SegmentConfirmResponse total;
  for (std::size_t at = 0; at < object_ids.size(); at += kBatch) {
    const auto end =
        object_ids.begin() + static_cast<std::ptrdiff_t>(std::min(object_ids.size(), at + kBatch));
    const std::vector<std::string> batch(object_ids.begin() + static_cast<std::ptrdiff_t>(at), end);
    QM_TRY_ASSIGN(SegmentConfirmResponse part, backend.segment_confirm(batch));
    total.confirmed += part.confirmed;
    total.unknown.insert(total.unknown.end(), part.unknown.begin(), part.unknown.end());
  }
  return total;
}

}  // namespace qm_transport
