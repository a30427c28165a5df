// The vault adapter: one object per open vault through which the runtime and
// the core interface write and read the record kinds the person enters or the
// core derives. It owns a shared handle on the encrypted store, remembers the
// device it was opened for, implements the kernel's vault interface, and keeps
// the person's consent snapshots with the capture-consent gate every write of
// entered data passes.
//
// Nothing here edits a row in place: a change is a new node, a status change
// recorded by a retraction record, or a revocation record.
//
// Opening refuses a VMK that does not open the vault's check value, so that no
// row is ever sealed under a key the vault cannot read.
//
// Thread safety: the adapter is shared between threads. It has no lock of its
// own: each store operation takes the store's lock for its duration, so a
// multi-step operation (ingesting a transcript, revoking a snapshot) is not
// atomic as a whole.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qm_base/env.h"
#include "qm_base/json.h"
#include "qm_base/result.h"
#include "qm_base/secret.h"
#include "qm_kernel/adapters.h"
#include "qm_vault/consent_snapshots.h"
#include "qm_vault/history_union.h"
#include "qm_vault_core/errors.h"
#include "qm_vault_core/records.h"
#include "qm_vault_core/vault.h"

namespace qm_vault {

class DayIndexSlot;
// A slot with the default quiet period (day_index.h).
std::shared_ptr<DayIndexSlot> make_day_index_slot();

namespace insight_pass {
struct SummaryCache;
// An empty cache of the daily series (insight_pass.h).
std::shared_ptr<SummaryCache> make_summary_cache();
}  // namespace insight_pass

namespace adapter {

using qm_vault_core::VaultResult;

// A (node type, ring) pair the capture gate checks against a consent's scopes.
struct NodeKindRing {
  std::string node_type;
  std::string ring;
};

// The write-once slot for the history store's union. Shared by copies of an
// adapter, so a union attached through one is seen through all of them.
struct HistorySlot {
  std::mutex mutex;  // serialises attachments only
  std::atomic<bool> set{false};
  std::shared_ptr<HistoryRows> rows;  // fixed once `set` is true
};

class VaultCoreAdapter final : public qm_kernel::VaultAdapter {
 public:
  // Wraps an open store. `env` gives the clock every "in effect" test reads
  // and must outlive the adapter. Cannot fail.
  VaultCoreAdapter(std::shared_ptr<qm_vault_core::VaultCore> vault, std::string device_id,
                   const qm_base::Env& env = qm_base::Env::system());

  // The shared store handle and the device id nodes are stamped with.
  const std::shared_ptr<qm_vault_core::VaultCore>& vault() const noexcept { return vault_; }
  const std::string& device_id() const noexcept { return device_id_; }
  // The environment whose clock the record writers read.
  const qm_base::Env& env() const noexcept { return *env_; }
  // The cached day index of this vault (shared by moved-from copies).
  DayIndexSlot& day_index_slot() const noexcept { return *day_index_; }
  // The last daily series built for the insights, with its fingerprint
  // (shared by moved-from copies).
  insight_pass::SummaryCache& summary_cache() const noexcept { return *summary_cache_; }

  // ---- the kernel's vault interface ----

  // {"status": "online", "vault_id", "version", "node_count", "edge_count"};
  // CallFailed with the store's text when its status cannot be read.
  qm_kernel::AdapterResult<qm_base::Json> boot() const override;
  // {"status": "online", "vault_id", "node_count", "edge_count",
  // "local_head_hash", "last_sync_at", "vault_version"}; CallFailed as boot.
  qm_kernel::AdapterResult<qm_base::Json> status() const override;
  // True when the store's status reads; never an error.
  bool health_check() const override;
  // {"results", "count", "mode": "vault_core"}: the newest active nodes (of
  // `node_type` when it is one of the known node types, else of any type)
  // written under one of the capture consents in effect among `consent_refs`
  // and allowed by its scopes, at most `limit`. Unusable references are
  // skipped. CallFailed when the store's query fails.
  qm_kernel::AdapterResult<qm_base::Json> query(
      std::string_view node_type, std::uint64_t limit,
      const std::vector<std::string>& consent_refs) const override;
  // Records the file as a Document node under the capture consent
  // `consent_ref`. PolicyViolation with the gate's refusal text, CallFailed
  // with a store error's text; a refusal writes nothing.
  qm_kernel::AdapterResult<qm_base::Json> parse_file(std::string_view file_path,
                                                     std::string_view content_type,
                                                     const std::optional<qm_base::Json>& metadata,
                                                     std::string_view consent_ref) const override;
  // Stores the raw transcript as a Payload node and each record it normalises
  // to (records already stored are skipped), under the capture consent
  // `consent_ref`, whose subject becomes the records' subject. Errors as
  // parse_file; a store failure after the first write keeps what was written.
  qm_kernel::AdapterResult<qm_base::Json> ingest_transcript(
      const qm_base::Json& transcript, std::string_view consent_ref) const override;
  std::string_view name() const override { return "VaultCoreAdapter"; }

