// Staging files, the stale-file sweep, the SQLite error mapping and the
// connection rules shared by the snapshot export, import and merge.
#include "qm_transport/snapshot_staging.h"

#include <fcntl.h>
#include <qm_base/random.h>
#include <qm_base/sqlite.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace qm_transport {
namespace {

constexpr std::array<std::uint8_t, 16> kSqliteHeader = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                                        'o', 'r', 'm', 'a', 't', ' ', '3', 0};

std::string errno_text(int error_number) {
  return std::error_code(error_number, std::generic_category()).message();
}

bool file_exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::string hex_lower(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0f]);
  }
  return out;
}

SyncResult<TempFile> TempFile::beside(std::string_view vault_path, std::string_view tag) {
  std::array<std::uint8_t, 8> draw{};
  if (!qm_base::random_bytes(draw)) {
    return qm_base::make_unexpected(
        SyncError::snapshot_error("staging name: random source failed"));
  }
  std::string path(vault_path);
  path += '.';
  path += tag;
  path += '-';
  path += hex_lower(draw);
  return TempFile(std::move(path));
}

TempFile::TempFile(TempFile&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    remove_files();
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

TempFile::~TempFile() { remove_files(); }

void TempFile::remove_files() noexcept {
  if (path_.empty()) return;
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    ::unlink((path_ + suffix).c_str());
  }
}

std::size_t sweep_stale_sync_files(std::string_view vault_path) {
  namespace fs = std::filesystem;
  const fs::path path{std::string(vault_path)};
  if (!path.has_filename()) return 0;
  const std::string name = path.filename().string();
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  const std::string export_prefix = name + "." + std::string(kExportTag) + "-";
  const std::string import_prefix = name + "." + std::string(kImportTag) + "-";
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return 0;
  std::size_t removed = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string entry = it->path().filename().string();
    if (entry.starts_with(export_prefix) || entry.starts_with(import_prefix)) {
      if (::unlink(it->path().c_str()) == 0) ++removed;
    }
  }
  return removed;
}

SyncError sqlite_err(std::string_view step, const qm_base::sqlite::SqliteError& error) {
  std::string text(step);
  text += ": ";
  text += error.detail;
  return SyncError::snapshot_error(std::move(text));
}

bool has_sqlite_header(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= kSqliteHeader.size() &&
         std::memcmp(bytes.data(), kSqliteHeader.data(), kSqliteHeader.size()) == 0;
}

qm_base::Result<void, std::string> write_new_private_file(const std::string& path,
                                                          std::span<const std::uint8_t> bytes,
                                                          bool sync) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return qm_base::make_unexpected(errno_text(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int saved = errno;
      ::close(fd);
      return qm_base::make_unexpected(errno_text(saved));
    }
    done += static_cast<std::size_t>(n);
  }
  if (sync && ::fsync(fd) != 0) {
    const int saved = errno;
    ::close(fd);
    return qm_base::make_unexpected(errno_text(saved));
  }
  if (::close(fd) != 0) return qm_base::make_unexpected(errno_text(errno));
  return {};
}

qm_base::Result<qm_base::SecretBytes, std::string> read_private_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return qm_base::make_unexpected(errno_text(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int saved = errno;
    ::close(fd);
    return qm_base::make_unexpected(errno_text(saved));
  }
  qm_base::SecretBytes out(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int saved = n < 0 ? errno : EIO;
      ::close(fd);
      return qm_base::make_unexpected(n < 0 ? errno_text(saved)
                                            : std::string("file shrank while read"));
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return out;
}

qm_base::Result<qm_base::sqlite::Connection, qm_base::sqlite::SqliteError> open_db(
    const std::string& path, OpenMode mode) {
  qm_base::sqlite::OpenOptions options;
  options.read_only = mode == OpenMode::ReadOnly;
  options.create = mode == OpenMode::ReadWriteCreate;
  options.threading = qm_base::sqlite::ThreadingMode::no_mutex;
  options.busy_timeout = std::chrono::milliseconds(0);
  return qm_base::sqlite::Connection::open(path, options);
}

SyncResult<qm_base::sqlite::Connection> open_private_copy(const std::string& path,
                                                          std::string_view step) {
  QM_TRY_ASSIGN(auto conn, open_db(path, OpenMode::ReadWrite),
                [&](const qm_base::sqlite::SqliteError& e) { return sqlite_err(step, e); });
  QM_TRY_ASSIGN(auto stmt, conn.prepare("PRAGMA journal_mode=DELETE"),
                [&](const qm_base::sqlite::SqliteError& e) { return sqlite_err(step, e); });
  QM_TRY_ASSIGN(auto state, stmt.step(),
                [&](const qm_base::sqlite::SqliteError& e) { return sqlite_err(step, e); });
  if (state != qm_base::sqlite::Statement::Step::row || stmt.column_text(0) != "delete") {
    return qm_base::make_unexpected(
        SyncError::snapshot_error(std::string(step) + ": copy kept its write-ahead log"));
  }
  return conn;
}

SyncResult<void> close_private_copy(qm_base::sqlite::Connection connection, const std::string& path,
                                    std::string_view step) {
  { qm_base::sqlite::Connection closing = std::move(connection); }
  for (const char* suffix : {"-wal", "-journal"}) {
    if (file_exists(path + suffix)) {
      return qm_base::make_unexpected(
          SyncError::snapshot_error(std::string(step) + ": copy not closed cleanly"));
    }
  }
  ::unlink((path + "-shm").c_str());
  return {};
}

}  // namespace qm_transport
