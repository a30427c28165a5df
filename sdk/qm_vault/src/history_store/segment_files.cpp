// Segment files: self-contained SQLite files holding a set of history rows
// with their envelopes and the edges that travel with them, and a
// segment_state table naming the segment. Payloads stay sealed as stored.
//
// A segment file is written once into a fresh file of the history directory
// (created 0600, exclusively), in rollback-journal mode so that it stands
// alone, then sealed and uploaded by the caller. Files are never created by
// the readers here, and files that came from elsewhere are read with SQLite's
// defensive settings.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "history_store/store_internal.h"

namespace qm_vault {

using namespace history_detail;

namespace {

constexpr std::string_view kSegmentTables =
    "CREATE TABLE IF NOT EXISTS nodes (node_id TEXT PRIMARY KEY, node_type TEXT NOT NULL,"
    " node_class TEXT NOT NULL, ring TEXT NOT NULL, status TEXT NOT NULL DEFAULT 'active',"
    " payload_encrypted BLOB NOT NULL, payload_hash TEXT NOT NULL, created_at INTEGER NOT NULL,"
    " updated_at INTEGER, schema_version TEXT NOT NULL, source_kind TEXT, device_id TEXT,"
    " dedup_key TEXT);"
    "CREATE TABLE IF NOT EXISTS edges (edge_id TEXT PRIMARY KEY,"
    " from_node_id TEXT NOT NULL, to_node_id TEXT NOT NULL, edge_type TEXT NOT NULL,"
    " created_at INTEGER NOT NULL, asserted_time INTEGER, weight REAL, confidence REAL,"
    " metadata_encrypted BLOB, FOREIGN KEY (from_node_id) REFERENCES nodes(node_id),"
    " FOREIGN KEY (to_node_id) REFERENCES nodes(node_id));"
    "CREATE TABLE IF NOT EXISTS envelopes (envelope_id TEXT PRIMARY KEY,"
    " node_id TEXT NOT NULL, dek_artifact_type TEXT NOT NULL, vmk_wrapped BLOB NOT NULL,"
    " payload_signature TEXT, consent_receipt_hash TEXT, created_at INTEGER NOT NULL,"
    " FOREIGN KEY (node_id) REFERENCES nodes(node_id));"
    "CREATE TABLE IF NOT EXISTS segment_state (key TEXT PRIMARY KEY, value TEXT NOT NULL);";

constexpr const char* kSegmentIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_nodes_type       ON nodes(node_type);",
    "CREATE INDEX IF NOT EXISTS idx_nodes_class      ON nodes(node_class);",
    "CREATE INDEX IF NOT EXISTS idx_nodes_ring       ON nodes(ring);",
    "CREATE INDEX IF NOT EXISTS idx_nodes_created_at ON nodes(created_at);",
    "CREATE INDEX IF NOT EXISTS idx_nodes_dedup_key  ON nodes(dedup_key);",
    "CREATE INDEX IF NOT EXISTS idx_nodes_status     ON nodes(status);",
    "CREATE INDEX IF NOT EXISTS idx_nodes_status_created      ON nodes(status, created_at DESC);",
    // One statement over two lines (the parentheses say so to the compilers).
    ("CREATE INDEX IF NOT EXISTS idx_nodes_status_type_created"
     " ON nodes(status, node_type, created_at DESC);"),
    "CREATE INDEX IF NOT EXISTS idx_edges_from       ON edges(from_node_id);",
    "CREATE INDEX IF NOT EXISTS idx_edges_to         ON edges(to_node_id);",
    "CREATE INDEX IF NOT EXISTS idx_edges_to_type    ON edges(to_node_id, edge_type);",
    "CREATE INDEX IF NOT EXISTS idx_edges_type       ON edges(edge_type);",
};

std::string copy_sql(std::string_view table, std::string_view columns, std::string_view key,
                     std::string_view want) {
  const std::string cols(columns);
  return "INSERT INTO main." + std::string(table) + " (" + cols + ") SELECT " + cols +
         " FROM src." + std::string(table) + " WHERE " + std::string(key) +
         " IN (SELECT id FROM temp." + std::string(want) + ") ORDER BY src." + std::string(table) +
         ".rowid";
}

VaultResult<std::int64_t> count_rows(sql::Connection& conn, std::string_view sql) {
  QM_TRY_ASSIGN(auto stmt, conn.prepare(sql), to_vault);
  QM_TRY(stmt.step(), to_vault);
  return stmt.column_int64(0);
}

}  // namespace

