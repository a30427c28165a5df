// The current version of a record, across the vault and the history store.
//
// Records are never edited in place: a replaced record keeps its row with the
// status "corrected" or "superseded" and a newer record takes its place. What
// links the two is one of several conventions, tried in this order: a
// retraction record naming a replacement, a person-entered correction that
// revises the record, a chain of numbered revisions (or a version sharing the
// record's dedup key), the current patient Person record bound to the same
// identity, and the counterpart of a history row in a newer active index.
//
// An EdgeResolver is made for one operation over a borrowed adapter and
// memoises every answer for its life; it never refreshes, so a caller that
// writes to the vault and needs fresh answers makes a new one. It reads only
// through the adapter and its attached history union (HistoryRows), never SQL.
//
// Unresolvable is an answer, not an error: a record found nowhere, a replaced
// record without a successor, a cycle, or more than 64 node loads on one
// walk. Store errors come back unchanged and leave nothing of the failing
// call cached.
//
// Its node and edge reads go through one read view of each store, opened
// with its first node load and closed when it goes away, so that they share
// one SQLite read transaction instead of one each; an operation on the
// store's handle in between starts the view's transaction anew, so nothing
// it answers differs from plain reads. Writes never wait for a resolver.
//
// Thread-safety: a resolver belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qm_vault/adapter.h"

namespace qm_vault::edge_resolve {

using qm_vault_core::DecryptedNode;
using qm_vault_core::VaultResult;

// The rule that produced one hop.
enum class ResolutionStep : std::uint8_t {
  RetractionReplacement,   // a retraction record names the replacement
  PersonStatusCorrection,  // the person corrected the record
  RevisionSuccessor,       // the next numbered revision
  SharedDedupKey,          // a revision carrying the record's dedup key
  IdentityBinding,         // the current patient record of the same identity
  ActiveCounterpart,       // the history row an active index lists instead
};

struct Resolution {
  std::string current_id;
  std::vector<ResolutionStep> steps;  // from the asked record to the current one

  // Some hop was a restatement the system wrote itself (a replacement named
  // by a retraction record, or a revision).
  [[nodiscard]] bool engine_restated() const;

  friend bool operator==(const Resolution&, const Resolution&) = default;
};

// "corrected" and "superseded" (exact).
bool is_replaced(std::string_view status);
// "prev1:<namespace>:<revision>": the plaintext dedup key of a revision.
std::string revision_key(std::string_view revision_namespace, std::uint32_t revision);

class EdgeResolver {
 public:
  // REQUIRES: `adapter` outlives the resolver.
  explicit EdgeResolver(const adapter::VaultCoreAdapter& adapter) : adapter_(&adapter) {}

  // The node from the vault, else the history row (status overlaid).
  VaultResult<std::optional<DecryptedNode>> node(std::string_view node_id);
  // The resolution of the record; nullopt when unresolvable.
  VaultResult<std::optional<Resolution>> resolve_full(std::string_view node_id);
  VaultResult<std::optional<std::string>> resolve(std::string_view node_id);
  VaultResult<std::optional<DecryptedNode>> resolve_node(std::string_view node_id);
  // The current version only when its status is "active".
  VaultResult<std::optional<DecryptedNode>> resolve_active_node(std::string_view node_id);
  // The next version of the record and the rule that found it.
  VaultResult<std::optional<std::pair<std::string, ResolutionStep>>> successor(
      const DecryptedNode& record);
  // The graph reached from the start's current version up to `max_depth`
  // hops, every record shown as its current version and no replaced version
  // among the nodes; root_node_id is `start` as asked. Unresolvable start:
  // empty nodes and edges.
  VaultResult<qm_vault_core::VaultTraversal> traverse_current(std::string_view start,
                                                              std::uint32_t max_depth);

 private:
  using Successor = std::optional<std::pair<std::string, ResolutionStep>>;
  // As node, the answer borrowed from the node cache.
  VaultResult<const std::optional<DecryptedNode>*> load(std::string_view node_id);
  // Rule 1: (answer, whether rule 2 is skipped).
  VaultResult<std::pair<Successor, bool>> by_retraction(const DecryptedNode& record);
  VaultResult<Successor> by_person_correction(const DecryptedNode& record);
  VaultResult<Successor> by_revision(const DecryptedNode& record);
  VaultResult<Successor> by_identity(const DecryptedNode& record);
  VaultResult<Successor> by_counterpart(const DecryptedNode& record);
  VaultResult<std::vector<std::string>> chain_versions(const std::string& revision_namespace);

  // Opens the read views, once.
  void open_views();

  const adapter::VaultCoreAdapter* adapter_;
  // The history union the views read (kept alive as long as its view).
  std::shared_ptr<HistoryRows> history_;
  bool views_open_ = false;
  qm_vault_core::ReadView vault_view_;
  qm_vault_core::ReadView history_view_;
  // The history rows' status overlay, read with the first history row and
  // kept, like every other answer, for the resolver's life.
  std::shared_ptr<const StatusOverlay> overlay_;
  std::optional<std::vector<DecryptedNode>> person_nodes_;
  std::unordered_map<std::string, std::optional<DecryptedNode>> node_cache_;
  std::unordered_map<std::string, std::optional<Resolution>> resolution_cache_;
  std::unordered_map<std::string, Successor> successor_cache_;
  std::optional<std::unordered_map<std::string, std::vector<DecryptedNode>>>
      person_correction_index_;
  std::optional<std::unordered_map<std::string, std::vector<std::string>>> restored_identity_index_;
};

}  // namespace qm_vault::edge_resolve
