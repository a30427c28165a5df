// History events: telling history rows from vault rows, their status,
// retracting and reinstating them, and the facts about many rows at once.
//
// A history row is an id that is not a node of the vault and that a line of
// a HistoryIndex node of the vault lists. Its status comes first from the
// index nodes that list it (only retired ones: it was retired with its
// import and takes the newest such index node's status), otherwise from the
// retraction and reinstatement records that target its id. Everything here
// reads and writes the vault only; the history store is never opened.
//
// Head order: HistoryIndex nodes of every status, newest first (created_at,
// then rowid). "Active first" moves the active ones ahead, keeping that
// order within each group. An index node whose payload does not read lists
// nothing; one that has gone by the time it is read is skipped.
//
// Thread-safety: no lock of its own; each store call takes the vault
// store's lock, so a scan is not one snapshot.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "qm_domain/history_index.h"
#include "qm_vault/history_store.h"

namespace qm_vault::history_events {

using IdSet = std::unordered_set<std::string>;

// A HistoryIndex node's status and decoded payload.
struct IndexRecord {
  std::string status;
  qm_domain::HistoryIndexPayload payload;
};

// Whether any HistoryIndex node (any status) lists the id.
[[nodiscard]] VaultResult<bool> is_listed(qm_vault_core::VaultCore& vault, std::string_view id);
// Listed and not a vault node.
[[nodiscard]] VaultResult<bool> is_history_row(qm_vault_core::VaultCore& vault,
                                               std::string_view id);
// The index record of a HistoryIndex node; nullopt for no node, another type
// or a payload that does not read.
[[nodiscard]] VaultResult<std::optional<IndexRecord>> index_node(qm_vault_core::VaultCore& vault,
                                                                 std::string_view node_id);
// Each asked id listed by a retired index node and by no active one, with the
// status of the newest such retired index node. An empty set reads nothing.
[[nodiscard]] VaultResult<std::unordered_map<std::string, std::string>> retired_with_import_among(
    qm_vault_core::VaultCore& vault, const IdSet& ids);
[[nodiscard]] VaultResult<std::optional<std::string>> retired_with_import(
    qm_vault_core::VaultCore& vault, std::string_view id);
// The retired-with-import status, else the status from the id's status
// records ("active" when none). For a vault node no retired index lists,
// the store's refusal "absent_target_status: the target is a node of this
// vault" comes back.
[[nodiscard]] VaultResult<std::string> absent_row_status(qm_vault_core::VaultCore& vault,
                                                         std::string_view id);
// The status of a history row; nullopt for a vault node or an unlisted id.
[[nodiscard]] VaultResult<std::optional<std::string>> history_row_status(
    qm_vault_core::VaultCore& vault, std::string_view id);

// Writes a retraction record of `target` (not checked here; the store
// refuses a vault node and a status outside the five). True when written.
[[nodiscard]] VaultResult<bool> retract_known(qm_vault_core::VaultCore& vault,
                                              std::string_view target, std::string_view new_status,
                                              const qm_base::Json& payload,
                                              std::optional<std::string> device_id);
// As retract_known for a history row only: false, writing nothing, for a
// vault node or an id no index lists.
[[nodiscard]] VaultResult<bool> retract(qm_vault_core::VaultCore& vault, std::string_view target,
                                        std::string_view new_status, const qm_base::Json& payload,
                                        std::optional<std::string> device_id);
// Writes a reinstatement record; false when the target is already active.
[[nodiscard]] VaultResult<bool> reinstate_known(qm_vault_core::VaultCore& vault,
                                                std::string_view target,
                                                const qm_base::Json& payload,
                                                std::optional<std::string> device_id);
// As reinstate_known for a history row only (false otherwise, nothing
// written).
[[nodiscard]] VaultResult<bool> reinstate(qm_vault_core::VaultCore& vault, std::string_view target,
                                          const qm_base::Json& payload,
                                          std::optional<std::string> device_id);

// The "reason" text of the newest retraction record revoking the target
// (a ProvenanceRecord node of class "Audit"), nullopt when that record has
// none or there is no such record.
[[nodiscard]] VaultResult<std::optional<std::string>> latest_retraction_reason(
    qm_vault_core::VaultCore& vault, std::string_view target);
// The "reason" text of the status record that took effect last.
[[nodiscard]] VaultResult<std::optional<std::string>> latest_status_event_reason(
    qm_vault_core::VaultCore& vault, std::string_view target);

// ---- facts of many rows at once (one index scan per call) ----

// (index node id, index node status) of each index node listing the row,
// in head order, once per node.
[[nodiscard]] VaultResult<std::vector<std::pair<std::string, std::string>>> listing_records(
    qm_vault_core::VaultCore& vault, std::string_view row_id);

// The index line of each asked row: from an active index node before a
// retired one, the newest first, the first matching line of a node.
[[nodiscard]] VaultResult<std::unordered_map<std::string, qm_domain::IndexLine>> lines_for(
    qm_vault_core::VaultCore& vault, const IdSet& ids);

struct RowFacts {
  IdSet listed;                                          // asked ids any index lists
  std::unordered_map<std::string, std::string> retired;  // as retired_with_import_among
};
[[nodiscard]] VaultResult<RowFacts> row_facts(qm_vault_core::VaultCore& vault, const IdSet& ids);

// For each asked row a retired index node lists under a dedup key, the row
// that the newest active index node of the same run lists under the same
// key (possibly the row itself).
[[nodiscard]] VaultResult<std::unordered_map<std::string, std::string>> active_counterparts(
    qm_vault_core::VaultCore& vault, const IdSet& ids);

}  // namespace qm_vault::history_events
