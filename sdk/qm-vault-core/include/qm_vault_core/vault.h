// The encrypted vault store: a person's record as a graph of nodes, edges and
// envelopes in one SQLite database, every node payload sealed under a key
// derived from the vault master key (VMK) and the node type.
//
// A VaultCore is one handle on one database (a file, or a transient in-memory
// store). It writes, reads, queries and walks the graph; proves a VMK right by
// a sealed check sentinel; keys dedup keys with a sealed dedup secret; changes
// record statuses only by supersede, retraction and reinstatement; keeps the
// local head hash over its nodes; and re-seals the whole vault under a new VMK.
//
// Invariants (each holds whenever no operation of the store is in progress):
//
//  1. Every `nodes` row has exactly one `envelopes` row, written in the same
//     transaction and never updated; its dek_artifact_type is the node type.
//  2. Every node's payload_encrypted is nonce || ciphertext || tag that opens
//     under derive_artifact_key(VMK, node_type) with associated data
//     node_id ":" schema_version, and payload_hash is the SHA-256 of exactly
//     those bytes. No read ever returns a payload that did not authenticate:
//     a row that does not open is an error, never "absent" and never skipped.
//  3. The stored key_epoch, the VMK that opens "vmk_check", the VMK that opens
//     "dedup_secret" and the VMK that opens every payload are one and the
//     same; they change together in one transaction (rotation). A handle
//     swaps its held VMK and epoch only after that transaction committed, and
//     every sealing write first checks the stored epoch against its own.
//  4. "local_head_hash" advances by one link per node inside the node's own
//     transaction; only derived-row deletion and rotation rebuild it, also
//     inside their transaction.
//  5. Stored keyed dedup keys ("dk1:...") are all computed under the one dedup
//     secret of the vault, which never changes once stored (rotation re-seals
//     the same 32 bytes). The plaintext of a dedup key is never stored.
//  6. A write that does not commit leaves nothing behind: every multi-row
//     write runs in one transaction whose guard rolls it back on every path
//     that does not reach COMMIT (errors, early returns, exceptions).
//  7. Foreign keys are enforced whenever the store lock is free.
//  8. Key material (VMK, artifact keys, dedup secret) lives in wiping
//     containers and never appears in an error text.
//  9. A handle writes nothing sealed under a VMK that does not open the
//     stored sentinel: before its first sealing write (node, envelope, edge
//     with sealed metadata, status change, sentinel) it proves the held VMK
//     once (prove_vmk_before_write); rotation keeps its own checks.
//
// States of the handle's connection (transitions name the function that makes
// them; every state other than IDLE exists only while the store lock is held):
//
//   IDLE --Transaction::begin(deferred)--> READ --first write--> WRITE
//   IDLE --Transaction::begin(immediate)---------------------> WRITE
//   READ  --ROLLBACK (query_nodes_skipping, query_node_heads)--> IDLE
//   WRITE --Transaction::commit--> IDLE            (all effects durable)
//   WRITE --error / early return / exception: ~Transaction ROLLBACK--> IDLE
//   IDLE --ForeignKeysOff (record_retraction_of_absent)--> IDLE(fk off)
//   IDLE(fk off) --WRITE ... --> IDLE(fk off) --~ForeignKeysOff--> IDLE
//        (foreign keys back on; if SQLite refuses, a fresh connection)
//
//   Single-statement writes (insert_edge, insert_edge_keyed, supersede_node,
//   the open-time sentinel) run in autocommit mode: IDLE -> IDLE.
//   Rotation of a file store runs IDLE -> WRITE -> IDLE on a second
//   connection of its own; the handle's VMK and epoch are swapped under the
//   store lock after that COMMIT.
//
// Thread-safety: every method may be called from any thread; the store lock
// serialises all database work of one handle. Several handles, in this process
// or others, may share one file (WAL; a locked database is waited on for up to
// 5000 ms, then reported as a SQLite busy error).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "qm_base/result.h"
#include "qm_base/secret.h"
#include "qm_vault_core/crypto.h"
#include "qm_vault_core/errors.h"
#include "qm_vault_core/hash_chain.h"
#include "qm_vault_core/read_view.h"
#include "qm_vault_core/records.h"

