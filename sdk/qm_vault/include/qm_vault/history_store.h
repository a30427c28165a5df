// The history store: a second SQLite database beside the vault file that keeps
// history rows in the vault's own node, edge and envelope tables, sealed under
// the vault's key, together with the bookkeeping of residency and eviction.
//
// On disk, for a vault file at path P:
//   P.history/                 the history directory (mode 0700)
//   P.history/history.db       the store (WAL; mode 0600)
//   P.history/confirm-carry.json
//                              unconfirmed segment uploads carried across a
//                              key-epoch reset; lives only until the next
//                              successful open has loaded it
//   P.history/pending-epoch-N.db
//                              an old-epoch store set aside because it still
//                              held rows that may exist nowhere else
//   P.history/.tmp-<tag>-<hex> temporary files (swept at every open)
//
// Invariants (each holds whenever no operation of the store is in progress):
//
//  1. The rows of history.db are sealed under the key epoch recorded in its
//     own vault_state; that epoch equals the vault's, or the store is being
//     opened and is about to be reset.
//  2. A reset never destroys a store that holds rows of an unsettled import or
//     segment uploads not yet confirmed: such a store is renamed to its
//     set-aside name (open_store: set_aside_or_remove), and is removed only
//     when nothing in it can be the last copy of a row.
//  3. The carry file is written completely (temporary, then rename) before the
//     old store is touched, and removed only after its entries committed into
//     the new store: every unconfirmed upload survives a crash at any step.
//  4. writing_import is empty after every open: an import cut short by a crash
//     marks no further rows pending.
//  5. Eviction never removes a pinned row, a row of an unsettled import or a
//     row whose segment upload is not confirmed, and never runs while an
//     EvictionHold is alive.
//
// Thread-safety: a ResidencyStore is shared between threads through a
// std::shared_ptr. Every operation that runs SQL on the store's own connection
// holds the store mutex for its whole run; the sealed vault handle on the same
// file has its own lock. key_epoch() reads an atomic without the mutex.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qm_base/result.h"
#include "qm_base/secret.h"
#include "qm_vault_core/errors.h"
#include "qm_vault_core/records.h"
#include "qm_vault_core/vault.h"

namespace qm_base::sqlite {
class Connection;
}

namespace qm_vault {

using qm_vault_core::VaultError;
template <class T>
using VaultResult = qm_base::Result<T, VaultError>;

// Returns the history directory of the vault file at `vault_path`: the path
// followed directly by ".history".
[[nodiscard]] std::string history_dir_for(std::string_view vault_path);
// Returns the path of "history.db" inside history_dir_for(vault_path).
[[nodiscard]] std::string history_db_for(std::string_view vault_path);

// Removes every entry of `dir` whose name begins with ".tmp-". Returns the
// number removed; a directory that cannot be listed gives 0. Never fails.
std::uint64_t sweep_temp_files(const std::string& dir);

// Returns 32 lower-case hex digits of 16 random bytes, or InvalidInput when
// the system's random source fails.
[[nodiscard]] VaultResult<std::string> uuid_hex();

// A file name reserved in a directory; the file exists only after create().
// Dropping the TempFile removes the file and its "-wal", "-shm" and
// "-journal" companions, ignoring failures. Move-only.
class TempFile {
 public:
  // Returns a TempFile named ".tmp-<tag>-<uuid_hex>" in `dir`. Creates nothing.
  [[nodiscard]] static VaultResult<TempFile> new_in(const std::string& dir, std::string_view tag);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  // Creates the file new (failing when it exists), mode 0600, and returns its
  // open descriptor (the caller closes it). Failure: InvalidInput "history
  // store temp file: <kind>".
  [[nodiscard]] VaultResult<int> create() const;
  [[nodiscard]] const std::string& path() const noexcept { return path_; }

 private:
  explicit TempFile(std::string path) noexcept : path_(std::move(path)) {}
  std::string path_;
};

// One row of the residency table.
struct ResidencyRow {
  std::string node_id;
  std::string reason;
  std::int64_t last_used_ms = 0;
  bool pinned_by_rule = false;

