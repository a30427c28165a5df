// The ledger's entries and checkpoint in an SQLite database.

#include "qm_audit_ledger/sqlite_backend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>

namespace qm_audit_ledger {
namespace {

namespace sql = qm_base::sqlite;

constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS audit_entries (
  position   INTEGER PRIMARY KEY,
  sequence   INTEGER NOT NULL,
  timestamp  TEXT NOT NULL,
  kind       TEXT NOT NULL,
  entry_hash TEXT NOT NULL,
  prev_hash  TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS audit_checkpoint (
  id         INTEGER PRIMARY KEY CHECK (id = 1),
  sequence   INTEGER NOT NULL,
  entry_hash TEXT NOT NULL
);
)sql";

AuditLedgerError storage_error(const sql::SqliteError& e) {
  return AuditLedgerError(AuditLedgerErrorKind::Storage, e.message());
}

// SQLite integers are signed: sequences are stored with the same 64 bits.
std::int64_t to_column(std::uint64_t sequence) { return std::bit_cast<std::int64_t>(sequence); }
std::uint64_t from_column(std::int64_t value) { return std::bit_cast<std::uint64_t>(value); }

// Creates the file, owner read and write only, when it does not exist yet,
// and keeps an existing one at those rights.
AuditResult<void> prepare_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0 || ::fchmod(fd, 0600) != 0) {
    const int err = errno;
    if (fd >= 0) ::close(fd);
    char buffer[256] = {};
    // GNU strerror_r returns the text, which may or may not live in `buffer`;
    // unlike strerror it is safe while other threads report errors too.
    const char* description = strerror_r(err, buffer, sizeof buffer);
    return qm_base::make_unexpected(AuditLedgerError(AuditLedgerErrorKind::Storage, description));
  }
  ::close(fd);
  return {};
}

}  // namespace

AuditResult<SqliteAuditStorage> SqliteAuditStorage::open(const std::string& path) {
  QM_TRY(prepare_file(path));
  sql::OpenOptions options;
  options.create = false;
  QM_TRY_ASSIGN(sql::Connection db, sql::Connection::open(path, options), storage_error);
  return with_schema(std::move(db));
}

AuditResult<SqliteAuditStorage> SqliteAuditStorage::open_in_memory() {
  QM_TRY_ASSIGN(sql::Connection db, sql::Connection::open_in_memory(), storage_error);
  return with_schema(std::move(db));
}

AuditResult<SqliteAuditStorage> SqliteAuditStorage::with_schema(sql::Connection db) {
  QM_TRY(db.exec(kSchema), storage_error);
  return SqliteAuditStorage(std::move(db));
}

AuditResult<std::optional<Checkpoint>> SqliteAuditStorage::load_checkpoint() {
  QM_TRY_ASSIGN(
      auto stmt,
      db_.prepare_cached("SELECT sequence, entry_hash FROM audit_checkpoint WHERE id = 1"),
      storage_error);
  QM_TRY_ASSIGN(const sql::Statement::Step step, stmt->step(), storage_error);
  if (step == sql::Statement::Step::done) return std::nullopt;
  return Checkpoint{from_column(stmt->column_int64(0)), stmt->column_text(1)};
}

AuditResult<void> SqliteAuditStorage::save_checkpoint(const Checkpoint& checkpoint) {
  QM_TRY_ASSIGN(auto stmt,
                db_.prepare_cached("INSERT OR REPLACE INTO audit_checkpoint (id, sequence, "
                                   "entry_hash) VALUES (1, ?1, ?2)"),
                storage_error);
  QM_TRY(stmt->bind(1, to_column(checkpoint.sequence)), storage_error);
  QM_TRY(stmt->bind(2, checkpoint.entry_hash), storage_error);
  QM_TRY(stmt->run(), storage_error);
  return {};
}

AuditResult<void> SqliteAuditStorage::append(const AuditEntry& entry) {
  QM_TRY_ASSIGN(auto stmt,
                db_.prepare_cached("INSERT INTO audit_entries (sequence, timestamp, kind, "
                                   "entry_hash, prev_hash) VALUES (?1, ?2, ?3, ?4, ?5)"),
                storage_error);
  QM_TRY(stmt->bind(1, to_column(entry.sequence)), storage_error);
  QM_TRY(stmt->bind(2, entry.timestamp), storage_error);
  QM_TRY(stmt->bind(3, kind_json(entry.kind)), storage_error);
  QM_TRY(stmt->bind(4, entry.entry_hash), storage_error);
  QM_TRY(stmt->bind(5, entry.prev_hash), storage_error);
  QM_TRY(stmt->run(), storage_error);
  return {};
}

AuditResult<std::vector<AuditEntry>> SqliteAuditStorage::read_all() {
  return read_entries(std::nullopt);
}

AuditResult<std::vector<AuditEntry>> SqliteAuditStorage::read_from(std::uint64_t sequence) {
  return read_entries(sequence);
}

AuditResult<std::vector<AuditEntry>> SqliteAuditStorage::read_entries(
    std::optional<std::uint64_t> from) {
  QM_TRY_ASSIGN(auto stmt,
                db_.prepare_cached("SELECT sequence, timestamp, kind, entry_hash, prev_hash "
                                   "FROM audit_entries ORDER BY position"),
                storage_error);
  std::vector<AuditEntry> out;
  while (true) {
    QM_TRY_ASSIGN(const sql::Statement::Step step, stmt->step(), storage_error);
    if (step == sql::Statement::Step::done) break;
    AuditEntry entry;
    entry.sequence = from_column(stmt->column_int64(0));
    // Sequences compare as unsigned, which SQL on the signed column would not.
    if (from && entry.sequence < *from) continue;
    entry.timestamp = stmt->column_text(1);
    QM_TRY_ASSIGN(entry.kind, qm_base::read_json_text<AuditEventKind>(stmt->column_text(2)),
                  [](const qm_base::JsonError& e) {
                    return AuditLedgerError(AuditLedgerErrorKind::Serialization, e.message());
                  });
    entry.entry_hash = stmt->column_text(3);
    entry.prev_hash = stmt->column_text(4);
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace qm_audit_ledger
