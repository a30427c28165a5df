// A storage backend that keeps the ledger in an SQLite database file, so that
// a reopened ledger continues its chain. Values are always bound, never
// spliced into SQL; a new file is created readable by its owner only (0600).
// Entries keep their append order; each append is one statement, so a failed
// write stores nothing.
//
// Thread safety: one thread at a time (like the ledger that owns it).
#pragma once

#include <qm_base/sqlite.h>

#include <optional>
#include <string>
#include <vector>

#include "qm_audit_ledger/backend.h"

namespace qm_audit_ledger {

class SqliteAuditStorage {
 public:
  // Opens (creating when missing) the database at `path` and its tables.
  // Error: `Storage` with SQLite's or the system's message.
  static AuditResult<SqliteAuditStorage> open(const std::string& path);
  // A private in-memory database.
  static AuditResult<SqliteAuditStorage> open_in_memory();

  AuditResult<std::optional<Checkpoint>> load_checkpoint();
  AuditResult<void> save_checkpoint(const Checkpoint& checkpoint);
  AuditResult<void> append(const AuditEntry& entry);
  AuditResult<std::vector<AuditEntry>> read_all();
  AuditResult<std::vector<AuditEntry>> read_from(std::uint64_t sequence);

 private:
  explicit SqliteAuditStorage(qm_base::sqlite::Connection db) : db_(std::move(db)) {}
  static AuditResult<SqliteAuditStorage> with_schema(qm_base::sqlite::Connection db);
  AuditResult<std::vector<AuditEntry>> read_entries(std::optional<std::uint64_t> from);

  qm_base::sqlite::Connection db_;
};

static_assert(AuditStorageBackend<SqliteAuditStorage>);

}  // namespace qm_audit_ledger