  friend bool operator==(const ResidencyRow&, const ResidencyRow&) = default;
};

// Rows removed by one eviction pass.
struct EvictionReport {
  std::uint64_t stale = 0;   // unused for longer than the stale age
  std::uint64_t budget = 0;  // removed to bring the store within its budget

  friend bool operator==(const EvictionReport&, const EvictionReport&) = default;
};

// Rows unused for longer than this (30 days) are evicted whatever the budget.
inline constexpr std::int64_t kStaleAgeMs = 2'592'000'000;
// Residency reason of rows written by an unsettled import.
inline constexpr std::string_view kPendingReason = "pending";
// Residency reason written when the residency rules pin a row.
inline constexpr std::string_view kRuleReason = "rule";

class ResidencyStore;
using SharedHoldCounter = std::shared_ptr<std::atomic<std::uint64_t>>;

// Keeps eviction away from a store while it lives. Holds a shared handle of
// the store, so the store outlives every hold. Move-only.
class EvictionHold {
 public:
  EvictionHold(EvictionHold&& other) noexcept = default;
  EvictionHold& operator=(EvictionHold&&) = delete;
  EvictionHold(const EvictionHold&) = delete;
  EvictionHold& operator=(const EvictionHold&) = delete;
  ~EvictionHold();

 private:
  friend class ResidencyStore;
  explicit EvictionHold(std::shared_ptr<ResidencyStore> store) noexcept
      : store_(std::move(store)) {}
  std::shared_ptr<ResidencyStore> store_;
};

class ResidencyStore {
 public:
  // Opens the history store of the vault file at `vault_path`, creating its
  // directory and database when missing, and resetting a store whose key
  // epoch differs from the vault's (its unconfirmed uploads are carried into
  // the new store; a store that may hold the last copy of rows is set aside).
  // `vmk` and `device_id` are those the vault itself is opened with.
  // Fails with InvalidInput "history store directory: <kind>" (and other
  // contexts, see the file comment), the vault store's errors, or Sqlite.
  [[nodiscard]] static VaultResult<std::shared_ptr<ResidencyStore>> open(
      const std::string& vault_path, qm_base::SecretBytes vmk, std::string device_id);

  ResidencyStore(const ResidencyStore&) = delete;
  ResidencyStore& operator=(const ResidencyStore&) = delete;
  ~ResidencyStore();

  // The store's connection, held under the store mutex for the guard's life.
  class Guard {
   public:
    qm_base::sqlite::Connection& connection() noexcept { return *conn_; }
    qm_base::sqlite::Connection* operator->() noexcept { return conn_; }

   private:
    friend class ResidencyStore;
    Guard(std::unique_lock<std::mutex> lock, qm_base::sqlite::Connection* conn) noexcept
        : lock_(std::move(lock)), conn_(conn) {}
    std::unique_lock<std::mutex> lock_;
    qm_base::sqlite::Connection* conn_;
  };
  // Takes the store mutex and returns the connection under it.
  [[nodiscard]] Guard lock();

  [[nodiscard]] const std::string& dir() const noexcept { return dir_; }
  [[nodiscard]] const std::string& path() const noexcept { return path_; }
  // The sealed vault handle on history.db.
  [[nodiscard]] qm_vault_core::VaultCore& vault() noexcept { return *vault_; }
  [[nodiscard]] std::uint64_t key_epoch() const noexcept {
    return key_epoch_.load(std::memory_order_acquire);
  }

  // Re-seals every row under `new_vmk` (or reverts a rotation when
  // `new_epoch` is one below the current epoch), then records the new epoch
  // and owes a confirmation of every segment. A failure of the re-seal
  // changes nothing.
  [[nodiscard]] VaultResult<void> rekey(qm_base::SecretBytes new_vmk, std::uint64_t new_epoch);

