// Private state of a VaultCore and the steps its operations share.
//
// Every function here that takes a Connection expects the caller to hold the
// store lock for that connection (or to own the connection outright, as a
// rotation's second connection is owned). Functions never take the store lock
// themselves unless their comment says so.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qm_base/error.h"
#include "qm_base/sqlite.h"
#include "qm_vault_core/vault.h"

namespace qm_vault_core {

namespace sql = qm_base::sqlite;

// The store lock. Releasing it after an operation counts one more finished
// operation, so that a read view knows its transaction may predate a change
// made through the handle; a view's own reads release it without counting.
class StoreLock {
 public:
  void lock() { mutex_.lock(); }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() {
    ++finished_;
    mutex_.unlock();
  }
  void unlock_quietly() { mutex_.unlock(); }
  // REQUIRES: the lock is held.
  [[nodiscard]] std::uint64_t finished() const { return finished_; }

 private:
  std::mutex mutex_;
  std::uint64_t finished_ = 0;  // guarded by mutex_
};

// A read view's connection and transaction (see read_view.h).
struct ReadView::State {
  VaultCore::Impl* impl = nullptr;
  std::optional<sql::Connection> conn;  // opened with the first read
  bool in_transaction = false;
  // StoreLock::finished() when the transaction started.
  std::uint64_t started_at = 0;
};

struct VaultCore::Impl {
  std::string device_id;
  std::optional<std::string> path;  // absent for an in-memory store
  std::shared_ptr<const VaultCryptoBackend> backend;

  // The store lock: held for the whole of every operation's database work.
  StoreLock store_lock;
  sql::Connection conn;  // guarded by store_lock
  // The read views whose connection is open, and read-only connections
  // kept from closed views for the next ones (both guarded by store_lock).
  std::vector<ReadView::State*> open_views;
  std::vector<sql::Connection> idle_readers;

  // Lock order: store_lock first, then vmk_lock; vmk_lock is held only to
  // copy or replace the key.
  mutable std::shared_mutex vmk_lock;
  qm_base::SecretBytes vmk;  // guarded by vmk_lock
  // The payload keys already derived from `vmk`, by node type, so that a read
  // does not run the derivation again for every row it opens. Emptied
  // whenever `vmk` is replaced (guarded by vmk_lock).
  mutable std::map<std::string, Key32, std::less<>> payload_keys;

  // The key epoch this handle believes current; changed only by open and by
  // rotation (under the store lock).
  std::atomic<std::uint64_t> key_epoch{1};

  // True once the held VMK has opened the stored sentinel (guarded by
  // store_lock). Until then every sealing write proves it first, so that a
  // handle opened with a wrong key never writes a row the owner cannot open.
  // A rotation that committed sets it: the new VMK sealed the new sentinel.
  bool vmk_proven = false;