  // The id of the vault node (any status) stored under the plaintext dedup
  // key, none when there is none. Reads the vault only.
  VaultResult<std::optional<std::string>> get_node_id_by_dedup_key(
      std::string_view dedup_key) const;

  // ---- reads across the vault and the history store ----
  //
  // The vault is asked first and wins: a history row is seen only when the
  // vault has no row with its id, and always with its overlaid status. With no
  // history store attached every read here is the plain vault read. Store
  // errors come back unchanged; a failure in either store fails the call.

  // Attaches the history store's union. The first one attached stays; a later
  // one is dropped without effect. REQUIRES: non-null.
  void attach_history(std::shared_ptr<HistoryRows> history) const;
  // The attached union; null while none is attached.
  std::shared_ptr<HistoryRows> history() const;
  // The vault's node, else the history row with that id, else none.
  VaultResult<std::optional<qm_vault_core::DecryptedNode>> get_node_union(
      std::string_view node_id) const;
  // The vault's answer joined with the history rows of the same query
  // (history_union::union_rows): the limit counts both together.
  VaultResult<std::vector<qm_vault_core::DecryptedNode>> query_nodes_union(
      const qm_vault_core::NodeQuery& query) const;
  // The history rows alone; empty without a history store.
  VaultResult<std::vector<qm_vault_core::DecryptedNode>> history_rows(
      const qm_vault_core::NodeQuery& query) const;
  // The node stored under the plaintext dedup key: the vault's, else the
  // history row's (a row pending for an import only when `import_id` names it).
  VaultResult<std::optional<qm_vault_core::DecryptedNode>> get_node_by_dedup_key_union(
      std::string_view dedup_key, std::optional<std::string_view> import_id = std::nullopt) const;
  // False for a vault node; otherwise whether a HistoryIndex node lists the id.
  VaultResult<bool> is_history_row(std::string_view node_id) const;
  // (incoming, outgoing) edges of the id: the vault's newest first, then the
  // history store's oldest first. An edge kept in both stores is listed twice.
  VaultResult<
      std::pair<std::vector<qm_vault_core::EdgeRecord>, std::vector<qm_vault_core::EdgeRecord>>>
  edges_of_row(std::string_view node_id) const;
  // The history store's edges as (edge_type, to_node_id) / (edge_type,
  // from_node_id) pairs, in its row order; empty without a history store.
  VaultResult<std::vector<std::pair<std::string, std::string>>> history_edges_from(
      std::string_view node_id) const;
  VaultResult<std::vector<std::pair<std::string, std::string>>> history_edges_into(
      std::string_view node_id) const;
  // Breadth-first walk of outgoing edges over both stores up to `max_depth`:
  // every edge leaving an expanded id (from both stores) and the nodes of the
  // visited ids found in either store, in visiting order.
  VaultResult<qm_vault_core::VaultTraversal> traverse_union(std::string_view start,
                                                            std::uint32_t max_depth) const;
  // The current status overlay of history rows; null without a history store.
  VaultResult<std::shared_ptr<const StatusOverlay>> history_status_overlay() const;
  // The import a history row is pending for; none without a history store.
  VaultResult<std::optional<std::string>> history_pending_import_of(std::string_view node_id) const;