namespace qm_vault_core {

template <class T>
using VaultResult = qm_base::Result<T, VaultError>;

// The stored JSON form of a wrap record (envelopes.vmk_wrapped): members
// method, wrapped_key_material, kdf_params, in that order. Fails with
// Serialization when kdf_params cannot be written. A wrap whose kdf_params
// nest deeper than the JSON reader's limit less one is written but cannot be
// read back: callers that store it check the depth first.
[[nodiscard]] VaultResult<std::string> wrapped_vmk_json(const WrappedVMK& wrap);

// The fixed plaintext of the VMK check sentinel. Stored sealed in every vault:
// it can never change after a vault exists.
inline constexpr std::string_view kVmkSentinelText = "qm-vault-core:vmk-check:v1";
static_assert(kVmkSentinelText.size() == 26);

// Page size, page count and free-list page count of the database file.
struct FileSpace {
  std::uint64_t page_size = 0;
  std::uint64_t page_count = 0;
  std::uint64_t freelist_count = 0;

  friend bool operator==(const FileSpace&, const FileSpace&) = default;
};

class VaultCore {
 public:
  // ---- opening (the handle closes its connection when it goes away) ----

  // Opens the vault file at `path`, creating it when missing, and returns the
  // handle. Takes ownership of `vmk` (any length; 32 bytes is the norm) and
  // `device_id`. Creates the schema and seed rows, records the device id of
  // the first open, loads the stored key epoch, seals a check sentinel into an
  // empty vault that has none and converts legacy dedup keys. Does not prove
  // the VMK: a wrong VMK opens, and shows in validate_vmk or when a payload
  // fails to open. Fails with Sqlite (path cannot be opened, not a database, or
  // a database that is neither empty nor a vault: refused, "file is not a
  // database", before a byte of it changes),
  // InvalidInput "vault_state.key_epoch is not an integer", or the error of
  // the sentinel step.
  [[nodiscard]] static VaultResult<VaultCore> open(
      const std::string& path, std::shared_ptr<const VaultCryptoBackend> backend,
      qm_base::SecretBytes vmk, std::string device_id);

  // As open, for a store that lives in memory and disappears with the handle.
  [[nodiscard]] static VaultResult<VaultCore> open_in_memory(
      std::shared_ptr<const VaultCryptoBackend> backend, qm_base::SecretBytes vmk,
      std::string device_id);

  VaultCore(VaultCore&&) noexcept;
  VaultCore& operator=(VaultCore&&) noexcept;
  VaultCore(const VaultCore&) = delete;
  VaultCore& operator=(const VaultCore&) = delete;
  ~VaultCore();

  // ---- writing ----

  // Seals and stores one node with its envelope and advances the head hash,
  // all in one transaction. Returns the new node id. Fails with
  // KeyEpochChanged (vault re-sealed through another handle), Crypto,
  // Serialization (payload or wrap parameters nest deeper than a reader
  // accepts, or hold ill-formed UTF-8),
  // DuplicateDedupKey (the keyed digest, never the plaintext), VmkMismatch
  // (the held VMK does not open the stored sentinel, or the dedup secret
  // cannot be proven) or Sqlite; a failure writes nothing.
  [[nodiscard]] VaultResult<std::string> insert_node(InsertNodeRequest request);

  // Stores one edge under a fresh id (autocommit; the schema's foreign keys
  // refuse a missing node with Sqlite). Returns the edge id. An edge that
  // carries sealed metadata fails with VmkMismatch when the held VMK does not
  // open the stored sentinel.
  [[nodiscard]] VaultResult<std::string> insert_edge(const InsertEdgeRequest& request);

  // Stores one edge under the caller's id and time unless that id exists.
  // Returns true when a row was added, false when the id was already there.
  [[nodiscard]] VaultResult<bool> insert_edge_keyed(std::string_view edge_id, TimeMs created_at,
                                                    const InsertEdgeRequest& request);

  // Returns the stored ("dk1:") form of a plaintext dedup key. Writes nothing.
  [[nodiscard]] VaultResult<std::string> dedup_digest(std::string_view plaintext_key);
  // Returns HKDF-SHA256 (no salt) of the held VMK with `info` as its label,
  // 32 bytes: a secret of the vault that a layer above keys its own digests
  // with. Each use needs its own label. Never fails; writes nothing.
  [[nodiscard]] Key32 derive_labelled_secret(std::string_view info) const;

