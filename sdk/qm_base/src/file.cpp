// Durable whole-file writes through a temporary file, a flush and a rename.
#include "qm_base/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qm_base {
namespace {

// Closes a descriptor on every path out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now, reporting the close's own failure (a late write error).
  int close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

FileWriteFailure failed(FileWriteStep step) { return FileWriteFailure{step, errno}; }

}  // namespace

std::optional<FileWriteFailure> write_file_durably(
    const std::string& path, std::span<const std::span<const std::uint8_t>> parts) {
  const std::string temp = path + ".tmp";
  Descriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return failed(FileWriteStep::kWrite);
  // A temporary file left by an earlier run keeps its old mode: narrow it.
  if (::fchmod(fd.get(), 0600) != 0) return failed(FileWriteStep::kWrite);
  for (const auto& part : parts) {
    if (!write_all(fd.get(), part)) return failed(FileWriteStep::kWrite);
  }
  if (::fsync(fd.get()) != 0) return failed(FileWriteStep::kWrite);
  if (fd.close() != 0) return failed(FileWriteStep::kWrite);
  if (::rename(temp.c_str(), path.c_str()) != 0) return failed(FileWriteStep::kRename);
  Descriptor dir(::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0 || ::fsync(dir.get()) != 0) return failed(FileWriteStep::kRename);
  return std::nullopt;
}

}  // namespace qm_base