  // ---- supersede, retract and reinstate across vault and history ----
  //
  // Each call concerns one target and writes at most one audit record
  // (ProvenanceRecord, class "Audit") through the store; the result is true
  // when one was written. A history row keeps its stored status; its status
  // follows from the record through the status overlay.

  // Retracts the vault node or listed history row `target` to `new_status`
  // (one of superseded, corrected, disputed, merged, redacted), naming
  // `replaced_by` when given. False, writing nothing, for an id found nowhere.
  // InvalidInput from the store for another status.
  VaultResult<bool> supersede_linked(std::string_view target, std::string_view new_status,
                                     std::string_view reason, std::string_view subject_ref,
                                     std::optional<std::string_view> replaced_by) const;
  VaultResult<bool> supersede(std::string_view target, std::string_view new_status,
                              std::string_view reason, std::string_view subject_ref) const;
  // Retracts a history row without looking it up; the store refuses a node of
  // this vault.
  VaultResult<bool> supersede_history_row(std::string_view target, std::string_view new_status,
                                          std::string_view reason,
                                          std::string_view subject_ref) const;
  // Undoes the retraction in effect on a vault node or history row. False when
  // there is none, when the id is found nowhere, for a history row without an
  // attached history store and for a row retired together with its import.
  VaultResult<bool> reinstate(std::string_view target, std::string_view reason,
                              std::string_view subject_ref) const;
  // Undoes the retraction in effect on a history row without the index tests.
  VaultResult<bool> reinstate_history_row(std::string_view target, std::string_view reason,
                                          std::string_view subject_ref) const;

  // ---- consent snapshots: readers and the capture gate ----

  // Snapshot nodes, newest first (at most 20000 read). With include_inactive
  // every status and revocation records; without, only those in effect now.
  VaultResult<std::vector<qm_vault_core::DecryptedNode>> consent_snapshots(
      bool include_inactive) const;
  // The snapshot `id` when it exists and is in effect now.
  qm_base::Result<qm_vault_core::DecryptedNode, CaptureConsentError> consent_snapshot_in_effect(
      std::string_view id) const;
  // As consent_snapshot_in_effect, and the snapshot must be a capture consent.
  qm_base::Result<qm_vault_core::DecryptedNode, CaptureConsentError> capture_consent_in_effect(
      std::string_view id) const;
  // Succeeds when `id` names a capture consent in effect whose scopes allow
  // every pair; otherwise the first refusal.
  qm_base::Result<void, CaptureConsentError> require_capture_consent(
      const std::optional<std::string_view>& id, const std::vector<NodeKindRing>& pairs) const;
  // The newest onboarding capture snapshot in effect, if any.
  VaultResult<std::optional<std::string>> onboarding_consent_snapshot_id() const;
  // That snapshot's id, or the id of a new one minted for `subject`.
  VaultResult<std::string> mint_onboarding_consent_snapshot(std::string_view subject) const;
  // The subject's Terms acceptances, newest acceptance first.
  VaultResult<std::vector<TermsAcceptance>> terms_acceptances(std::string_view subject) const;
  VaultResult<std::optional<TermsAcceptance>> terms_acceptance(std::string_view subject) const;
  // The subject's AI-features consents in effect, those no other one replaces
  // first, newest first within each group.
  VaultResult<std::vector<qm_vault_core::DecryptedNode>> ai_features_consents_in_effect(
      std::string_view subject) const;
  VaultResult<std::optional<qm_vault_core::DecryptedNode>> ai_features_consent(
      std::string_view subject) const;
  // Whether any AI-features consent is in effect, whoever its subject.
  VaultResult<bool> any_ai_features_consent_in_effect() const;

  // ---- consent snapshots: recording, revocation and withdrawal ----

