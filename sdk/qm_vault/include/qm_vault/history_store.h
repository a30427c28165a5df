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
#include <functional>
#include <map>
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

// Returns whether the history store file at `path` holds pending rows of an
// unfinished import: false for no file or a file without the table; any
// other failure (locked, damaged) is returned, never read as "none".
[[nodiscard]] VaultResult<bool> file_has_pending_rows(const std::string& path);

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

// An edge written as passed by insert_edges_raw.
struct RawEdge {
  std::string from_node_id;
  std::string to_node_id;
  std::string edge_type;  // the edge type's snake_case name
  std::optional<double> weight;
  std::optional<double> confidence;
};

// The ends of an edge, as vault_edges_of_import returns them.
struct EdgeEnds {
  std::string edge_id;
  std::string from_node_id;
  std::string to_node_id;

  friend bool operator==(const EdgeEnds&, const EdgeEnds&) = default;
};

// Size and counts of a finished segment file.
struct SegmentFileStats {
  std::uint64_t file_bytes = 0;
  std::int64_t node_count = 0;
  std::int64_t edge_count = 0;

  friend bool operator==(const SegmentFileStats&, const SegmentFileStats&) = default;
};

// Stamps a new segment id into the existing segment file at `path` (never
// created here). Fails with InvalidInput "history store segment: no
// segment_id row" when the file holds no id to replace, or Sqlite.
[[nodiscard]] VaultResult<void> set_segment_file_id(const std::string& path,
                                                    std::string_view segment_id);
// Reads the segment_state pairs of a segment file, opened read-only with
// SQLite's defensive settings (the file may come from elsewhere).
[[nodiscard]] VaultResult<std::map<std::string, std::string>> read_segment_state(
    const std::string& path);
// Reads the segment_state pairs through a connection the caller opened.
[[nodiscard]] VaultResult<std::map<std::string, std::string>> read_segment_state(
    qm_base::sqlite::Connection& conn);