  // ---- plain row reads ----
  [[nodiscard]] VaultResult<bool> contains(std::string_view node_id);
  [[nodiscard]] VaultResult<std::optional<qm_vault_core::DecryptedNode>> get_node(
      std::string_view node_id);
  [[nodiscard]] VaultResult<std::vector<qm_vault_core::DecryptedNode>> query_nodes(
      const qm_vault_core::NodeQuery& query);
  [[nodiscard]] VaultResult<std::set<std::string>> node_ids();
  // (payload hash, sealed payload length) of a row, or nullopt when absent.
  [[nodiscard]] VaultResult<std::optional<std::pair<std::string, std::uint64_t>>> row_head(
      std::string_view node_id);
  [[nodiscard]] VaultResult<std::uint64_t> row_count();
  // The row's stored dedup key; nullopt when the row is absent or has none.
  [[nodiscard]] VaultResult<std::optional<std::string>> row_dedup_key(std::string_view node_id);
  // The ids of `node_ids` that have a row here; the first failure ends it.
  [[nodiscard]] VaultResult<std::set<std::string>> resident_of(
      const std::vector<std::string>& node_ids);
  // Edges whose to_node_id is `node_id`, in insertion order.
  [[nodiscard]] VaultResult<std::vector<qm_vault_core::EdgeRecord>> edges_to(
      std::string_view node_id);
  // Edges whose from_node_id is `node_id`, in insertion order.
  [[nodiscard]] VaultResult<std::vector<qm_vault_core::EdgeRecord>> edges_from(
      std::string_view node_id);
  [[nodiscard]] VaultResult<TempFile> temp_file(std::string_view tag) const;

  // ---- residency and eviction ----

  // Sets last_used_ms of each listed row that has residency; others skipped.
  [[nodiscard]] VaultResult<void> touch(const std::vector<std::string>& node_ids,
                                        std::int64_t now_ms);
  // Ids used at or after `since_ms` (rows never used are never recent).
  [[nodiscard]] VaultResult<std::set<std::string>> recently_used(std::int64_t since_ms);
  [[nodiscard]] VaultResult<std::optional<ResidencyRow>> residency(std::string_view node_id);
  // Every residency row, by node id.
  [[nodiscard]] VaultResult<std::vector<ResidencyRow>> residency_rows();
  [[nodiscard]] VaultResult<bool> has_residency(std::string_view node_id);
  // Pins exactly the rows of `keep` (pending rows excepted), in one
  // transaction; a pin sets the reason "rule", an unpin keeps the reason.
  [[nodiscard]] VaultResult<void> set_rule_pins(const std::set<std::string>& keep);
  // Removes stale rows and then the least recently used rows until the
  // sealed payload bytes of the unpinned rows fit `budget`, in one
  // transaction. Returns (0, 0) without touching anything while a hold lives.
  [[nodiscard]] VaultResult<EvictionReport> evict(std::int64_t now_ms, std::uint64_t budget);
  // Returns a hold that keeps `store` from evicting until it is dropped.
  [[nodiscard]] static EvictionHold hold_eviction(const std::shared_ptr<ResidencyStore>& store);
  // Makes `store` count its holds in `counter` (the counter of the store
  // object it replaces after a key rotation). Returns the same store.
  [[nodiscard]] static std::shared_ptr<ResidencyStore> share_eviction_holds(
      std::shared_ptr<ResidencyStore> store, SharedHoldCounter counter);
  [[nodiscard]] const SharedHoldCounter& eviction_holds() const noexcept { return eviction_holds_; }

  // ---- segment confirmation ----

  // True while a confirmation of every segment is owed (after a key-epoch
  // reset or a rekey); a failing query reads as false.
  [[nodiscard]] bool confirm_all_owed();

 private:
  friend class EvictionHold;
  ResidencyStore() = default;

  std::string dir_;
  std::string path_;
  std::unique_ptr<qm_vault_core::VaultCore> vault_;
  SharedHoldCounter eviction_holds_;
  std::mutex conn_mutex_;
  std::unique_ptr<qm_base::sqlite::Connection> conn_;
  std::atomic<std::uint64_t> key_epoch_{1};
};

}  // namespace qm_vault
