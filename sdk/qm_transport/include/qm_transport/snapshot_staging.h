// What every whole-vault snapshot operation shares: the private staging files
// beside the vault (random names, created exclusively with mode 0600), the
// sweep that removes the ones a crashed run left behind, the one mapping of a
// SQLite failure to a SyncError, and the connection rules.
//
// Staging names are the vault path, ".", a tag ("sync-export" or
// "sync-import"), "-" and 16 lower-case hexadecimal digits drawn from the
// operating system's random source, so no other process can guess them.
//
// Thread safety: free functions and move-only values; any thread.
#pragma once

#include <qm_base/secret.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "qm_transport/sync_error.h"

namespace qm_base::sqlite {
class Connection;
struct SqliteError;
}  // namespace qm_base::sqlite

namespace qm_transport {

inline constexpr std::string_view kExportTag = "sync-export";
inline constexpr std::string_view kImportTag = "sync-import";

// A staging path beside the vault. Making one creates nothing; when it goes
// out of scope the file and its "-journal", "-wal" and "-shm" companions are
// removed (a failed removal is ignored).
class TempFile {
 public:
  // The staging path for `tag`, or a snapshot_error when the random source
  // fails (never a guessable fallback name).
  static SyncResult<TempFile> beside(std::string_view vault_path, std::string_view tag);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  const std::string& path() const { return path_; }

 private:
  explicit TempFile(std::string path) : path_(std::move(path)) {}
  void remove_files() noexcept;
  std::string path_;
};

// Removes the staging files a crashed run left beside `vault_path` and
// returns how many were removed; 0 when the directory cannot be listed.
std::size_t sweep_stale_sync_files(std::string_view vault_path);

// snapshot_error "<step>: <SQLite's text>".
SyncError sqlite_err(std::string_view step, const qm_base::sqlite::SqliteError& error);

// True when `bytes` begin with the 16-byte SQLite header.
bool has_sqlite_header(std::span<const std::uint8_t> bytes);

// Creates `path` new (it must not exist, links not followed) with mode 0600,
// writes `bytes`, flushes them to disk when `sync` and closes it. Returns
// nothing, or the system's error text.
qm_base::Result<void, std::string> write_new_private_file(const std::string& path,
                                                          std::span<const std::uint8_t> bytes,
                                                          bool sync);

// Reads the whole file into a wiping buffer, or the system's error text.
qm_base::Result<qm_base::SecretBytes, std::string> read_private_file(const std::string& path);

// How the snapshot operations open SQLite: read-only; read-write on an
// existing file; read-write creating it. Never a URI, no SQLite mutex, and
// no busy timeout until the caller sets one.
enum class OpenMode : std::uint8_t { ReadOnly, ReadWrite, ReadWriteCreate };
qm_base::Result<qm_base::sqlite::Connection, qm_base::sqlite::SqliteError> open_db(
    const std::string& path, OpenMode mode);

// The live vault's connections wait this long for another writer.
inline constexpr int kVaultBusyTimeoutMs = 10000;

// Opens a private copy read-write and switches it to rollback journaling, so
// that every committed write lands in the file itself: a copy left in WAL
// mode would keep late writes in a "-wal" file that a failed checkpoint on
// close never folds back. `step` names the open in the error.
SyncResult<qm_base::sqlite::Connection> open_private_copy(const std::string& path,
                                                          std::string_view step);

// Closes a copy opened by open_private_copy and checks that the close left
// the file whole: a "-journal" or "-wal" still beside it means the last
// writes are not (all) in the file. Returns a snapshot_error naming `step`.
SyncResult<void> close_private_copy(qm_base::sqlite::Connection connection, const std::string& path,
                                    std::string_view step);

// The lower-case hexadecimal text of `bytes`.
std::string hex_lower(std::span<const std::uint8_t> bytes);

}  // namespace qm_transport