// The node ids, and the edge ids, of a segment file in row order. The file
// may come from elsewhere: it is opened read-only with SQLite's defensive
// settings and never created.
[[nodiscard]] VaultResult<std::vector<std::string>> node_ids_of(const std::string& path);
[[nodiscard]] VaultResult<std::vector<std::string>> edge_ids_of(const std::string& path);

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
    // Once the guard is gone, tells the sealed handle that the file may have
    // changed through this connection, so that its read views see it.
    struct Notice {
      qm_vault_core::VaultCore* vault;
      explicit Notice(qm_vault_core::VaultCore* v) noexcept : vault(v) {}
      Notice(Notice&& other) noexcept : vault(std::exchange(other.vault, nullptr)) {}
      Notice& operator=(Notice&&) = delete;
      ~Notice() {
        if (vault != nullptr) vault->note_change_elsewhere();
      }
    };
    Guard(std::unique_lock<std::mutex> lock, qm_base::sqlite::Connection* conn,
          qm_vault_core::VaultCore* vault) noexcept
        : notice_(vault), lock_(std::move(lock)), conn_(conn) {}
    Notice notice_;  // first: it runs after the mutex is released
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
  // A read view of history.db, and get_node read through one (see
  // qm_vault_core/read_view.h). REQUIRES: the store outlives the view.
  [[nodiscard]] qm_vault_core::ReadView read_view() { return vault_->read_view(); }
  [[nodiscard]] VaultResult<std::optional<qm_vault_core::DecryptedNode>> get_node(
      std::string_view node_id, qm_vault_core::ReadView& view);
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

  // ---- residency queries of the history import ----

  // Whether the row is pending for that import.
  [[nodiscard]] VaultResult<bool> is_pending(std::string_view import_id, std::string_view node_id);
  // Whether the row is in that import's segment plan.
  [[nodiscard]] VaultResult<bool> is_planned(std::string_view import_id, std::string_view node_id);
  [[nodiscard]] VaultResult<bool> edge_exists(std::string_view from_node_id,
                                              std::string_view to_node_id,
                                              std::string_view edge_type);
  // The edge's source row, or nullopt when there is no such edge.
  [[nodiscard]] VaultResult<std::optional<std::string>> edge_source(std::string_view edge_id);
  // Inserts a node through the vault handle (pending for the import being
  // written, if any). Returns the new node id.
  [[nodiscard]] VaultResult<std::string> insert_row(qm_vault_core::InsertNodeRequest request);
  // Removes rows with their envelopes, every edge touching them, residency
  // and pending entries, in one transaction.
  [[nodiscard]] VaultResult<void> delete_rows(const std::vector<std::string>& node_ids);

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
  // sealed payload bytes of the evictable rows fit `budget`, in one
  // transaction. Evictable: unpinned, not pending, and held in a recorded
  // segment that is confirmed and not missing (or without a node row).
  // Returns (0, 0) without touching anything while a hold lives.
  [[nodiscard]] VaultResult<EvictionReport> evict(std::int64_t now_ms, std::uint64_t budget);
  // Records that the rows are held in the uploaded segment `object_id`. Only
  // rows whose segment is recorded, and is neither awaiting confirmation nor
  // reported missing, are ever evicted: the store may hold the last copy of
  // any other row. One transaction.
  [[nodiscard]] VaultResult<void> record_row_segments(std::string_view object_id,
                                                      const std::vector<std::string>& node_ids);
  // Returns a hold that keeps `store` from evicting until it is dropped.
  [[nodiscard]] static EvictionHold hold_eviction(const std::shared_ptr<ResidencyStore>& store);
  // Makes `store` count its holds in `counter` (the counter of the store
  // object it replaces after a key rotation). Returns the same store.
  [[nodiscard]] static std::shared_ptr<ResidencyStore> share_eviction_holds(
      std::shared_ptr<ResidencyStore> store, SharedHoldCounter counter);
  [[nodiscard]] const SharedHoldCounter& eviction_holds() const noexcept { return eviction_holds_; }

  // ---- import writing, pending rows and segment plans ----

  // Marks every node inserted from now on as pending for `import_id` (a
  // second call replaces the id), until end_import_writes or the next open.
  [[nodiscard]] VaultResult<void> begin_import_writes(std::string_view import_id);
  [[nodiscard]] VaultResult<void> end_import_writes();
  // Makes the rows pending for `import_id` with pinned "pending" residency,
  // in one transaction. An empty list does nothing.
  [[nodiscard]] VaultResult<void> mark_pending(const std::vector<std::string>& node_ids,
                                               std::string_view import_id);
  // Inserts a node through the vault handle and makes it pending (with its
  // residency) for `import_id`. Returns the new node id.
  [[nodiscard]] VaultResult<std::string> insert_pending(qm_vault_core::InsertNodeRequest request,
                                                        std::string_view import_id);
  // Hands a pending row over to `import_id` with `hold`. Returns whether a
  // pending row changed.
  [[nodiscard]] VaultResult<bool> take_pending(std::string_view node_id, std::string_view import_id,
                                               const std::optional<std::string>& hold);
  [[nodiscard]] VaultResult<void> set_pending_hold(std::string_view node_id, std::string_view hold);
  // The import's pending rows, in the order they became pending.
  [[nodiscard]] VaultResult<std::vector<std::string>> pending_rows(std::string_view import_id);
  // (node id, hold) of the import's pending rows that have a hold.
  [[nodiscard]] VaultResult<std::vector<std::pair<std::string, std::string>>> pending_holds(
      std::string_view import_id);
  [[nodiscard]] VaultResult<std::optional<std::string>> pending_import_of(std::string_view node_id);
  // Distinct import ids with pending rows, ascending.
  [[nodiscard]] VaultResult<std::vector<std::string>> pending_imports();
  // Gives pinned "pending" residency to the import's rows that became
  // pending after `row_mark`; returns the new mark, in one transaction.
  [[nodiscard]] VaultResult<std::int64_t> pending_residency_since(std::string_view import_id,
                                                                  std::int64_t row_mark);
  // Removes an abandoned import's rows whole, with its plan. Returns the
  // number of rows dropped.
  [[nodiscard]] VaultResult<std::uint64_t> drop_pending(std::string_view import_id);
  // Removes one pending row with its edges and plan entry; false (and no
  // change) when the row is not pending.
  [[nodiscard]] VaultResult<bool> drop_pending_row(std::string_view node_id);
  // Removes rows with their envelopes, edges, residency and pending
  // entries, in one transaction.
  [[nodiscard]] VaultResult<void> remove_rows(const std::vector<std::string>& node_ids);
  // Turns the import's pending rows into resident history rows with reason
  // "rule": rows in `drop` are purged (edges out of them to staying rows
  // kept); the rest are pinned (all of them, or only those in `pin` when
  // `selective`). Clears the import's pending rows and plan. Returns the
  // number of rows left unpinned. One transaction.
  [[nodiscard]] VaultResult<std::uint64_t> settle_import(std::string_view import_id,
                                                         const std::set<std::string>& pin,
                                                         const std::set<std::string>& drop,
                                                         bool selective);
  // Writes the import's segment plan: every row of `parts` to its part,
  // replacing any earlier plan of the import, in one transaction.
  [[nodiscard]] VaultResult<void> write_segment_plan(
      std::string_view import_id, const std::vector<std::pair<std::string, std::uint32_t>>& parts);
  // The ids planned into `part` of the import that have a node row, in
  // node-row order.
  [[nodiscard]] VaultResult<std::vector<std::string>> planned_rows(std::string_view import_id,
                                                                   std::uint32_t part);
  // Moves planned rows to `part`, in one transaction.
  [[nodiscard]] VaultResult<void> move_planned_rows(const std::vector<std::string>& node_ids,
                                                    std::uint32_t part);
  [[nodiscard]] VaultResult<void> clear_segment_plan(std::string_view import_id);

  // ---- rows and edges under fixed ids, and the edges of segments ----

  // Seals `request` under `vmk` exactly as the vault store seals a node and
  // stores it under `node_id` with its envelope, pending for `import_id`, in
  // one transaction. Fails with DuplicateDedupKey (carrying the node id) when
  // the id or the dedup key is taken, writing nothing; Crypto, Serialization
  // or Sqlite otherwise.
  [[nodiscard]] VaultResult<void> insert_row_with_id(
      std::string_view node_id, const qm_vault_core::InsertNodeRequest& request,
      const qm_base::SecretBytes& vmk, std::string_view import_id);
  // Stores one edge as passed (autocommit). Returns its new id. Fails with
  // InvalidInput "unknown edge type <name>" or "an edge from a row to itself".
  [[nodiscard]] VaultResult<std::string> insert_edge_raw(std::string_view from_node_id,
                                                         std::string_view to_node_id,
                                                         std::string_view edge_type,
                                                         std::optional<std::int64_t> asserted_time,
                                                         std::optional<double> weight,
                                                         std::optional<double> confidence);
  // Stores the edges in one transaction, skipping edges from a row to itself;
  // an unknown type name aborts the whole list.
  [[nodiscard]] VaultResult<void> insert_edges_raw(const std::vector<RawEdge>& edges);
  // The ids of the edges that travel with a segment holding `node_ids`, as of
  // `cutoff_ms`: edges among the rows, edges out to rows for which
  // `in_other_b` is false, and edges in from rows for which both predicates
  // are false. The order carries no meaning.
  [[nodiscard]] VaultResult<std::vector<std::string>> segment_edge_ids(
      const std::vector<std::string>& node_ids,
      const std::function<bool(const std::string&)>& in_other_a,
      const std::function<bool(const std::string&)>& in_other_b, std::int64_t cutoff_ms);
  // The edges outside every segment of the import that touch one of its
  // pending rows or a row of `ids`, in edge-row order.
  [[nodiscard]] VaultResult<std::vector<EdgeEnds>> vault_edges_of_import(
      std::string_view import_id, const std::set<std::string>& ids);
  // The edges with an end in `ids`, in edge-row order.
  [[nodiscard]] VaultResult<std::vector<qm_vault_core::EdgeRecord>> edge_ids_touching(
      const std::set<std::string>& ids);

  // ---- segment files ----

  // Writes a self-contained segment file at `path` (a fresh name; created
  // 0600 here when missing) holding the listed rows with their envelopes and
  // the listed edges, in the store's row order, plus segment_state
  // (segment_id, run_id, key_epoch); then indexes and vacuums it. Ids without
  // a row are passed over. Returns the file's size and counts.
  [[nodiscard]] VaultResult<SegmentFileStats> build_segment_file(
      const std::string& path, std::string_view segment_id, std::string_view run_id,
      const std::vector<std::string>& node_ids, const std::vector<std::string>& edge_ids);
  // The segment file of one planned part of an import: its rows, the edges
  // out of them, and the edges into them from rows planned in no part.
  [[nodiscard]] VaultResult<SegmentFileStats> build_planned_segment_file(
      const std::string& path, std::string_view segment_id, std::string_view run_id,
      std::string_view import_id, std::uint32_t part);

  // ---- segment confirmation, missing and held segments ----

  // Lists uploaded segments as unconfirmed at `added_ms` (an id keeps its
  // first time), in one transaction.
  [[nodiscard]] VaultResult<void> add_unconfirmed(const std::vector<std::string>& object_ids,
                                                  std::int64_t added_ms);
  // Forgets confirmed uploads, in one transaction.
  [[nodiscard]] VaultResult<void> remove_unconfirmed(const std::vector<std::string>& object_ids);
  // Unconfirmed object ids, ascending.
  [[nodiscard]] VaultResult<std::vector<std::string>> unconfirmed();
  // (object id, time listed), by object id.
  [[nodiscard]] VaultResult<std::vector<std::pair<std::string, std::int64_t>>> unconfirmed_since();
  // True while a confirmation of every segment is owed (after a key-epoch
  // reset or a rekey). A failing query is returned, never read as false.
  [[nodiscard]] VaultResult<bool> confirm_all_owed();
  [[nodiscard]] VaultResult<void> clear_confirm_all();
  // Records a confirmed absence (an earlier report keeps its date) and
  // forgets that the segment was held, in one transaction.
  [[nodiscard]] VaultResult<void> mark_segment_missing(std::string_view object_id,
                                                       std::int64_t now_ms);
  // Records a report of absence at `now_ms`; the absence becomes confirmed
  // when first reported strictly before `confirm_before_ms`. Returns whether
  // it is confirmed. One transaction.
  [[nodiscard]] VaultResult<bool> note_segment_not_found(std::string_view object_id,
                                                         std::int64_t now_ms,
                                                         std::int64_t confirm_before_ms);
  [[nodiscard]] VaultResult<void> clear_segment_missing(std::string_view object_id);
  // Object ids whose absence is confirmed.
  [[nodiscard]] VaultResult<std::set<std::string>> missing_segments();
  // Records that the service holds the segment again (forgetting any
  // absence), in one transaction.
  [[nodiscard]] VaultResult<void> note_segment_held(std::string_view object_id,
                                                    std::int64_t now_ms);
  [[nodiscard]] VaultResult<std::set<std::string>> held_segments();
  // The ids due for a download check (never checked, or last checked before
  // `cutoff_ms`), oldest check first, ties by id, at most `limit`.
  [[nodiscard]] VaultResult<std::vector<std::string>> download_checks_due(
      const std::vector<std::string>& object_ids, std::int64_t cutoff_ms, std::size_t limit);
  [[nodiscard]] VaultResult<void> note_download_checked(std::string_view object_id,
                                                        std::int64_t now_ms);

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
