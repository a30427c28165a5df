// The vault file's sync identity, high-water mark and content fingerprint,
// and the sentinel and bootstrap questions.
#include "qm_transport/vault_identity.h"

#include <qm_base/digest.h>
#include <qm_base/random.h>
#include <qm_base/sqlite.h>
#include <sodium.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <limits>

#include "qm_transport/snapshot_staging.h"

namespace qm_transport {
namespace {

using qm_base::sqlite::Connection;
using qm_base::sqlite::SqliteError;
using qm_base::sqlite::Statement;

auto mapped(std::string_view step) {
  return [step](const SqliteError& e) { return sqlite_err(step, e); };
}

bool path_exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool is_missing_table(const SqliteError& e) { return e.detail.starts_with("no such table"); }

// The value of `key`, none when there is no row.
qm_base::sqlite::SqlResult<std::optional<std::string>> read_key(Connection& conn,
                                                                std::string_view key) {
  QM_TRY_ASSIGN(auto stmt, conn.prepare("SELECT value FROM vault_state WHERE key = ?1"));
  QM_TRY(stmt.bind_text(1, key));
  QM_TRY_ASSIGN(auto step, stmt.step());
  if (step == Statement::Step::done) return std::optional<std::string>{};
  return stmt.column<std::optional<std::string>>(0);
}

SyncResult<Connection> open_vault_for_write(const std::string& path) {
  QM_TRY_ASSIGN(auto conn, open_db(path, OpenMode::ReadWrite), mapped("open vault"));
  QM_TRY(conn.set_busy_timeout(std::chrono::milliseconds(kVaultBusyTimeoutMs)),
         mapped("busy_timeout"));
  return conn;
}

class Sha256Stream {
 public:
  Sha256Stream() {
    qm_base::ensure_sodium();
    crypto_hash_sha256_init(&state_);
  }
  void feed(std::string_view text) {
    crypto_hash_sha256_update(&state_, reinterpret_cast<const unsigned char*>(text.data()),
                              text.size());
  }
  void feed_zero() {
    const unsigned char zero = 0;
    crypto_hash_sha256_update(&state_, &zero, 1);
  }
  std::string hex() {
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> out{};
    crypto_hash_sha256_final(&state_, out.data());
    return hex_lower(out);
  }

 private:
  crypto_hash_sha256_state state_{};
};

// Column `index` of the current row as text; NULL or another type is refused.
SyncResult<std::string> text_column(const Statement& stmt, int index, std::string_view step) {
  if (stmt.column_type(index) != qm_base::sqlite::ColumnType::text) {
    return qm_base::make_unexpected(SyncError::snapshot_error(
        std::string(step) + ": column " + stmt.column_name(index) + " is not text"));
  }
  return stmt.column_text(index);
}

SyncResult<std::int64_t> count(Connection& conn, std::string_view sql,
                               std::optional<std::string_view> bound, std::string_view step) {
  QM_TRY_ASSIGN(auto stmt, conn.prepare(sql), mapped(step));
  if (bound) QM_TRY(stmt.bind_text(1, *bound), mapped(step));
  QM_TRY_ASSIGN(auto row, stmt.step(), mapped(step));
  if (row != Statement::Step::row) {
    return qm_base::make_unexpected(SyncError::snapshot_error(std::string(step) + ": no row"));
  }
  return stmt.column_int64(0);
}

}  // namespace

std::optional<std::string> read_vault_id(const std::string& vault_path) {
  if (!path_exists(vault_path)) return std::nullopt;
  auto conn = open_db(vault_path, OpenMode::ReadOnly);
  if (!conn) return std::nullopt;
  auto value = read_key(*conn, kVaultIdKey);
  if (!value) return std::nullopt;
  return *value;
}

SyncResult<std::string> ensure_vault_id(const std::string& vault_path) {
  QM_TRY_ASSIGN(auto conn, open_vault_for_write(vault_path));
  std::array<std::uint8_t, 16> draw{};
  if (!qm_base::random_bytes(draw)) {
    return qm_base::make_unexpected(SyncError::snapshot_error("vault id: random source failed"));
  }
  const std::string candidate = hex_lower(draw);
  QM_TRY_ASSIGN(auto insert,
                conn.prepare("INSERT OR IGNORE INTO vault_state (key, value) VALUES (?1, ?2)"),
                mapped("vault id"));
  QM_TRY(insert.bind_text(1, kVaultIdKey), mapped("vault id"));
  QM_TRY(insert.bind_text(2, candidate), mapped("vault id"));
  QM_TRY(insert.run(), mapped("vault id"));
  QM_TRY_ASSIGN(auto stored, read_key(conn, kVaultIdKey), mapped("vault id"));
  if (!stored) {
    return qm_base::make_unexpected(SyncError::snapshot_error("vault id missing after insert"));
  }
  return *stored;
}

std::optional<std::uint64_t> parse_high_water(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(value, 10u, &value) ||
        __builtin_add_overflow(value, static_cast<unsigned>(c - '0'), &value)) {
      return std::nullopt;
    }
  }
  return value;
}