VaultResult<SegmentFileStats> ResidencyStore::build_segment_file(
    const std::string& path, std::string_view segment_id, std::string_view run_id,
    const std::vector<std::string>& node_ids, const std::vector<std::string>& edge_ids) {
  // A fresh name is created here, private and exclusively; an existing file
  // (a TempFile already created by the caller) is used as it is.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
  } else if (errno != EEXIST) {
    return qm_base::make_unexpected(store_io_error("segment", errno));
  }
  {
    sql::OpenOptions options;
    options.create = false;
    options.threading = sql::ThreadingMode::no_mutex;
    QM_TRY_ASSIGN(auto conn, sql::Connection::open(path, options), to_vault);
    QM_TRY(conn.exec("PRAGMA journal_mode=DELETE; PRAGMA foreign_keys=OFF;"), to_vault);
    QM_TRY(conn.exec(kSegmentTables), to_vault);
    const std::string epoch = std::to_string(key_epoch());
    const std::pair<std::string_view, std::string_view> state[] = {
        {"segment_id", segment_id}, {"run_id", run_id}, {"key_epoch", epoch}};
    QM_TRY(run_each(conn, "INSERT INTO segment_state (key, value) VALUES (?1, ?2)", state,
                    [](sql::Statement& s, const auto& pair) {
                      return sql::bind_all(s, pair.first, pair.second);
                    }));
    {
      QM_TRY_ASSIGN(auto attach, conn.prepare("ATTACH DATABASE ?1 AS src"), to_vault);
      QM_TRY(attach.bind(1, path_), to_vault);
      QM_TRY(attach.run(), to_vault);
    }
    QM_TRY(conn.exec("CREATE TEMP TABLE want_nodes (id TEXT PRIMARY KEY);"
                     " CREATE TEMP TABLE want_edges (id TEXT PRIMARY KEY);"),
           to_vault);
    QM_TRY(in_transaction(conn, [&](sql::Connection& c) -> VaultResult<void> {
      QM_TRY(
          run_each(c, "INSERT OR IGNORE INTO temp.want_nodes (id) VALUES (?1)", node_ids, bind_id));
      QM_TRY(
          run_each(c, "INSERT OR IGNORE INTO temp.want_edges (id) VALUES (?1)", edge_ids, bind_id));
      QM_TRY(c.exec(copy_sql("nodes", kNodeColumns, "node_id", "want_nodes")), to_vault);
      QM_TRY(c.exec(copy_sql("envelopes", kEnvelopeColumns, "node_id", "want_nodes")), to_vault);
      QM_TRY(c.exec(copy_sql("edges", kEdgeColumns, "edge_id", "want_edges")), to_vault);
      return {};
    }));
    conn.flush_statement_cache();
    QM_TRY(conn.exec("DROP TABLE temp.want_nodes; DROP TABLE temp.want_edges;"), to_vault);
    QM_TRY(conn.exec("DETACH DATABASE src"), to_vault);
    for (const char* index : kSegmentIndexes) QM_TRY(conn.exec(index), to_vault);
    QM_TRY(conn.exec("VACUUM;"), to_vault);
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return qm_base::make_unexpected(store_io_error("segment", errno));
  }
  SegmentFileStats stats;
  stats.file_bytes = static_cast<std::uint64_t>(info.st_size);
  sql::OpenOptions options;
  options.read_only = true;
  options.threading = sql::ThreadingMode::no_mutex;
  QM_TRY_ASSIGN(auto reader, sql::Connection::open(path, options), to_vault);
  QM_TRY_ASSIGN(stats.node_count, count_rows(reader, "SELECT COUNT(*) FROM nodes"));
  QM_TRY_ASSIGN(stats.edge_count, count_rows(reader, "SELECT COUNT(*) FROM edges"));
  return stats;
}

VaultResult<SegmentFileStats> ResidencyStore::build_planned_segment_file(
    const std::string& path, std::string_view segment_id, std::string_view run_id,
    std::string_view import_id, std::uint32_t part) {
  std::vector<std::string> node_ids;
  std::vector<std::string> edge_ids;
  {
    auto guard = lock();
    const auto part_number = static_cast<std::int64_t>(part);
    QM_TRY_ASSIGN(node_ids,
                  read_texts(guard.connection(), kPlannedRowsSql, import_id, part_number));
    QM_TRY_ASSIGN(
        edge_ids,
        read_texts(guard.connection(),
                   "SELECT e.edge_id FROM edges e WHERE EXISTS (SELECT 1 FROM segment_plan s"
                   " WHERE s.node_id = e.from_node_id AND s.import_id = ?1 AND s.part = ?2) OR"
                   " (EXISTS (SELECT 1 FROM segment_plan s WHERE s.node_id = e.to_node_id AND"
                   " s.import_id = ?1 AND s.part = ?2) AND NOT EXISTS (SELECT 1 FROM segment_plan"
                   " s WHERE s.node_id = e.from_node_id AND s.import_id = ?1)) ORDER BY e.rowid",
                   import_id, part_number));
  }
  return build_segment_file(path, segment_id, run_id, node_ids, edge_ids);
}

VaultResult<void> set_segment_file_id(const std::string& path, std::string_view segment_id) {
  sql::OpenOptions options;
  options.create = false;
  QM_TRY_ASSIGN(auto conn, sql::Connection::open(path, options), to_vault);
  QM_TRY(conn.exec("PRAGMA journal_mode=DELETE;"), to_vault);
  QM_TRY_ASSIGN(const auto changed,
                sql::execute(conn, "UPDATE segment_state SET value = ?1 WHERE key = 'segment_id'",
                             segment_id),
                to_vault);
  if (changed != 1) {
    return qm_base::make_unexpected(
        VaultError::invalid_input("history store segment: no segment_id row"));
  }
  return {};
}

VaultResult<std::map<std::string, std::string>> read_segment_state(sql::Connection& conn) {
  QM_TRY_ASSIGN(auto stmt, conn.prepare("SELECT key, value FROM segment_state"), to_vault);
  std::map<std::string, std::string> state;
  QM_TRY(for_each_row(stmt, [&](const sql::Statement& row) -> VaultResult<void> {
    QM_TRY_ASSIGN(auto key, text_col(row, 0));
    QM_TRY_ASSIGN(state[key], text_col(row, 1));
    return {};
  }));
  return state;
}

VaultResult<std::map<std::string, std::string>> read_segment_state(const std::string& path) {
  sql::OpenOptions options;
  options.read_only = true;
  options.create = false;
  QM_TRY_ASSIGN(auto conn, sql::Connection::open_untrusted(path, options), to_vault);
  return read_segment_state(conn);
}

}  // namespace qm_vault
