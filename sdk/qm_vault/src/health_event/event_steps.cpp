// Narrowing steps of the Health Event listings: see event_steps.h.
#include "qm_vault/health_event/event_steps.h"

namespace qm_vault::health_event {

using qm_vault_core::DecryptedNode;

std::vector<StoredEvent> active_health_events(std::span<const DecryptedNode> rows) {
  std::vector<StoredEvent> events;
  for (const DecryptedNode& row : rows) {
    if (row.status != "active") continue;
    if (auto event = stored_event(row)) events.push_back(std::move(*event));
  }
  return events;
}

std::vector<StoredEvent> event_versions(std::span<const DecryptedNode> rows,
                                        std::string_view event_id) {
  std::vector<StoredEvent> events;
  for (const DecryptedNode& row : rows) {
    auto event = stored_event(row);
    if (event && event->event_id == event_id) events.push_back(std::move(*event));
  }
  return events;
}

std::vector<std::string> version_node_ids(std::span<const DecryptedNode* const> versions) {
  std::vector<std::string> ids;
  ids.reserve(versions.size());
  for (const DecryptedNode* version : versions) ids.push_back(version->node_id);
  return ids;
}

void related_claim_refs(std::vector<std::string>& refs, const qm_base::Json& items) {
  if (!items.is_array()) return;
  for (const qm_base::Json& item : items) {
    if (item.is_string()) refs.push_back(item.get<std::string>());
  }
}

}  // namespace qm_vault::health_event
