#include "qm_transport/stream_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qm_transport {

IoError IoError::from_errno(int error_number) {
  switch (error_number) {
    case ENOENT:
      return IoError(IoErrorKind::NotFound);
    case EACCES:
    case EPERM:
      return IoError(IoErrorKind::PermissionDenied);
    case EEXIST:
      return IoError(IoErrorKind::AlreadyExists);
    case EINTR:
      return IoError(IoErrorKind::Interrupted);
    case EINVAL:
      return IoError(IoErrorKind::InvalidInput);
    case ENOSPC:
      return IoError(IoErrorKind::StorageFull);
    default: {
      char buffer[256] = {};
      // GNU strerror_r returns the text, which may or may not live in `buffer`.
      return IoError(IoErrorKind::Other, strerror_r(error_number, buffer, sizeof buffer));
    }
  }
}

IoResult<std::size_t> read_full(ByteSource& source, std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    auto n = source.read(out.subspan(filled));
    if (!n) {
      if (n.error().kind == IoErrorKind::Interrupted) continue;
      return qm_base::make_unexpected(std::move(n).error());
    }
    if (*n == 0) break;
    filled += *n;
  }
  return filled;
}

IoResult<std::size_t> SpanSource::read(std::span<std::uint8_t> out) {
  const std::size_t n = std::min(out.size(), bytes_.size());
  std::copy_n(bytes_.begin(), n, out.begin());
  bytes_ = bytes_.subspan(n);
  return n;
}

IoResult<std::size_t> ExactLengthSource::read(std::span<std::uint8_t> out) {
  if (left_ == 0 || out.empty()) return std::size_t{0};
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left_));
  QM_TRY_ASSIGN(const std::size_t n, inner_.read(out.first(want)));
  if (n == 0) return qm_base::make_unexpected(IoError(IoErrorKind::UnexpectedEof));
  left_ -= n;
  return n;
}

IoResult<void> VectorSink::write_all(std::span<const std::uint8_t> bytes) {
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  return {};
}

IoResult<FileSource> FileSource::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return qm_base::make_unexpected(IoError::from_errno(errno));
  return FileSource(fd);
}

FileSource::FileSource(FileSource&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FileSource::~FileSource() {
  if (fd_ >= 0) ::close(fd_);
}

IoResult<std::size_t> FileSource::read(std::span<std::uint8_t> out) {
  const ssize_t n = ::read(fd_, out.data(), out.size());
  if (n < 0) return qm_base::make_unexpected(IoError::from_errno(errno));
  return static_cast<std::size_t>(n);
}

IoResult<FileSink> FileSink::create(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return qm_base::make_unexpected(IoError::from_errno(errno));
  FileSink sink(fd);
  // A file that already existed keeps its mode; plaintext is owner-only.
  if (::fchmod(fd, 0600) != 0) return qm_base::make_unexpected(IoError::from_errno(errno));
  return sink;
}

FileSink::FileSink(FileSink&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FileSink::~FileSink() {
  if (fd_ >= 0) ::close(fd_);
}

IoResult<void> FileSink::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return qm_base::make_unexpected(IoError::from_errno(errno));
    }
    if (n == 0) return qm_base::make_unexpected(IoError(IoErrorKind::WriteZero));
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

IoResult<void> FileSink::flush() {
  if (::fsync(fd_) != 0) return qm_base::make_unexpected(IoError::from_errno(errno));
  return {};
}

IoResult<void> rename_durably(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return qm_base::make_unexpected(IoError::from_errno(errno));
  }
  std::filesystem::path dir = to.parent_path();
  if (dir.empty()) dir = ".";
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return qm_base::make_unexpected(IoError::from_errno(errno));
  const int rc = ::fsync(fd);
  const int saved = errno;
  ::close(fd);
  if (rc != 0) return qm_base::make_unexpected(IoError::from_errno(saved));
  return {};
}

}  // namespace qm_transport