  // Records a Terms acceptance once per (subject, version, hash); a repeat
  // returns the first node's id. InvalidInput "consent: ..." for an empty
  // subject or malformed input.
  VaultResult<std::string> record_terms_acceptance(std::string_view subject,
                                                   std::string_view terms_version,
                                                   std::string_view terms_text_sha256,
                                                   std::string_view accepted_at) const;
  // Records the AI-features consent (or returns the one in effect for the same
  // text) and supersedes the subject's other AI-features consents.
  VaultResult<std::string> record_ai_features_consent(std::string_view subject,
                                                      std::string_view consent_text_version,
                                                      std::string_view consent_text_sha256) const;
  // Revokes the subject's AI-features consents; the first revocation record
  // written, none when nothing was revoked.
  VaultResult<std::optional<std::string>> withdraw_ai_features_consent(
      std::string_view subject) const;
  // Supersedes the snapshot and links a revocation record to it. Returns the
  // record's id when this call completed the revocation, none when it was
  // already complete. NodeNotFound for a missing snapshot; InvalidInput
  // "consent: ..." for a non-snapshot, a revocation record or a Terms acceptance.
  VaultResult<std::optional<std::string>> revoke_consent_snapshot(
      std::string_view id, std::string_view reason, std::string_view revoking_subject) const;
  // Stores a clinician delegation payload unless one for the same grant or
  // consent id exists.
  VaultResult<std::string> write_delegation_consent_snapshot(
      const qm_base::Json& payload, std::string_view consent_receipt_hash) const;

 private:
  VaultResult<std::string> insert_consent_snapshot(
      qm_base::Json payload, std::optional<std::string> dedup_key,
      std::optional<std::string> consent_receipt_hash) const;
  VaultResult<std::optional<std::string>> find_revocation_record(std::string_view id) const;
  std::string now_rfc3339_seconds() const;
  // The payload of an audit record (retraction when `new_status` is given).
  qm_base::Json audit_payload(std::string_view record_kind, std::string_view target,
                              std::optional<std::string_view> new_status, std::string_view reason,
                              std::string_view subject_ref,
                              std::optional<std::string_view> replaced_by) const;
  // Whether an id absent from the vault is a listed history row.
  VaultResult<bool> lists_history_row(std::string_view node_id) const;

  std::shared_ptr<qm_vault_core::VaultCore> vault_;
  std::string device_id_;
  const qm_base::Env* env_;
  std::shared_ptr<HistorySlot> history_slot_ = std::make_shared<HistorySlot>();
  std::shared_ptr<DayIndexSlot> day_index_ = make_day_index_slot();
  std::shared_ptr<insight_pass::SummaryCache> summary_cache_ = insight_pass::make_summary_cache();
};

}  // namespace adapter

using adapter::NodeKindRing;
using adapter::VaultCoreAdapter;

// The fixed wrapped-key record written into the envelope of every node this
// component inserts: no key is wrapped per node.
qm_vault_core::WrappedVMK placeholder_wrapped_vmk();

// Opens (creating when missing) the vault file at `path` under a fresh random
// VMK. An existing vault that the fresh key cannot open is refused with
// VmkMismatch. Store errors are passed through unchanged.
qm_vault_core::VaultResult<VaultCoreAdapter> open_vault_adapter(
    const std::string& path, std::string device_id,
    const qm_base::Env& env = qm_base::Env::system());
// As open_vault_adapter with the given VMK; VmkMismatch when it does not open
// the vault's check value.
qm_vault_core::VaultResult<VaultCoreAdapter> open_vault_adapter_with_vmk(
    const std::string& path, std::string device_id, qm_base::SecretBytes vmk,
    const qm_base::Env& env = qm_base::Env::system());
// A private in-memory vault under a fresh random VMK.
qm_vault_core::VaultResult<VaultCoreAdapter> open_inproc_vault_adapter(
    std::string device_id, const qm_base::Env& env = qm_base::Env::system());
qm_vault_core::VaultResult<VaultCoreAdapter> open_inproc_vault_adapter_with_vmk(
    std::string device_id, qm_base::SecretBytes vmk,
    const qm_base::Env& env = qm_base::Env::system());

// The kernel's null model, transport and retrieval adapters with a vault
// adapter on the file at `path` (opened as open_vault_adapter).
qm_vault_core::VaultResult<qm_kernel::AdapterSet> vault_core_adapter_set(const std::string& path,
                                                                         std::string device_id);
// The same with a private in-memory vault.
qm_vault_core::VaultResult<qm_kernel::AdapterSet> inproc_adapter_set(std::string device_id);

}  // namespace qm_vault
