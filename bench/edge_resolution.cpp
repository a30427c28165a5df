// Resolving the current version of records spread over the vault and the
// history store beside it, against a plain SQL query that picks the newest
// version of each record.
//
// For N = 10^4 and 10^5 records, half written into the vault and half into
// the history store (listed by a HistoryIndex node of the vault), a tenth of
// them superseded by a newer vault record through the adapter (a retraction
// record naming the replacement):
//   resolve  a fresh EdgeResolver over the adapter with the history union
//            attached resolves every original record to its current version
//   baseline one plain SQLite table of the same versions (record key,
//            node id, created_at, indexed on key and time); per record one
//            "ORDER BY created_at DESC LIMIT 1" query picks the newest
// The shared harness (harness/harness.h) times the sides in alternating pairs
// and prints wall and CPU medians and "ratio:" lines (resolver rate over the
// plain query's rate).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "qm_base/json.h"
#include "qm_base/sqlite.h"
#include "qm_domain/history_index.h"
#include "qm_vault/adapter.h"
#include "qm_vault/edge_resolve.h"
#include "qm_vault/history_index.h"
#include "qm_vault/history_status.h"
#include "qm_vault/history_union.h"
#include "qm_vault_core/crypto_backend.h"
#include "qm_vault_core/vault.h"

namespace {

using qm_vault::ResidencyStore;
using qm_vault_core::Json;
using qm_vault_core::VaultCore;

constexpr std::array<std::int64_t, 2> kSizes = {10'000, 100'000};

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark step failed: %s\n", what);
    std::abort();
  }
}

qm_base::SecretBytes bench_vmk() {
  qm_base::SecretBytes key(32);
  for (auto& b : key.span()) b = 0x5a;
  return key;
}

qm_vault_core::InsertNodeRequest request_for(std::int64_t i) {
  qm_vault_core::InsertNodeRequest request;
  request.node_type = "Observation";
  request.node_class = "Artifact";
  request.ring = "R2";
  request.schema_version = "0.1";
  request.payload = Json::object({{"code", "LOINC-2345-7"},
                                  {"index", i},
                                  {"unit", "mg/dL"},
                                  {"value", 97.5 + static_cast<double>(i % 50) / 10.0}});
  request.wrapped_vmk = qm_vault_core::WrappedVMK::placeholder();
  return request;
}

class VaultDir {
 public:
  VaultDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "qm-bench-edges-XXXXXX").string();
    check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    dir_ = pattern;
  }
  ~VaultDir() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  VaultDir(const VaultDir&) = delete;
  VaultDir& operator=(const VaultDir&) = delete;
  std::string file(const char* name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};

// The records, their versions and both stores, built once per size.
struct Fixture {
  VaultDir dir;
  std::shared_ptr<VaultCore> vault;
  std::shared_ptr<ResidencyStore> history;
  std::optional<qm_vault::VaultCoreAdapter> adapter;
  std::vector<std::string> originals;
  // (record key, node id, created_at) of every version, for the baseline.
  std::vector<std::tuple<std::int64_t, std::string, std::int64_t>> versions;
  qm_base::sqlite::Connection plain;