  // ---- reading ----

  // A read view of this handle (see read_view.h): its transaction starts
  // with its first read. Never fails; opens nothing yet.
  [[nodiscard]] ReadView read_view();
  // Tells the handle that the file may have changed through another
  // connection of its owner: open views start a new transaction before their
  // next read. Never fails.
  void note_change_elsewhere();

  // Returns the opened node, nullopt when no row has the id. A row that does
  // not open is an error (Crypto or Serialization), never nullopt.
  [[nodiscard]] VaultResult<std::optional<DecryptedNode>> get_node(std::string_view node_id);
  // As get_node, read through `view` (see read_view.h). REQUIRES: a view of
  // this handle, or an empty one.
  [[nodiscard]] VaultResult<std::optional<DecryptedNode>> get_node(std::string_view node_id,
                                                                   ReadView& view);
  // Returns the oldest node (ties: smaller id) whose stored key is the digest
  // of `plaintext_key`, whatever its status; nullopt when none.
  [[nodiscard]] VaultResult<std::optional<DecryptedNode>> get_node_by_dedup_key(
      std::string_view plaintext_key);
  // Returns the opened payload's canonical JSON bytes, unparsed.
  [[nodiscard]] VaultResult<std::optional<Bytes>> get_node_payload_bytes(std::string_view node_id);
  // Returns the matching nodes, newest first. One unreadable row fails all.
  [[nodiscard]] VaultResult<std::vector<DecryptedNode>> query_nodes(const NodeQuery& query);
  // Returns the heads of every matching row, and the opened nodes of those
  // whose type is not in `skip_types`; both in query order.
  [[nodiscard]] VaultResult<std::pair<std::vector<NodeHead>, std::vector<DecryptedNode>>>
  query_nodes_skipping(const NodeQuery& query, const std::vector<std::string>& skip_types);
  // Returns the heads of the matching rows without opening any payload.
  [[nodiscard]] VaultResult<std::vector<NodeHead>> query_node_heads(const NodeQuery& query);
  // Returns the newest `limit` active nodes of every type.
  [[nodiscard]] VaultResult<std::vector<DecryptedNode>> get_recent_events(std::uint64_t limit);
  // Returns the edges leaving `node_id`, most recently inserted first.
  [[nodiscard]] VaultResult<std::vector<EdgeRecord>> edges_from(std::string_view node_id);
  // Returns the edges entering `node_id` (of `type` only, when given), most
  // recently inserted first.
  [[nodiscard]] VaultResult<std::vector<EdgeRecord>> edges_into(std::string_view node_id,
                                                                std::optional<EdgeType> type);
  // As edges_into, read through `view`. REQUIRES: as get_node with a view.
  [[nodiscard]] VaultResult<std::vector<EdgeRecord>> edges_into(std::string_view node_id,
                                                                std::optional<EdgeType> type,
                                                                ReadView& view);
  // Walks outgoing edges breadth first from `root_id` up to `max_depth`.
  // Ids that are not nodes are visited but yield no node.
  [[nodiscard]] VaultResult<VaultTraversal> traverse_edges(std::string_view root_id,
                                                           std::uint32_t max_depth);
  // Returns the database's page size, page count and free-list count.
  [[nodiscard]] VaultResult<FileSpace> file_space();

  // ---- VMK check sentinel and file rewrite ----

  // Succeeds when the held VMK opens the stored sentinel to the exact text,
  // or when no sentinel is stored. Fails with VmkMismatch, or Crypto for a
  // stored value that is not hex or is too short.
  [[nodiscard]] VaultResult<void> validate_vmk();
  // Seals a sentinel into a vault that has rows but none, after every stored
  // payload was shown to open under the held VMK.
  [[nodiscard]] VaultResult<SentinelSealOutcome> seal_vmk_sentinel_if_rows_decrypt();
  // Writes a fresh sentinel under the held VMK, replacing any stored one that
  // the held VMK opens. Fails with VmkMismatch (or Crypto) when a stored one
  // does not open: another key never replaces the owner's sentinel.
  [[nodiscard]] VaultResult<void> lazily_seal_vmk_sentinel();
  // Returns true when a file rewrite (VACUUM) has been asked for.
  [[nodiscard]] VaultResult<bool> file_rewrite_pending();
  // Runs the pending rewrite. Returns true when one ran.
  [[nodiscard]] VaultResult<bool> rewrite_file_if_pending();

