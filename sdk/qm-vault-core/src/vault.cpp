// The vault store handle: opening (connection settings, schema, seed rows,
// open-time steps), the handle's own state (VMK, key epoch, clock) and the
// small steps every area of the store shares (vault_state values, the epoch
// guard, the head hash row).
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <vector>

#include "qm_base/numbers.h"
#include "qm_base/random.h"
#include "vault_internal.h"

namespace qm_vault_core {

namespace {

constexpr std::string_view kPragmas =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA foreign_keys=ON;"
    "PRAGMA synchronous=NORMAL;"
    "PRAGMA secure_delete=ON;";

// Each runs as its own batch, in this order.
constexpr std::string_view kSchemaStatements[] = {
    "CREATE TABLE IF NOT EXISTS nodes ("
    " node_id TEXT PRIMARY KEY,"
    " node_type TEXT NOT NULL,"
    " node_class TEXT NOT NULL,"
    " ring TEXT NOT NULL,"
    " status TEXT NOT NULL DEFAULT 'active',"
    " payload_encrypted BLOB NOT NULL,"
    " payload_hash TEXT NOT NULL,"
    " created_at INTEGER NOT NULL,"
    " updated_at INTEGER,"
    " schema_version TEXT NOT NULL,"
    " source_kind TEXT,"
    " device_id TEXT,"
    " dedup_key TEXT"
    ");",
    "CREATE TABLE IF NOT EXISTS edges ("
    " edge_id TEXT PRIMARY KEY,"
    " from_node_id TEXT NOT NULL,"
    " to_node_id TEXT NOT NULL,"
    " edge_type TEXT NOT NULL,"
    " created_at INTEGER NOT NULL,"
    " asserted_time INTEGER,"
    " weight REAL,"
    " confidence REAL,"
    " metadata_encrypted BLOB,"
    " FOREIGN KEY(from_node_id) REFERENCES nodes(node_id),"
    " FOREIGN KEY(to_node_id) REFERENCES nodes(node_id)"
    ");",
    "CREATE TABLE IF NOT EXISTS envelopes ("
    " envelope_id TEXT PRIMARY KEY,"
    " node_id TEXT NOT NULL,"
    " dek_artifact_type TEXT NOT NULL,"
    " vmk_wrapped BLOB NOT NULL,"
    " payload_signature TEXT,"
    " consent_receipt_hash TEXT,"
    " created_at INTEGER NOT NULL,"
    " FOREIGN KEY(node_id) REFERENCES nodes(node_id)"
    ");",
    // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one statement over three lines
    "CREATE TABLE IF NOT EXISTS vault_state ("
    " key TEXT PRIMARY KEY,"
    " value TEXT NOT NULL"
    ");",
    "CREATE INDEX IF NOT EXISTS idx_nodes_type ON nodes(node_type);",
    "CREATE INDEX IF NOT EXISTS idx_nodes_class ON nodes(node_class);",
    "CREATE INDEX IF NOT EXISTS idx_nodes_ring ON nodes(ring);",
    "CREATE INDEX IF NOT EXISTS idx_nodes_created_at ON nodes(created_at);",
    "CREATE INDEX IF NOT EXISTS idx_nodes_dedup_key ON nodes(dedup_key);",
    "CREATE INDEX IF NOT EXISTS idx_nodes_status ON nodes(status);",
    "CREATE INDEX IF NOT EXISTS idx_nodes_status_created ON nodes(status, created_at DESC);",
    "CREATE INDEX IF NOT EXISTS idx_nodes_status_type_created"
    " ON nodes(status, node_type, created_at DESC);",
    "CREATE INDEX IF NOT EXISTS idx_edges_from ON edges(from_node_id);",
    "CREATE INDEX IF NOT EXISTS idx_edges_to ON edges(to_node_id);",
    "CREATE INDEX IF NOT EXISTS idx_edges_to_type ON edges(to_node_id, edge_type);",
    "CREATE INDEX IF NOT EXISTS idx_edges_type ON edges(edge_type);",
    "INSERT OR IGNORE INTO vault_state (key, value) VALUES ('local_head_hash', "
    "'0000000000000000000000000000000000000000000000000000000000000000');"
    "INSERT OR IGNORE INTO vault_state (key, value) VALUES ('last_sync_at', '0');"
    "INSERT OR IGNORE INTO vault_state (key, value) VALUES ('vault_version', '1.0');",
};

// The column names of each vault table, in table order, as the schema above
// creates them. There is no migration: every vault file has exactly these.
struct VaultTable {
  std::string_view name;
  std::initializer_list<std::string_view> columns;
};
const VaultTable kVaultTables[] = {
    {"nodes",
     {"node_id", "node_type", "node_class", "ring", "status", "payload_encrypted", "payload_hash",
      "created_at", "updated_at", "schema_version", "source_kind", "device_id", "dedup_key"}},
    {"edges",
     {"edge_id", "from_node_id", "to_node_id", "edge_type", "created_at", "asserted_time", "weight",
      "confidence", "metadata_encrypted"}},
    {"envelopes",
     {"envelope_id", "node_id", "dek_artifact_type", "vmk_wrapped", "payload_signature",
      "consent_receipt_hash", "created_at"}},
    {"vault_state", {"key", "value"}},
};

// Returns the column names of `table` in order; empty when there is no such
// table. Reads only.
VaultResult<std::vector<std::string>> table_columns(sql::Connection& conn, std::string_view table) {
  QM_TRY_ASSIGN(auto stmt,
                detail::prepare_bound(conn, "SELECT name FROM pragma_table_info(?)", table));
  std::vector<std::string> columns;
  while (true) {
    QM_TRY_ASSIGN(const auto step, detail::lift(stmt->step()));
    if (step == sql::Statement::Step::done) break;
    columns.push_back(stmt->column_text(0));
  }
  return columns;
}

// Decides, reading only, whether the database is a vault or empty; anything
// else is refused before the connection settings or the schema change a byte
// of it. A vault has the `nodes` table with the vault's columns, and each
// other vault table it has carries the vault's columns (a first open cut
// short may have left later tables out; the schema step adds them). Another
// application's database is refused like a file that is no database.
VaultResult<void> require_vault_or_empty(sql::Connection& conn) {
  QM_TRY_ASSIGN(const auto objects,
                detail::query_optional<std::int64_t>(conn, "SELECT COUNT(*) FROM sqlite_master"));
  if (objects.value_or(0) == 0) return {};
  for (const VaultTable& table : kVaultTables) {
    QM_TRY_ASSIGN(const auto columns, table_columns(conn, table.name));
    const bool required = table.name == "nodes";
    if (columns.empty() && !required) continue;
    if (!std::equal(columns.begin(), columns.end(), table.columns.begin(), table.columns.end())) {
      return qm_base::make_unexpected(VaultError::sqlite("file is not a database", SQLITE_NOTADB));
    }
  }
  return {};
}

VaultResult<void> configure_connection(sql::Connection& conn) {
  QM_TRY(detail::lift(conn.exec(kPragmas)));
  for (const std::string_view statement : kSchemaStatements) {
    QM_TRY(detail::lift(conn.exec(statement)));
  }
  return {};
}

VaultResult<sql::Connection> open_memory_connection() {
  sql::OpenOptions options;
  options.threading = sql::ThreadingMode::no_mutex;
  QM_TRY_ASSIGN(auto conn, detail::lift(sql::Connection::open_in_memory(options)));
  QM_TRY(configure_connection(conn));
  return conn;
}

TimeMs system_now_ms() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return ms < 0 ? 0 : static_cast<TimeMs>(ms);
}

// Steps 4 to 9 of opening, common to file and memory stores.
VaultResult<VaultCore> finish_open(sql::Connection conn, std::optional<std::string> path,
                                   std::shared_ptr<const VaultCryptoBackend> backend,
                                   qm_base::SecretBytes vmk, std::string device_id) {
  if (!backend) throw qm_base::ProgrammingError("VaultCore opened without a crypto backend");
  auto impl = std::make_unique<VaultCore::Impl>();
  impl->device_id = std::move(device_id);
  impl->path = std::move(path);
  impl->backend = std::move(backend);
  impl->conn = std::move(conn);
  impl->vmk = std::move(vmk);
  impl->clock = system_now_ms;

  {
    std::lock_guard lock(impl->store_lock);
    QM_TRY_ASSIGN(auto epoch, detail::read_key_epoch(impl->conn));
    impl->key_epoch.store(epoch);

    QM_TRY(detail::execute(impl->conn,
                           "INSERT OR IGNORE INTO vault_state (key, value) VALUES ('device_id', ?)",
                           impl->device_id));
  }
  QM_TRY(detail::seal_vmk_sentinel_if_empty(*impl));
  QM_TRY(detail::rekey_legacy_dedup_keys_on_open(*impl));
  return VaultCoreAccess::make(std::move(impl));
}

}  // namespace