  explicit Fixture(std::int64_t n)
      : plain(*qm_base::sqlite::Connection::open(dir.file("plain.db"), {})) {
    const std::string path = dir.file("vault.db");
    auto core = VaultCore::open(path, std::make_shared<qm_vault_core::ChaChaVaultCryptoBackend>(),
                                bench_vmk(), "bench");
    check(core.has_value(), "vault open");
    vault = std::make_shared<VaultCore>(std::move(*core));
    auto store = ResidencyStore::open(path, bench_vmk(), "bench");
    check(store.has_value(), "history open");
    history = std::move(*store);
    adapter.emplace(vault, "bench");

    std::vector<qm_domain::IndexLine> lines;
    for (std::int64_t i = 0; i < n; ++i) {
      const bool in_history = i % 2 == 1;
      auto id =
          in_history ? history->insert_row(request_for(i)) : vault->insert_node(request_for(i));
      check(id.has_value(), "insert");
      if (in_history) {
        qm_domain::IndexLine line;
        line.node_id = *id;
        line.payload_hash = "h";
        line.node_type = "Observation";
        line.node_class = "Artifact";
        line.kind = qm_domain::EntryKind::Lab;
        line.label = "L";
        lines.push_back(std::move(line));
      }
      originals.push_back(*id);
      versions.emplace_back(i, *id, 2 * i);
    }
    auto payload = qm_domain::vault_home_record("run-1", "abc", "0123456789abcdef0123456789abcdef",
                                                qm_domain::IndexContent{true}, 0, std::move(lines));
    check(qm_vault::history_index::write_record(*vault, payload, "bench").has_value(), "index");
    auto overlay = qm_vault::StatusOverlayCache::open(path);
    check(overlay.has_value(), "overlay");
    adapter->attach_history(std::make_shared<qm_vault::SqliteHistoryUnion>(
        path, history, std::shared_ptr<qm_vault::StatusOverlayCache>(std::move(*overlay)), vault));
    for (std::int64_t i = 0; i < n; i += 10) {
      auto next = vault->insert_node(request_for(n + i));
      check(next.has_value(), "replacement");
      auto written = adapter->supersede_linked(originals[static_cast<std::size_t>(i)], "superseded",
                                               "restated", "local:patient:default", *next);
      check(written && *written, "supersede");
      versions.emplace_back(i, *next, 2 * i + 1);
    }

    check(plain
              .exec("PRAGMA journal_mode=WAL; CREATE TABLE versions (record_key INTEGER NOT "
                    "NULL, node_id TEXT NOT NULL, created_at INTEGER NOT NULL); CREATE INDEX "
                    "idx_versions ON versions (record_key, created_at DESC); BEGIN")
              .has_value(),
          "plain schema");
    auto insert = plain.prepare("INSERT INTO versions VALUES (?1, ?2, ?3)");
    check(insert.has_value(), "plain prepare");
    for (const auto& [key, id, at] : versions) {
      insert->reset();
      check(insert->bind_int64(1, key).has_value() && insert->bind_text(2, id).has_value() &&
                insert->bind_int64(3, at).has_value() && insert->step().has_value(),
            "plain insert");
    }
    check(plain.exec("COMMIT").has_value(), "plain commit");
  }
};

int run(const qm_bench::Options& options) {
  qm_bench::Runner runner("bench_edge_resolution", options);
  using Work = std::function<void()>;
  for (const std::int64_t n : kSizes) {
    const std::string name = "resolve/" + std::to_string(n);
    if (!runner.selected(name)) continue;
    Fixture fixture(n);
    runner.compare(
        name, n,
        {"union",
         [&]() -> Work {
           return [&] {
             qm_vault::edge_resolve::EdgeResolver resolver(*fixture.adapter);
             for (const auto& id : fixture.originals) {
               auto current = resolver.resolve(id);
               check(current && current->has_value(), "resolve");
               benchmark::DoNotOptimize(current);
             }
           };
         }},
        {"plain", [&]() -> Work {
           return [&] {
             auto newest = fixture.plain.prepare(
                 "SELECT node_id FROM versions WHERE record_key = ?1 ORDER BY created_at DESC "
                 "LIMIT 1");
             check(newest.has_value(), "plain query");
             for (std::int64_t i = 0; i < n; ++i) {
               newest->reset();
               check(newest->bind_int64(1, i).has_value(), "bind");
               auto step = newest->step();
               check(step && *step == qm_base::sqlite::Statement::Step::row, "plain row");
               benchmark::DoNotOptimize(newest->column_text(0));
             }
           };
         }});
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return qm_bench::run_main(argc, argv, run); }
