// Throughput of the history store's import path against the vault store's
// plain insert.
//
// For N = 10^4 and 10^5 rows with payloads of about 300 bytes:
//   import  N rows through the import path into a fresh history store:
//           begin_import_writes, each row written through the store's vault
//           handle (the trigger marks it pending), a checkpoint giving the new
//           pending rows residency every 1000 rows, end_import_writes, and
//           settle_import to pinned resident history rows; the baseline
//           inserts the same rows into a fresh vault with VaultCore
//   read    every row back by id through the history row reader (the store's
//           get_node), against VaultCore::get_node on a filled vault
// The shared harness (harness/harness.h) times the sides in alternating pairs
// and prints wall and CPU medians and "ratio:" lines (history rate over vault
// rate).
#include "qm_vault/history_store.h"

#include <benchmark/benchmark.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "harness/harness.h"
#include "harness/vault_setup.h"
#include "qm_vault_core/vault.h"

namespace {

using qm_bench::bench_request;
using qm_bench::bench_vmk;
using qm_bench::check;
using qm_bench::open_bench_vault;
using qm_vault::ResidencyStore;
using qm_vault_core::VaultCore;

constexpr std::array<std::int64_t, 2> kSizes = {10'000, 100'000};
constexpr std::int64_t kCheckpointRows = 1'000;

// A private directory per vault (the history store lives beside the vault
// file), removed with everything in it.
struct VaultDir {
  qm_bench::BenchDir dir{"qm-bench-history"};
  std::string vault_path() const { return dir.file("vault.db"); }
};

struct History {
  VaultDir dir;
  std::shared_ptr<ResidencyStore> store;
  History() {
    open_bench_vault(dir.vault_path());
    auto opened = ResidencyStore::open(dir.vault_path(), bench_vmk(), "bench");
    check(opened.has_value(), "history open");
    store = std::move(*opened);
  }
};

struct Vault {
  VaultDir dir;
  VaultCore core = open_bench_vault(dir.vault_path());
};

std::vector<std::string> history_import(ResidencyStore& store, std::int64_t n) {
  const std::string import_id = "bench-import";
  check(store.begin_import_writes(import_id).has_value(), "begin");
  std::vector<std::string> ids;
  ids.reserve(static_cast<std::size_t>(n));
  std::int64_t mark = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    auto id = store.vault().insert_node(bench_request(i));
    check(id.has_value(), "history insert");
    ids.push_back(std::move(*id));
    if ((i + 1) % kCheckpointRows == 0 || i + 1 == n) {
      auto next = store.pending_residency_since(import_id, mark);
      check(next.has_value(), "checkpoint");
      mark = *next;
    }
  }
  check(store.end_import_writes().has_value(), "end");
  auto unpinned = store.settle_import(import_id, {}, {}, false);
  check(unpinned.has_value() && *unpinned == 0, "settle");
  return ids;
}

std::vector<std::string> vault_insert(VaultCore& core, std::int64_t n) {
  std::vector<std::string> ids;
  ids.reserve(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) {
    auto id = core.insert_node(bench_request(i));
    check(id.has_value(), "vault insert");
    ids.push_back(std::move(*id));
  }
  return ids;
}

int run(const qm_bench::Options& options) {
  qm_bench::Runner runner("bench_history_store", options);
  using Work = std::function<void()>;
  for (const std::int64_t n : kSizes) {
    const std::string size = std::to_string(n);
    runner.compare("import/" + size, n,
                   {"history",
                    [n]() -> Work {
                      auto history = std::make_shared<History>();
                      return [history, n] {
                        benchmark::DoNotOptimize(history_import(*history->store, n));
                      };
                    }},
                   {"vault", [n]() -> Work {
                      auto vault = std::make_shared<Vault>();
                      return [vault, n] { benchmark::DoNotOptimize(vault_insert(vault->core, n)); };
                    }});

    if (!runner.selected("read/" + size)) continue;
    History history;
    const auto history_ids = history_import(*history.store, n);
    Vault vault;
    const auto vault_ids = vault_insert(vault.core, n);
    runner.compare("read/" + size, n,
                   {"history",
                    [&]() -> Work {
                      return [&] {
                        for (const auto& id : history_ids) {
                          auto node = history.store->get_node(id);
                          check(node && *node, "history read");
                          benchmark::DoNotOptimize(node);
                        }
                      };
                    }},
                   {"vault", [&]() -> Work {
                      return [&] {
                        for (const auto& id : vault_ids) {
                          auto node = vault.core.get_node(id);
                          check(node && *node, "vault read");
                          benchmark::DoNotOptimize(node);
                        }
                      };
                    }});
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return qm_bench::run_main(argc, argv, run); }
