// Throughput of the encrypted vault store against plain SQLite.
//
// For N = 10^3, 10^4 and 10^5 nodes with payloads of about 300 bytes, three
// workloads run through VaultCore (canonical JSON, XChaCha20-Poly1305 sealing,
// payload and head hashes) and, as the baseline, as the same rows through plain
// SQLite with the same schema, statements and transactions but no sealing or
// hashing:
//   insert  N nodes into a fresh store, one node per transaction (epoch read,
//           node, envelope, head row)
//   read    every node by id, payload parsed
//   query   one default NodeQuery listing every active node, newest first
// Read and query share one filled store per side and N. The shared harness
// (harness/harness.h) times the sides in alternating pairs and prints wall and
// CPU medians and "ratio:" lines (sealed rate over plain rate).
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "harness/vault_setup.h"
#include "qm_base/json.h"
#include "qm_base/random.h"
#include "qm_base/sqlite.h"
#include "qm_vault_core/vault.h"

namespace {

namespace sql = qm_base::sqlite;
using qm_bench::bench_payload;
using qm_bench::bench_request;
using qm_bench::check;
using qm_bench::open_bench_vault;
using qm_vault_core::DecryptedNode;
using qm_vault_core::VaultCore;

constexpr std::array<std::int64_t, 3> kSizes = {1'000, 10'000, 100'000};

// One directory for the run's databases, removed at exit.
class TempFiles {
 public:
  std::string fresh(const std::string& stem) {
    return dir_.file(stem + std::to_string(counter_++) + ".db");
  }

 private:
  qm_bench::BenchDir dir_{"qm-bench"};
  int counter_ = 0;
};

TempFiles& temp_files() {
  static TempFiles files;
  return files;
}

// A fresh database path whose file, WAL and shared-memory file are removed
// when it goes away, so that repeated insert runs do not fill the disk.
class DbFile {
 public:
  explicit DbFile(const std::string& stem) : path_(temp_files().fresh(stem)) {}
  ~DbFile() {
    std::error_code ignored;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      std::filesystem::remove(path_ + suffix, ignored);
    }
  }
  DbFile(const DbFile&) = delete;
  DbFile& operator=(const DbFile&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// ---- sealed (VaultCore) -------------------------------------------------------

std::vector<std::string> sealed_fill(VaultCore& core, std::int64_t n) {
  std::vector<std::string> ids;
  ids.reserve(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    auto id = core.insert_node(bench_request(i));
    check(id.has_value(), "sealed insert");
    ids.push_back(std::move(*id));
  }
  return ids;
}

// ---- plain SQLite with the same schema and statements -------------------------

constexpr const char* kNodeColumns =
    "node_id, node_type, node_class, ring, status, payload_encrypted, payload_hash, created_at, "
    "updated_at, schema_version, source_kind, device_id, dedup_key";

sql::Connection open_plain(const std::string& path) {
  { open_bench_vault(path); }  // the store's own schema, PRAGMAs and seed rows
  auto conn = sql::Connection::open(path);
  check(conn.has_value(), "plain open");
  check(conn->exec("PRAGMA journal_mode=WAL;PRAGMA foreign_keys=ON;PRAGMA synchronous=NORMAL;"
                   "PRAGMA secure_delete=ON;")
            .has_value(),
        "plain pragmas");
  return std::move(*conn);
}

std::string new_id() { return *qm_base::uuid_v4(); }

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::vector<std::string> plain_fill(sql::Connection& conn, std::int64_t n) {
  const std::string wrapped =
      R"({"method":"unwrapped_placeholder","wrapped_key_material":[],"kdf_params":{"note":"no per-node VMK wrap at this layer; DEK derives from live VMK + node_type"}})";
  const std::string plain_hash(64, '0');
  std::vector<std::string> ids;
  ids.reserve(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    auto tx = sql::Transaction::begin(conn, sql::TransactionKind::deferred);
    check(tx.has_value(), "plain begin");
    {
      auto epoch = conn.prepare_cached("SELECT value FROM vault_state WHERE key = ?");
      check(epoch && (*epoch)->bind(1, "key_epoch") && (*epoch)->step(), "plain epoch");
    }
    std::string id = new_id();
    const std::int64_t created = now_ms();
    const std::string text = qm_base::json_text(bench_payload(i));
    const std::span<const std::uint8_t> blob(reinterpret_cast<const std::uint8_t*>(text.data()),
                                             text.size());
    {
      auto node = conn.prepare_cached(
          "INSERT INTO nodes (node_id, node_type, node_class, ring, status, payload_encrypted, "
          "payload_hash, created_at, schema_version, source_kind, device_id, dedup_key) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
      check(node.has_value(), "plain prepare node");
      check((*node)->bind(1, id).has_value(), "plain bind node");
      check((*node)->bind(2, "Observation").has_value(), "plain bind node");
      check((*node)->bind(3, "Artifact").has_value(), "plain bind node");
      check((*node)->bind(4, "R2").has_value(), "plain bind node");
      check((*node)->bind(5, "active").has_value(), "plain bind node");
      check((*node)->bind(6, blob).has_value(), "plain bind node");
      check((*node)->bind(7, plain_hash).has_value(), "plain bind node");
      check((*node)->bind(8, created).has_value(), "plain bind node");
      check((*node)->bind(9, "0.1").has_value(), "plain bind node");
      check((*node)->run().has_value(), "plain node");
    }
    {
      auto envelope = conn.prepare_cached(
          "INSERT INTO envelopes (envelope_id, node_id, dek_artifact_type, vmk_wrapped, "
          "payload_signature, consent_receipt_hash, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
      check(envelope.has_value(), "plain prepare envelope");
      const std::span<const std::uint8_t> wrapped_blob(
          reinterpret_cast<const std::uint8_t*>(wrapped.data()), wrapped.size());
      check((*envelope)->bind(1, new_id()) && (*envelope)->bind(2, id) &&
                (*envelope)->bind(3, "Observation") && (*envelope)->bind(4, wrapped_blob) &&
                (*envelope)->bind(7, created),
            "plain bind envelope");
      check((*envelope)->run().has_value(), "plain envelope");
    }
    {
      auto head = conn.prepare_cached("SELECT value FROM vault_state WHERE key = ?");
      check(head && (*head)->bind(1, "local_head_hash") && (*head)->step(), "plain head read");
    }
    {
      auto head = conn.prepare_cached(
          "INSERT OR REPLACE INTO vault_state (key, value) VALUES ('local_head_hash', ?)");
      check(head && (*head)->bind(1, plain_hash) && (*head)->run(), "plain head write");
    }
    check(tx->commit().has_value(), "plain commit");
    ids.push_back(std::move(id));
  }
  return ids;
}

DecryptedNode plain_node_from_row(const sql::Statement& stmt) {
  DecryptedNode node;
  node.node_id = stmt.column_text(0);
  node.node_type = stmt.column_text(1);
  node.node_class = stmt.column_text(2);
  node.ring = stmt.column_text(3);
  node.status = stmt.column_text(4);
  const auto blob = stmt.column_blob(5);
  auto payload = qm_base::parse_json(
      std::string_view(reinterpret_cast<const char*>(blob.data()), blob.size()));
  check(payload.has_value(), "plain parse");
  node.payload = std::move(*payload);
  node.payload_hash = stmt.column_text(6);
  node.created_at = stmt.column_int64(7);
  node.updated_at = stmt.column<std::optional<std::int64_t>>(8);
  node.schema_version = stmt.column_text(9);
  node.source_kind = stmt.column<std::optional<std::string>>(10);
  node.device_id = stmt.column<std::optional<std::string>>(11);
  node.dedup_key = stmt.column<std::optional<std::string>>(12);
  return node;
}

std::size_t plain_read_all(sql::Connection& conn, const std::vector<std::string>& ids) {
  const std::string text = std::string("SELECT ") + kNodeColumns + " FROM nodes WHERE node_id = ?";
  std::size_t read = 0;
  for (const auto& id : ids) {
    auto stmt = conn.prepare_cached(text);
    check(stmt && (*stmt)->bind(1, id), "plain read prepare");
    auto step = (*stmt)->step();
    check(step && *step == sql::Statement::Step::row, "plain read step");
    benchmark::DoNotOptimize(plain_node_from_row(**stmt));
    ++read;
  }
  return read;
}

std::size_t plain_query_all(sql::Connection& conn) {
  auto tx = sql::Transaction::begin(conn, sql::TransactionKind::deferred);
  check(tx.has_value(), "plain query begin");
  std::vector<std::pair<std::int64_t, std::int64_t>> rows;
  {
    auto stmt = conn.prepare(
        "SELECT rowid, created_at FROM nodes WHERE 1=1 AND status = 'active' "
        "ORDER BY created_at DESC, rowid ASC");
    check(stmt.has_value(), "plain query prepare");
    for (;;) {
      auto step = stmt->step();
      check(step.has_value(), "plain query step");
      if (*step != sql::Statement::Step::row) break;
      rows.emplace_back(stmt->column_int64(0), stmt->column_int64(1));
    }
  }
  std::vector<qm_vault_core::NodeHead> heads;
  for (const auto& [rowid, created] : rows) {
    auto stmt = conn.prepare_cached(
        "SELECT node_id, node_type, status, length(payload_encrypted) FROM nodes WHERE rowid = ?");
    check(stmt && (*stmt)->bind(1, rowid) && (*stmt)->step(), "plain head");
    heads.push_back({(*stmt)->column_text(0), (*stmt)->column_text(1), (*stmt)->column_text(2),
                     created, static_cast<std::uint64_t>((*stmt)->column_int64(3))});
  }
  std::vector<DecryptedNode> nodes;
  const std::string text = std::string("SELECT ") + kNodeColumns + " FROM nodes WHERE rowid = ?";
  for (const auto& [rowid, created] : rows) {
    auto stmt = conn.prepare_cached(text);
    check(stmt && (*stmt)->bind(1, rowid) && (*stmt)->step(), "plain row");
    nodes.push_back(plain_node_from_row(**stmt));
  }
  (void)tx->rollback();
  benchmark::DoNotOptimize(heads);
  return nodes.size();
}

// ---- stores and workloads ------------------------------------------------------

// Members are destroyed in reverse order: the store closes before its file goes.
struct SealedStore {
  explicit SealedStore(const std::string& stem) : file(stem), core(open_bench_vault(file.path())) {}
  DbFile file;
  VaultCore core;
};

struct PlainStore {
  explicit PlainStore(const std::string& stem) : file(stem), conn(open_plain(file.path())) {}
  DbFile file;
  sql::Connection conn;
};

void sealed_read_all(VaultCore& core, const std::vector<std::string>& ids) {
  for (const auto& id : ids) {
    auto node = core.get_node(id);
    check(node && *node, "sealed read");
    benchmark::DoNotOptimize(node);
  }
}

void sealed_query_all(VaultCore& core, std::int64_t n) {
  auto nodes = core.query_nodes({});
  check(nodes && static_cast<std::int64_t>(nodes->size()) == n, "sealed query");
  benchmark::DoNotOptimize(nodes);
}

// A filled store per side, shared by the read and query workloads.
struct Filled {
  explicit Filled(std::int64_t n)
      : sealed("sealed-filled"),
        plain("plain-filled"),
        sealed_ids(sealed_fill(sealed.core, n)),
        plain_ids(plain_fill(plain.conn, n)) {}
  SealedStore sealed;
  PlainStore plain;
  std::vector<std::string> sealed_ids;
  std::vector<std::string> plain_ids;
};

int run(const qm_bench::Options& options) {
  qm_bench::Runner runner("bench_vault_store", options);
  using Work = std::function<void()>;
  for (const std::int64_t n : kSizes) {
    const std::string size = std::to_string(n);

    runner.compare("insert/" + size, n,
                   {"sealed",
                    [n]() -> Work {
                      auto store = std::make_shared<SealedStore>("sealed-insert");
                      return [store, n] { benchmark::DoNotOptimize(sealed_fill(store->core, n)); };
                    }},
                   {"plain", [n]() -> Work {
                      auto store = std::make_shared<PlainStore>("plain-insert");
                      return [store, n] { benchmark::DoNotOptimize(plain_fill(store->conn, n)); };
                    }});

    if (!runner.selected("read/" + size) && !runner.selected("query/" + size)) continue;
    Filled filled(n);
    runner.compare(
        "read/" + size, n,
        {"sealed",
         [&]() -> Work { return [&] { sealed_read_all(filled.sealed.core, filled.sealed_ids); }; }},
        {"plain", [&]() -> Work {
           return [&] {
             check(plain_read_all(filled.plain.conn, filled.plain_ids) == filled.plain_ids.size(),
                   "plain read");
           };
         }});
    runner.compare(
        "query/" + size, n,
        {"sealed", [&]() -> Work { return [&] { sealed_query_all(filled.sealed.core, n); }; }},
        {"plain", [&]() -> Work {
           return [&] {
             check(static_cast<std::int64_t>(plain_query_all(filled.plain.conn)) == n,
                   "plain query");
           };
         }});
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return qm_bench::run_main(argc, argv, run); }
