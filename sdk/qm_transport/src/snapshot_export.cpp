// The whole-vault export by "VACUUM INTO" into a private staging copy.
#include "qm_transport/snapshot_export.h"

#include <qm_base/sqlite.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "qm_transport/snapshot_staging.h"
#include "qm_transport/vault_identity.h"

namespace qm_transport {
namespace {

using qm_base::sqlite::SqliteError;

auto mapped(std::string_view step) {
  return [step](const SqliteError& e) { return sqlite_err(step, e); };
}

}  // namespace

SyncResult<void> vacuum_vault_into(const std::string& vault_path, const std::string& target) {
  QM_TRY_ASSIGN(auto conn, open_db(vault_path, OpenMode::ReadWrite), mapped("open vault"));
  QM_TRY(conn.set_busy_timeout(std::chrono::milliseconds(kVaultBusyTimeoutMs)),
         mapped("busy_timeout"));
  // SQLite would create the target with the process's default mode; an empty
  // file made here first keeps it private, and O_EXCL refuses a planted one.
  ::unlink(target.c_str());
  QM_TRY(write_new_private_file(target, {}, false),
         [](const std::string& e) { return SyncError::snapshot_error("stage export: " + e); });
  QM_TRY_ASSIGN(auto stmt, conn.prepare("VACUUM INTO ?1"), mapped("vacuum into"));
  QM_TRY(stmt.bind_text(1, target), mapped("vacuum into"));
  QM_TRY(stmt.run(), mapped("vacuum into"));
  return {};
}

SyncResult<qm_base::SecretBytes> export_vault_file_stamped(
    const std::string& vault_path, std::optional<std::uint64_t> high_water) {
  struct stat st {};
  if (::stat(vault_path.c_str(), &st) != 0) {
    return qm_base::make_unexpected(SyncError::snapshot_error("vault file does not exist"));
  }
  QM_TRY_ASSIGN(TempFile staged, TempFile::beside(vault_path, kExportTag));
  QM_TRY(vacuum_vault_into(vault_path, staged.path()));
  {
    QM_TRY_ASSIGN(auto copy, open_private_copy(staged.path(), "open export"));
    QM_TRY_ASSIGN(auto del, copy.prepare("DELETE FROM vault_state WHERE key = ?1"),
                  mapped("export vault id"));
    QM_TRY(del.bind_text(1, kVaultIdKey), mapped("export vault id"));
    QM_TRY(del.run(), mapped("export vault id"));
    del = {};
    if (high_water) QM_TRY(record_high_water_conn(copy, *high_water));
    QM_TRY(close_private_copy(std::move(copy), staged.path(), "close export"));
  }
  QM_TRY_ASSIGN(
      qm_base::SecretBytes bytes, read_private_file(staged.path()),
      [](const std::string& e) { return SyncError::snapshot_error("read export: " + e); });
  if (!has_sqlite_header(bytes.span())) {
    return qm_base::make_unexpected(SyncError::snapshot_error("export is not a SQLite database"));
  }
  return bytes;
}

SyncResult<qm_base::SecretBytes> export_vault_file(const std::string& vault_path) {
  return export_vault_file_stamped(vault_path, std::nullopt);
}

}  // namespace qm_transport