  // Wall clock in milliseconds since the Unix epoch; tests may replace it.
  std::function<TimeMs()> clock;
};

// Test access to a handle's internals (the clock, the connection).
struct VaultCoreAccess {
  static VaultCore::Impl& impl(VaultCore& core) { return *core.impl_; }
  static VaultCore make(std::unique_ptr<VaultCore::Impl> impl) {
    return VaultCore(std::move(impl));
  }
};

namespace detail {

// ---- errors ----

VaultError sqlite_error(const sql::SqliteError& error,
                        qm_base::SourceLocation where = qm_base::SourceLocation::current());

template <class T>
VaultResult<T> lift(sql::SqlResult<T>&& result,
                    qm_base::SourceLocation where = qm_base::SourceLocation::current()) {
  if (!result) return qm_base::make_unexpected(sqlite_error(result.error(), where));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// A crypto result as the store's result: the crypto error becomes Crypto with
// the crypto error's text, made where lift_crypto was called.
template <class T>
VaultResult<T> lift_crypto(qm_base::Result<T, VaultCryptoError>&& result,
                           qm_base::SourceLocation where = qm_base::SourceLocation::current()) {
  if (!result) return qm_base::make_unexpected(VaultError::crypto(result.error(), where));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// ---- statements ----

// The one-call statements of the SQLite layer, with the store's error.

template <class... Args>
VaultResult<sql::CachedStatement> prepare_bound(sql::Connection& conn, std::string_view text,
                                                const Args&... args) {
  return lift(sql::prepare_bound(conn, text, args...));
}

// Runs a writing statement. Returns the number of rows it changed.
template <class... Args>
VaultResult<std::int64_t> execute(sql::Connection& conn, std::string_view text,
                                  const Args&... args) {
  return lift(sql::execute(conn, text, args...));
}

// Runs a statement expected to give at most one row and reads its first
// column as T. Returns nullopt when there is no row.
template <class T, class... Args>
VaultResult<std::optional<T>> query_optional(sql::Connection& conn, std::string_view text,
                                             const Args&... args) {
  return lift(sql::query_optional<T>(conn, text, args...));
}

// Converts a non-negative count read from SQLite; negatives read as 0.
inline std::uint64_t to_count(std::int64_t value) {
  return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

// ---- handle state ----

// Returns a copy of the held VMK (taken under its reader lock).
qm_base::SecretBytes current_vmk(const VaultCore::Impl& impl);

// Returns the payload key of `node_type` under the held VMK (the same key
// derive_artifact_key gives), derived once per VMK and then remembered.
Key32 current_payload_key(const VaultCore::Impl& impl, std::string_view node_type);

// Replaces the held VMK and forgets every key derived from the old one.
void replace_vmk(VaultCore::Impl& impl, qm_base::SecretBytes vmk);

// Returns the current time: milliseconds since the Unix epoch, 0 before 1970.
TimeMs now_ms(const VaultCore::Impl& impl);

// Returns a fresh random version-4 UUID text. A failing random source is a
// fatal fault: throws qm_base::ProgrammingError.
std::string new_uuid();

// ---- vault_state ----

// Returns the value stored under `key`, or nullopt.
VaultResult<std::optional<std::string>> read_state_value(sql::Connection& conn,
                                                         std::string_view key);

// Returns the stored key epoch (1 when absent), or InvalidInput
// "vault_state.key_epoch is not an integer".
VaultResult<std::uint64_t> read_key_epoch(sql::Connection& conn);

// Fails with KeyEpochChanged when the stored epoch is not the handle's.
VaultResult<void> epoch_guard(const VaultCore::Impl& impl, sql::Connection& conn);

// Returns the stored head, or the initial head when none is stored.
VaultResult<std::string> read_head_hash(sql::Connection& conn);

// Stores `head` as "local_head_hash".
VaultResult<void> write_head_hash(sql::Connection& conn, std::string_view head);

// Recomputes the head over all rows in (created_at, node_id) order and
// stores it. Returns the new head.
VaultResult<std::string> rebuild_head_hash(sql::Connection& conn);

// ---- connections ----

// Ends the read transaction of every open view of the handle (each starts a
// new one with its next read), so that nothing the views hold keeps a
// checkpoint waiting. REQUIRES: the store lock is held.
void end_read_views(VaultCore::Impl& impl);

// The connection a read through `view` runs on, its transaction started
// (anew when the handle finished another operation since it started); null
// when the view is empty, of an in-memory store, or its connection cannot be
// had: the caller then reads as a plain read. REQUIRES: the store lock is
// held; `view` is null or a view of this handle.
sql::Connection* view_connection(VaultCore::Impl& impl, ReadView::State* view);

// Ends the view's transaction (a failed read leaves none behind).
// REQUIRES: the store lock is held.
void end_view_transaction(ReadView::State& view);

// Runs `read` (a function of a connection giving a VaultResult) on the
// snapshot of `view` under the store lock, or as a plain read on the handle's
// connection when the view has no connection. Taking the lock for a view's
// read does not count as an operation of the handle.
template <class Read>
auto read_through(VaultCore::Impl& impl, ReadView::State* view, Read&& read)
    -> decltype(read(impl.conn)) {
  impl.store_lock.lock();
  struct Unlock {
    StoreLock& lock;
    ~Unlock() { lock.unlock_quietly(); }
  } unlock{impl.store_lock};
  sql::Connection* conn = view_connection(impl, view);
  if (conn == nullptr) return read(impl.conn);
  auto result = read(*conn);
  if (!result) end_view_transaction(*view);
  return result;
}

// Opens and configures a connection on the vault file: PRAGMAs and schema.
VaultResult<sql::Connection> open_file_connection(const std::string& path);

// ---- sealing of rows ----

// The columns of one `nodes` row, in table order.
struct NodeRow {
  std::string node_id;
  std::string node_type;
  std::string node_class;
  std::string ring;
  std::string status;
  Bytes payload_encrypted;
  std::string payload_hash;
  TimeMs created_at = 0;
  std::optional<TimeMs> updated_at;
  std::string schema_version;
  std::optional<std::string> source_kind;
  std::optional<std::string> device_id;
  std::optional<std::string> dedup_key;
};

// The thirteen node columns, comma separated, optionally prefixed ("n.").
std::string node_columns(std::string_view prefix = {});

// Reads the thirteen node columns starting at column 0 of the current row.
NodeRow read_node_row(const sql::Statement& stmt);

// The associated data of a node payload: node_id ":" schema_version.
std::string payload_aad(std::string_view node_id, std::string_view schema_version);

// Opens a stored payload blob under `vmk`. Fails with Crypto "payload blob
// shorter than nonce" for a blob under 24 bytes, or Crypto with the
// backend's text.
VaultResult<qm_base::SecretBytes> open_payload(const VaultCryptoBackend& backend, ByteView vmk,
                                               std::string_view node_id, std::string_view node_type,
                                               std::string_view schema_version, ByteView blob);

// Opens a stored payload blob under an already derived payload key; fails
// as open_payload.
VaultResult<qm_base::SecretBytes> open_payload_with_key(const VaultCryptoBackend& backend,
                                                        const Key32& key, std::string_view node_id,
                                                        std::string_view schema_version,
                                                        ByteView blob);

// Opens and parses a row into a DecryptedNode.
VaultResult<DecryptedNode> open_node_row(const VaultCore::Impl& impl, ByteView vmk, NodeRow row);

// Opens and parses a row under the held VMK, through the remembered keys.
VaultResult<DecryptedNode> open_node_row(const VaultCore::Impl& impl, NodeRow row);

// Parses an opened payload; Serialization on failure.
VaultResult<Json> parse_payload(std::string_view text);

// Returns true when a node with the id exists.
VaultResult<bool> node_exists(sql::Connection& conn, std::string_view node_id);

// Refuses JSON of a request that the store could not read back: a payload
// nested deeper than 128 levels or kdf_params deeper than 127 (Serialization
// "recursion limit exceeded"), or ill-formed UTF-8 (Serialization "payload
// holds text that is not valid UTF-8" / "wrapped_vmk holds text that is not
// valid UTF-8"). Iterative; run it before anything copies or writes the JSON,
// whose walks recurse.
VaultResult<void> check_request_json(const Json& payload, const WrappedVMK& wrap);

// Writes one node (sealed payload, envelope, head hash link) inside the
// caller's open transaction. Returns the new node id.
VaultResult<std::string> insert_node_in_tx(VaultCore::Impl& impl, sql::Connection& conn,
                                           InsertNodeRequest request);

// Inserts a "revokes" edge from `from_id` to `to_id` under a fresh id.
VaultResult<void> insert_revokes_edge(VaultCore::Impl& impl, sql::Connection& conn,
                                      std::string_view from_id, std::string_view to_id);

// ---- sentinel and dedup secret ----

// Seals the sentinel text under `vmk` and stores it as "vmk_check".
VaultResult<void> seal_vmk_sentinel(const VaultCryptoBackend& backend, sql::Connection& conn,
                                    ByteView vmk);

// Returns the stored dedup secret opened under `vmk`, or nullopt.
VaultResult<std::optional<Key32>> load_dedup_secret(const VaultCryptoBackend& backend,
                                                    sql::Connection& conn, ByteView vmk);

// Seals `secret` under `vmk` and stores it as "dedup_secret".
VaultResult<void> store_dedup_secret(const VaultCryptoBackend& backend, sql::Connection& conn,
                                     ByteView vmk, const Key32& secret);

// Returns the stored secret (created = false), or proves the held VMK and
// derives, stores and returns a new one (created = true).
VaultResult<std::pair<Key32, bool>> load_or_create_dedup_secret(VaultCore::Impl& impl,
                                                                sql::Connection& conn);

// Proves the held VMK against the stored sentinel, once per handle, before a
// sealing write. Succeeds when it was proven before, when it opens the
// sentinel, or when no sentinel is stored (then nothing is remembered, and
// the next write looks again). Fails with VmkMismatch for another key, or
// Crypto for a stored value that is not hex or too short.
VaultResult<void> prove_vmk_before_write(VaultCore::Impl& impl, sql::Connection& conn);

// Returns the stored secret, or the one derived from the VMK (not stored).
VaultResult<Key32> dedup_secret_for_lookup(VaultCore::Impl& impl, sql::Connection& conn);

// Converts every legacy (plain) dedup key to its keyed form under `secret`
// and flags a file rewrite when any was converted. Returns the count.
VaultResult<std::uint64_t> rekey_legacy_dedup_keys(sql::Connection& conn, const Key32& secret);

// Open-time steps (take the store lock themselves).
VaultResult<void> seal_vmk_sentinel_if_empty(VaultCore::Impl& impl);
VaultResult<void> rekey_legacy_dedup_keys_on_open(VaultCore::Impl& impl);

// Replaces the handle's clock (tests).
void set_clock(VaultCore& core, std::function<TimeMs()> clock);

}  // namespace detail
}  // namespace qm_vault_core
