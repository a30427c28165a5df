#include "qm_transport/persistence.h"

#include <fcntl.h>
#include <qm_base/digest.h>
#include <qm_base/encoding.h>
#include <qm_base/file.h>
#include <qm_base/json.h>
#include <qm_base/unicode.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

namespace qm_transport {
namespace {

namespace fs = std::filesystem;

constexpr char kMagic[4] = {'Z', 'P', 'S', 'B'};
constexpr std::size_t kHeaderLen = 44;

std::string errno_text(int error_number) {
  char buffer[256] = {};
  // GNU strerror_r returns the text, which may or may not live in `buffer`.
  return strerror_r(error_number, buffer, sizeof buffer);
}

SyncError failure(std::string_view prefix, std::string_view text) {
  return SyncError::general(std::string(prefix) + std::string(text));
}

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
  fs::path out = path;
  out += std::string(suffix);
  return out;
}

// An open file descriptor, closed when dropped.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Flushes the directory that holds `path`, so that a rename into it survives
// a power loss.
bool sync_directory(const fs::path& path) {
  fs::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  const Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.ok()) return false;
  return ::fsync(fd.get()) == 0;
}

// Writes `parts` to `target` durably (qm_base::write_file_durably), naming the
// failed step with its prefix.
SyncResult<void> write_durably(const fs::path& target,
                               std::initializer_list<std::span<const std::uint8_t>> parts,
                               std::string_view write_prefix, std::string_view rename_prefix) {
  const std::vector<std::span<const std::uint8_t>> list(parts);
  if (const auto failure_at = qm_base::write_file_durably(target.string(), list)) {
    const std::string_view prefix =
        failure_at->step == qm_base::FileWriteStep::kWrite ? write_prefix : rename_prefix;
    return qm_base::make_unexpected(failure(prefix, errno_text(failure_at->error_number)));
  }
  return {};
}

// The whole file, or nullopt when it does not exist.
SyncResult<std::optional<std::string>> read_file(const fs::path& path, std::string_view prefix) {
  const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) {
    if (errno == ENOENT) return std::optional<std::string>();
    return qm_base::make_unexpected(failure(prefix, errno_text(errno)));
  }
  std::string out;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return qm_base::make_unexpected(failure(prefix, errno_text(errno)));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return std::optional<std::string>(std::move(out));
}

SyncResult<std::optional<BaseSnapshot>> load_base(const fs::path& path) {
  QM_TRY_ASSIGN(const std::optional<std::string> file, read_file(path, "read sync base: "));
  if (!file || file->size() < kHeaderLen || file->compare(0, 4, kMagic, 4) != 0) {
    return std::optional<BaseSnapshot>();
  }
  BaseSnapshot snapshot;
  for (std::size_t i = 4; i < 12; ++i) {
    snapshot.vault_version = (snapshot.vault_version << 8) | static_cast<std::uint8_t>((*file)[i]);
  }
  const auto* data = reinterpret_cast<const std::uint8_t*>(file->data());
  snapshot.blob_hash = qm_base::hex_encode(std::span(data + 12, 32));
  snapshot.bytes.assign(data + kHeaderLen, data + file->size());
  return std::optional<BaseSnapshot>(std::move(snapshot));
}

SyncResult<void> save_base(const fs::path& path, const BaseSnapshot& snapshot) {
  std::uint8_t header[12];
  std::memcpy(header, kMagic, 4);
  for (int i = 0; i < 8; ++i) {
    header[4 + i] = static_cast<std::uint8_t>(snapshot.vault_version >> (56 - 8 * i));
  }
  std::uint8_t hash[32] = {};
  if (snapshot.blob_hash.size() != 64 || !qm_base::hex_decode_into(snapshot.blob_hash, hash)) {
    return qm_base::make_unexpected(failure("write sync base: ", "bad blob hash"));
  }
  return write_durably(
      path,
      {std::span<const std::uint8_t>(header), std::span<const std::uint8_t>(hash), snapshot.bytes},
      "write sync base: ", "rename sync base: ");
}