  // ---- status changes ----

  // Moves an active node to `new_status` (one of the five target statuses).
  // A node that is not active is left as it is. Fails with InvalidInput for
  // another status, VmkMismatch when the held VMK does not open the stored
  // sentinel, NodeNotFound when no such node exists, Sqlite.
  [[nodiscard]] VaultResult<void> supersede_node(std::string_view node_id,
                                                 std::string_view new_status);
  // Records a retraction of a node of this vault: a "ProvenanceRecord" node
  // with `payload`, a "revokes" edge to the target and the target's new
  // status, in one transaction. Returns the record's node id.
  [[nodiscard]] VaultResult<std::string> record_retraction(std::string_view target_id,
                                                           std::string_view target_status,
                                                           const Json& payload,
                                                           std::optional<std::string> device_id,
                                                           const WrappedVMK& wrapped_vmk);
  // Records a reinstatement that revokes the newest retraction of the target
  // and makes it active again. Returns nullopt when the target is active.
  [[nodiscard]] VaultResult<std::optional<std::string>> record_reinstatement(
      std::string_view target_id, const Json& payload, std::optional<std::string> device_id,
      const WrappedVMK& wrapped_vmk);
  // Records a retraction of a target kept outside this vault.
  [[nodiscard]] VaultResult<std::string> record_retraction_of_absent(
      std::string_view target_id, std::string_view target_status, const Json& payload,
      std::optional<std::string> device_id, const WrappedVMK& wrapped_vmk);
  // Records a reinstatement of a target kept outside this vault; nullopt when
  // no retraction of it is in force.
  [[nodiscard]] VaultResult<std::optional<std::string>> record_reinstatement_of_absent(
      std::string_view target_id, const Json& payload, std::optional<std::string> device_id,
      const WrappedVMK& wrapped_vmk);
  // Returns the record that last changed the target's status, if any.
  [[nodiscard]] VaultResult<std::optional<DecryptedNode>> latest_status_event(
      std::string_view target_id);
  // Returns the status of a target kept outside this vault, replayed from the
  // records ("active" when none applies).
  [[nodiscard]] VaultResult<std::string> absent_target_status(std::string_view target_id);
  // Resets every status and replays all records. Returns rows changed.
  [[nodiscard]] VaultResult<std::uint64_t> rebuild_status_projection();

  // ---- VMK rotation ----

  // Re-seals every payload, the dedup secret and the sentinel under `new_vmk`
  // (32 bytes) and moves the stored epoch to `new_epoch` (must be the stored
  // epoch + 1), in one transaction; then swaps the held VMK and epoch.
  [[nodiscard]] VaultResult<ReencryptionReport> reencrypt_under(qm_base::SecretBytes new_vmk,
                                                                std::uint64_t new_epoch);
  // Undoes a rotation: re-seals under `previous_vmk` and moves the epoch back
  // to `previous_epoch` (must be the stored epoch - 1, and the stored epoch at
  // least 2).
  [[nodiscard]] VaultResult<ReencryptionReport> revert_reencryption(
      qm_base::SecretBytes previous_vmk, std::uint64_t previous_epoch);
  // The shared body of the two above.
  [[nodiscard]] VaultResult<ReencryptionReport> reencrypt_and_swap_vmk(qm_base::SecretBytes vmk,
                                                                       std::uint64_t key_epoch,
                                                                       bool revert);
  // Returns the stored key epoch (1 when none is stored).
  [[nodiscard]] VaultResult<std::uint64_t> key_epoch();

  // ---- status and maintenance ----

  // Returns the vault's summary figures.
  [[nodiscard]] VaultResult<VaultStatus> status();
  // Deletes the nodes of a derived type that no edge touches, with their
  // envelopes, rebuilds the head hash and asks for a file rewrite. Fails
  // with NotDerivedNodeType for any type but "KgSnapshot".
  [[nodiscard]] VaultResult<DerivedRowsReport> delete_derived_rows(std::string_view node_type);

  struct Impl;

 private:
  explicit VaultCore(std::unique_ptr<Impl> impl) noexcept;
  std::unique_ptr<Impl> impl_;
  friend struct VaultCoreAccess;
};

}  // namespace qm_vault_core
