// The narrowing steps the Health Event listings apply to the rows a node
// query returned: the current events, every version of one event, the node
// ids of an event's versions and the related-claim references of a thread
// member. Each step walks its input once, keeps the input order and never
// queries, sorts or fails; the callers order the results.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qm_vault/health_event/event_payload.h"
#include "qm_vault_core/vault.h"

namespace qm_vault::health_event {

// The stored events of the rows whose status is exactly "active" (checked
// before the row is read); rows that do not read as a Health Event are
// skipped.
std::vector<StoredEvent> active_health_events(std::span<const qm_vault_core::DecryptedNode> rows);

// The stored events of the rows, of any status, whose event id equals
// `event_id` byte for byte; unreadable rows are skipped.
std::vector<StoredEvent> event_versions(std::span<const qm_vault_core::DecryptedNode> rows,
                                        std::string_view event_id);

// The node id of every version record, in index order.
std::vector<std::string> version_node_ids(
    std::span<const qm_vault_core::DecryptedNode* const> versions);

// Appends to `refs` the string elements of a payload's "related_claims_refs"
// array, in array order; other elements, or a value that is no array, add
// nothing.
void related_claim_refs(std::vector<std::string>& refs, const qm_base::Json& items);

}  // namespace qm_vault::health_event