std::string pretty_json(std::string_view compact) {
  std::string out;
  out.reserve(compact.size() * 2);
  int depth = 0;
  auto newline = [&] {
    out.push_back('\n');
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
  };
  bool in_string = false;
  for (std::size_t i = 0; i < compact.size(); ++i) {
    const char c = compact[i];
    if (in_string) {
      out.push_back(c);
      if (c == '\\' && i + 1 < compact.size()) {
        out.push_back(compact[++i]);
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        out.push_back(c);
        break;
      case '{':
      case '[':
        out.push_back(c);
        if (i + 1 < compact.size() && (compact[i + 1] == '}' || compact[i + 1] == ']')) {
          out.push_back(compact[++i]);
        } else {
          ++depth;
          newline();
        }
        break;
      case '}':
      case ']':
        --depth;
        newline();
        out.push_back(c);
        break;
      case ',':
        out.push_back(c);
        newline();
        break;
      case ':':
        out.append(": ");
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace

BaseSnapshot BaseSnapshot::make(std::uint64_t vault_version, std::vector<std::uint8_t> bytes) {
  BaseSnapshot snapshot;
  snapshot.vault_version = vault_version;
  snapshot.blob_hash = sha256_hex(bytes);
  snapshot.bytes = std::move(bytes);
  return snapshot;
}

bool BaseSnapshot::intact() const { return sha256_hex(bytes) == blob_hash; }

std::string BaseSnapshot::debug_string() const {
  return "BaseSnapshot { vault_version: " + std::to_string(vault_version) + ", blob_hash: \"" +
         blob_hash + "\", len: " + std::to_string(bytes.size()) + " }";
}

FileBaseSnapshotStore FileBaseSnapshotStore::from_vault_path(const fs::path& vault_path) {
  return FileBaseSnapshotStore(with_suffix(vault_path, ".sync_state.base"));
}

fs::path FileBaseSnapshotStore::pending_path() const { return with_suffix(path_, ".pending"); }

SyncResult<std::optional<BaseSnapshot>> FileBaseSnapshotStore::load() const {
  return load_base(path_);
}
SyncResult<void> FileBaseSnapshotStore::save(const BaseSnapshot& snapshot) {
  return save_base(path_, snapshot);
}
SyncResult<std::optional<BaseSnapshot>> FileBaseSnapshotStore::load_pending() const {
  return load_base(pending_path());
}
SyncResult<void> FileBaseSnapshotStore::save_pending(const BaseSnapshot& snapshot) {
  return save_base(pending_path(), snapshot);
}

SyncResult<void> FileBaseSnapshotStore::promote_pending() {
  const fs::path pending = pending_path();
  if (::rename(pending.c_str(), path_.c_str()) != 0) {
    if (errno == ENOENT) return {};
    return qm_base::make_unexpected(failure("promote sync base: ", errno_text(errno)));
  }
  if (!sync_directory(path_)) {
    return qm_base::make_unexpected(failure("promote sync base: ", errno_text(errno)));
  }
  return {};
}

SyncResult<void> FileBaseSnapshotStore::discard_pending() {
  const fs::path pending = pending_path();
  if (::unlink(pending.c_str()) != 0 && errno != ENOENT) {
    return qm_base::make_unexpected(failure("discard sync base: ", errno_text(errno)));
  }
  return {};
}

FileSyncStatePersistence FileSyncStatePersistence::from_vault_path(const fs::path& vault_path) {
  return FileSyncStatePersistence(with_suffix(vault_path, ".sync_state.json"));
}

SyncResult<std::optional<SnapshotSyncState>> FileSyncStatePersistence::load() const {
  QM_TRY_ASSIGN(const std::optional<std::string> text, read_file(path_, "read sync state: "));
  if (!text) return std::optional<SnapshotSyncState>();
  if (!qm_base::is_valid_utf8(*text)) {
    return qm_base::make_unexpected(
        failure("read sync state: ", "stream did not contain valid UTF-8"));
  }
  QM_TRY_ASSIGN(
      SnapshotSyncState state, qm_base::read_json_text<SnapshotSyncState>(*text),
      [](const qm_base::JsonError& e) { return failure("parse sync state: ", e.message()); });
  return std::optional<SnapshotSyncState>(std::move(state));
}

SyncResult<void> FileSyncStatePersistence::save(const SnapshotSyncState& state) {
  const std::string text = pretty_json(qm_base::to_json_text(state));
  return write_durably(path_, {qm_base::as_bytes(text)},
                       "write sync state: ", "rename sync state: ");
}

InMemoryBaseSnapshotStore::InMemoryBaseSnapshotStore() : slots_(std::make_shared<Slots>()) {}

SyncResult<std::optional<BaseSnapshot>> InMemoryBaseSnapshotStore::load() const {
  const std::lock_guard lock(slots_->mutex);
  return slots_->base;
}
SyncResult<void> InMemoryBaseSnapshotStore::save(const BaseSnapshot& snapshot) {
  BaseSnapshot copy = snapshot;
  const std::lock_guard lock(slots_->mutex);
  slots_->base = std::move(copy);
  return {};
}
SyncResult<std::optional<BaseSnapshot>> InMemoryBaseSnapshotStore::load_pending() const {
  const std::lock_guard lock(slots_->mutex);
  return slots_->pending;
}
SyncResult<void> InMemoryBaseSnapshotStore::save_pending(const BaseSnapshot& snapshot) {
  BaseSnapshot copy = snapshot;
  const std::lock_guard lock(slots_->mutex);
  slots_->pending = std::move(copy);
  return {};
}
SyncResult<void> InMemoryBaseSnapshotStore::promote_pending() {
  const std::lock_guard lock(slots_->mutex);
  if (slots_->pending) {
    slots_->base = std::move(slots_->pending);
    slots_->pending.reset();
  }
  return {};
}
SyncResult<void> InMemoryBaseSnapshotStore::discard_pending() {
  const std::lock_guard lock(slots_->mutex);
  slots_->pending.reset();
  return {};
}
void InMemoryBaseSnapshotStore::clear() {
  const std::lock_guard lock(slots_->mutex);
  slots_->base.reset();
  slots_->pending.reset();
}

SyncResult<std::optional<SnapshotSyncState>> InMemorySyncStatePersistence::load() const {
  const std::lock_guard lock(mutex_);
  return state_;
}
SyncResult<void> InMemorySyncStatePersistence::save(const SnapshotSyncState& state) {
  SnapshotSyncState copy = state;
  const std::lock_guard lock(mutex_);
  state_ = std::move(copy);
  return {};
}

}  // namespace qm_transport
