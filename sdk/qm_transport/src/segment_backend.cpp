// The backend-independent pieces of the segment store: hashing a segment file
// before its upload and classifying a failed fetch, so that callers can tell
// an unreachable service from an object that is gone or damaged.
#include "qm_transport/segment_backend.h"

#include <fcntl.h>
#include <qm_base/encoding.h>
#include <sodium.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace qm_transport {

struct HashSink::State {
  crypto_hash_sha256_state sha;
};

HashSink::HashSink() : state_(std::make_unique<State>()) { crypto_hash_sha256_init(&state_->sha); }

HashSink::~HashSink() = default;

std::error_code HashSink::write(std::string_view bytes) {
  crypto_hash_sha256_update(&state_->sha, reinterpret_cast<const unsigned char*>(bytes.data()),
                            bytes.size());
  return {};
}

std::string HashSink::hex_digest() const {
  // Finishing consumes the state, so a copy is finished.
  crypto_hash_sha256_state copy = state_->sha;
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&copy, digest.data());
  return qm_base::hex_encode(digest);
}

SyncResult<std::string> sha256_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return qm_base::make_unexpected(
        SyncError::snapshot_error("segment open: " + std::generic_category().message(errno)));
  }
  HashSink sink;
  std::array<char, 8192> block{};
  for (;;) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return qm_base::make_unexpected(
          SyncError::snapshot_error("segment read: " + std::generic_category().message(error)));
    }
    if (got == 0) break;
    (void)sink.write(std::string_view(block.data(), static_cast<std::size_t>(got)));
  }
  ::close(fd);
  return sink.hex_digest();
}

SegmentFetchFailure segment_fetch_failure_from_transfer_error(const SyncError& error) {
  switch (error.kind) {
    case SyncErrorKind::Network:
      return error.detail == "connect" || error.detail == "offline"
                 ? SegmentFetchFailure::Unreachable
                 : SegmentFetchFailure::Failed;
    case SyncErrorKind::NotConfigured:
      return SegmentFetchFailure::Unreachable;
    case SyncErrorKind::Rejected:
      return error.status == 404 && error.service_code == "object_not_found"
                 ? SegmentFetchFailure::NotFound
                 : SegmentFetchFailure::Failed;
    case SyncErrorKind::HashMismatch:
      return SegmentFetchFailure::Mismatch;
    default:
      return SegmentFetchFailure::Failed;
  }
}

}  // namespace qm_transport