SyncResult<std::optional<std::uint64_t>> read_high_water(const std::string& vault_path) {
  if (!path_exists(vault_path)) return std::optional<std::uint64_t>{};
  QM_TRY_ASSIGN(auto conn, open_db(vault_path, OpenMode::ReadOnly), mapped("open vault"));
  // A writer holding the lock briefly must not read as "no mark".
  QM_TRY(conn.set_busy_timeout(std::chrono::milliseconds(kVaultBusyTimeoutMs)),
         mapped("busy_timeout"));
  auto value = read_key(conn, kHighWaterKey);
  if (!value) {
    if (is_missing_table(value.error())) return std::optional<std::uint64_t>{};
    return qm_base::make_unexpected(sqlite_err("high-water mark", value.error()));
  }
  if (!*value) return std::optional<std::uint64_t>{};
  return parse_high_water(**value);
}

SyncResult<void> record_high_water_conn(Connection& conn, std::uint64_t version) {
  if (version > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return qm_base::make_unexpected(SyncError::snapshot_error(
        "high-water mark: version " + std::to_string(version) + " out of range"));
  }
  QM_TRY_ASSIGN(auto stmt,
                conn.prepare("INSERT INTO vault_state (key, value) VALUES (?1, ?2)\n"
                             "ON CONFLICT(key) DO UPDATE SET value = excluded.value\n"
                             "WHERE CAST(vault_state.value AS INTEGER) < "
                             "CAST(excluded.value AS INTEGER)"),
                mapped("high-water mark"));
  QM_TRY(stmt.bind_text(1, kHighWaterKey), mapped("high-water mark"));
  QM_TRY(stmt.bind_text(2, std::to_string(version)), mapped("high-water mark"));
  QM_TRY(stmt.run(), mapped("high-water mark"));
  return {};
}

SyncResult<void> record_high_water(const std::string& vault_path, std::uint64_t version) {
  QM_TRY_ASSIGN(auto conn, open_vault_for_write(vault_path));
  return record_high_water_conn(conn, version);
}

SyncResult<ContentFingerprint> vault_content_fingerprint(Connection& conn) {
  Sha256Stream hash;
  ContentFingerprint out;
  {
    constexpr std::string_view kStep = "fingerprint nodes";
    QM_TRY_ASSIGN(auto stmt,
                  conn.prepare("SELECT node_id, status, payload_hash FROM nodes\n"
                               "WHERE node_type NOT IN (?) ORDER BY node_id"),
                  mapped(kStep));
    QM_TRY(stmt.bind_text(1, kDerivedNodeType), mapped(kStep));
    for (;;) {
      QM_TRY_ASSIGN(auto row, stmt.step(), mapped(kStep));
      if (row == Statement::Step::done) break;
      for (int i = 0; i < 3; ++i) {
        QM_TRY_ASSIGN(std::string text, text_column(stmt, i, kStep));
        hash.feed(text);
        hash.feed_zero();
      }
      ++out.nodes;
    }
  }
  hash.feed("edges");
  {
    constexpr std::string_view kStep = "fingerprint edges";
    QM_TRY_ASSIGN(auto stmt, conn.prepare("SELECT edge_id FROM edges ORDER BY edge_id"),
                  mapped(kStep));
    for (;;) {
      QM_TRY_ASSIGN(auto row, stmt.step(), mapped(kStep));
      if (row == Statement::Step::done) break;
      QM_TRY_ASSIGN(std::string text, text_column(stmt, 0, kStep));
      hash.feed(text);
      hash.feed_zero();
    }
  }
  out.hex = hash.hex();
  return out;
}

SyncResult<ContentFingerprint> vault_file_fingerprint(const std::string& vault_path) {
  QM_TRY_ASSIGN(auto conn, open_db(vault_path, OpenMode::ReadOnly), mapped("open vault"));
  return vault_content_fingerprint(conn);
}

SyncResult<std::string> snapshot_bytes_fingerprint(const std::string& vault_path,
                                                   std::span<const std::uint8_t> snapshot) {
  if (!has_sqlite_header(snapshot)) {
    return qm_base::make_unexpected(
        SyncError::snapshot_error("decrypted data is not a valid SQLite database"));
  }
  QM_TRY_ASSIGN(TempFile staged, TempFile::beside(vault_path, kImportTag));
  QM_TRY(write_new_private_file(staged.path(), snapshot, false),
         [](const std::string& e) { return SyncError::snapshot_error("stage snapshot: " + e); });
  QM_TRY_ASSIGN(auto conn, open_db(staged.path(), OpenMode::ReadOnly), mapped("open staged"));
  QM_TRY_ASSIGN(auto print, vault_content_fingerprint(conn));
  return print.hex;
}

std::optional<bool> vault_has_vmk_sentinel(const std::string& vault_path) {
  if (!path_exists(vault_path)) return std::nullopt;
  auto conn = open_db(vault_path, OpenMode::ReadOnly);
  if (!conn) return std::nullopt;
  auto n = count(*conn, "SELECT COUNT(*) FROM vault_state WHERE key = 'vmk_check'", std::nullopt,
                 "vmk_check");
  if (!n) return std::nullopt;
  return *n > 0;
}

SyncResult<bool> vault_holds_only_bootstrap(const std::string& vault_path) {
  QM_TRY_ASSIGN(auto conn, open_db(vault_path, OpenMode::ReadOnly), mapped("open vault"));
  QM_TRY_ASSIGN(auto nodes, count(conn, "SELECT COUNT(*) FROM nodes WHERE node_type NOT IN (?)",
                                  kBootstrapNodeType, "count nodes"));
  QM_TRY_ASSIGN(auto edges, count(conn, "SELECT COUNT(*) FROM edges", std::nullopt, "count edges"));
  return nodes == 0 && edges == 0;
}

}  // namespace qm_transport