namespace detail {

VaultError sqlite_error(const sql::SqliteError& error, qm_base::SourceLocation where) {
  return VaultError::sqlite(error.detail, error.code, where);
}

qm_base::SecretBytes current_vmk(const VaultCore::Impl& impl) {
  std::shared_lock lock(impl.vmk_lock);
  return impl.vmk.clone();
}

Key32 current_payload_key(const VaultCore::Impl& impl, std::string_view node_type) {
  {
    std::shared_lock lock(impl.vmk_lock);
    if (const auto found = impl.payload_keys.find(node_type); found != impl.payload_keys.end()) {
      return found->second.clone();
    }
  }
  std::unique_lock lock(impl.vmk_lock);
  // Node types are few; a store that somehow holds very many only derives
  // afresh more often.
  constexpr std::size_t kMaxRemembered = 256;
  if (impl.payload_keys.size() >= kMaxRemembered) impl.payload_keys.clear();
  const auto [entry, added] = impl.payload_keys.try_emplace(std::string(node_type));
  if (added) entry->second = derive_artifact_key(impl.vmk.span(), node_type);
  return entry->second.clone();
}

void replace_vmk(VaultCore::Impl& impl, qm_base::SecretBytes vmk) {
  std::unique_lock lock(impl.vmk_lock);
  impl.vmk = std::move(vmk);
  impl.payload_keys.clear();
}

TimeMs now_ms(const VaultCore::Impl& impl) { return impl.clock(); }

std::string new_uuid() {
  auto id = qm_base::uuid_v4();
  if (!id) throw qm_base::ProgrammingError(id.error().message());
  return std::move(*id);
}

VaultResult<std::optional<std::string>> read_state_value(sql::Connection& conn,
                                                         std::string_view key) {
  return detail::query_optional<std::string>(conn, "SELECT value FROM vault_state WHERE key = ?",
                                             key);
}

VaultResult<std::uint64_t> read_key_epoch(sql::Connection& conn) {
  QM_TRY_ASSIGN(auto stored, read_state_value(conn, "key_epoch"));
  if (!stored) return std::uint64_t{1};
  // Base-10 digits that fit 64 bits, one optional leading "+".
  const auto epoch = qm_base::parse_u64(*stored);
  if (!epoch) {
    return qm_base::make_unexpected(
        VaultError::invalid_input("vault_state.key_epoch is not an integer"));
  }
  return *epoch;
}

VaultResult<void> epoch_guard(const VaultCore::Impl& impl, sql::Connection& conn) {
  const std::uint64_t held = impl.key_epoch.load();
  QM_TRY_ASSIGN(auto stored, read_key_epoch(conn));
  if (stored != held) return qm_base::make_unexpected(VaultError::key_epoch_changed());
  return {};
}

VaultResult<std::string> read_head_hash(sql::Connection& conn) {
  QM_TRY_ASSIGN(auto stored, read_state_value(conn, "local_head_hash"));
  return stored.value_or(std::string(kInitialHeadHash));
}

VaultResult<void> write_head_hash(sql::Connection& conn, std::string_view head) {
  QM_TRY(detail::execute(
      conn, "INSERT OR REPLACE INTO vault_state (key, value) VALUES ('local_head_hash', ?)", head));
  return {};
}

VaultResult<std::string> rebuild_head_hash(sql::Connection& conn) {
  QM_TRY_ASSIGN(auto stmt,
                detail::prepare_bound(
                    conn, "SELECT node_id, payload_hash FROM nodes ORDER BY created_at, node_id"));
  std::string head(kInitialHeadHash);
  while (true) {
    QM_TRY_ASSIGN(auto step, lift(stmt->step()));
    if (step == sql::Statement::Step::done) break;
    head = compute_head_hash(head, stmt->column_text(0), stmt->column_text(1));
  }
  QM_TRY(write_head_hash(conn, head));
  return head;
}

VaultResult<sql::Connection> open_file_connection(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  const bool existed = fs::exists(path, ignored);
  sql::OpenOptions options;
  options.create = true;
  QM_TRY_ASSIGN(auto conn, lift(sql::Connection::open(path, options)));
  // A vault file this open created is made private to its owner before
  // anything is written: its unsealed columns (types, times, statuses) are
  // health data too, and SQLite gives the -wal and -shm files the mode of the
  // database file. Files that existed keep the mode their owner chose.
  if (!existed && fs::is_regular_file(path, ignored)) {
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, ignored);
  }
  QM_TRY(require_vault_or_empty(conn));
  QM_TRY(configure_connection(conn));
  return conn;
}

void set_clock(VaultCore& core, std::function<TimeMs()> clock) {
  VaultCoreAccess::impl(core).clock = std::move(clock);
}

}  // namespace detail

VaultCore::VaultCore(std::unique_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}
VaultCore::VaultCore(VaultCore&&) noexcept = default;
VaultCore& VaultCore::operator=(VaultCore&&) noexcept = default;
VaultCore::~VaultCore() = default;

VaultResult<VaultCore> VaultCore::open(const std::string& path,
                                       std::shared_ptr<const VaultCryptoBackend> backend,
                                       qm_base::SecretBytes vmk, std::string device_id) {
  QM_TRY_ASSIGN(auto conn, detail::open_file_connection(path));
  return finish_open(std::move(conn), path, std::move(backend), std::move(vmk),
                     std::move(device_id));
}

VaultResult<VaultCore> VaultCore::open_in_memory(std::shared_ptr<const VaultCryptoBackend> backend,
                                                 qm_base::SecretBytes vmk, std::string device_id) {
  QM_TRY_ASSIGN(auto conn, open_memory_connection());
  return finish_open(std::move(conn), std::nullopt, std::move(backend), std::move(vmk),
                     std::move(device_id));
}

}  // namespace qm_vault_core
