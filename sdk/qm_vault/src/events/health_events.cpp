// Writing, revising, removing and listing Health Events, and the roots of
// their threads.
#include "qm_vault/health_events.h"

#include <algorithm>
#include <set>

#include "qm_vault/adapter.h"
#include "qm_vault/edges.h"

namespace qm_vault::health_event {

using qm_base::Json;
using qm_vault_core::DecryptedNode;
using qm_vault_core::VaultError;
using qm_vault_core::VaultErrorKind;
using qm_vault_core::VaultResult;

namespace {

std::string entry_mode(const HealthEventWrite& write) {
  if (write.capture.method == CaptureMethod::Spoken) return "VOICE";
  return write.via_assistant ? "TEXT" : "MANUAL";
}

VaultError invalid(std::string text) { return VaultError::invalid_input(std::move(text)); }

VaultResult<DecryptedNode> read_event(const adapter::VaultCoreAdapter& adapter,
                                      std::string_view node_id, bool not_found_as_missing) {
  QM_TRY_ASSIGN(std::optional<DecryptedNode> node, adapter.vault()->get_node(node_id));
  if (!node) return tl::make_unexpected(VaultError::node_not_found(std::string(node_id)));
  if (!stored_event(*node)) {
    if (not_found_as_missing) {
      return tl::make_unexpected(VaultError::node_not_found(std::string(node_id)));
    }
    return tl::make_unexpected(invalid("not a Health Event"));
  }
  return std::move(*node);
}

}  // namespace

VaultResult<std::string> write_health_event(const adapter::VaultCoreAdapter& adapter,
                                            const HealthEventWrite& write,
                                            std::string_view subject_ref,
                                            std::optional<std::int32_t> utc_offset_minutes) {
  QM_TRY(adapter.require_capture_consent(std::optional<std::string_view>(write.consent_ref),
                                         {NodeKindRing{"LifeMoment", "R2"}}),
         [](const CaptureConsentError& e) { return e.to_vault_error(); });
  std::optional<std::string> root;
  if (write.parent_event) {
    QM_TRY_ASSIGN(root, thread_root(adapter, *write.parent_event));
    if (!root) return tl::make_unexpected(invalid("parent_event is not an active Health Event"));
  }
  const std::string key = dedup_key(write.event_id, write.recorded_at_ms);

  EventPayloadInput input;
  input.card = write.card;
  input.capture = write.capture;
  input.consent_snapshot_ref = write.consent_ref;
  input.event_id = write.event_id;
  input.revises = write.revises;
  input.captured_at_ms = write.recorded_at_ms;
  input.card_version = write.card_version;
  input.from_intake = write.via_assistant;
  input.subject_ref = std::string(subject_ref);
  input.utc_offset_minutes = utc_offset_minutes;
  QM_TRY_ASSIGN(Json payload, event_payload(input));

  qm_vault_core::InsertNodeRequest request;
  request.node_type = "LifeMoment";
  request.node_class = "Event";
  request.ring = "R2";
  request.schema_version = "0.1";
  request.source_kind = entry_mode(write);
  request.device_id = adapter.device_id();
  request.dedup_key = key;
  request.wrapped_vmk = placeholder_wrapped_vmk();
  request.payload = std::move(payload);
  auto inserted = adapter.vault()->insert_node(std::move(request));
  if (!inserted) {
    if (inserted.error().kind != VaultErrorKind::DuplicateDedupKey) {
      return tl::make_unexpected(std::move(inserted.error()));
    }
    QM_TRY_ASSIGN(std::optional<DecryptedNode> stored, adapter.vault()->get_node_by_dedup_key(key));
    if (!stored) return tl::make_unexpected(invalid("duplicate without a row"));
    return stored->node_id;
  }
  if (root) {
    edges::EdgeWriteRequest edge;
    edge.from_node_id = *inserted;
    edge.to_node_id = *root;
    edge.edge_type = qm_vault_core::EdgeType::PartOf;
    edge.asserted_time = write.recorded_at_ms;
    auto linked = edges::write_edge(*adapter.vault(), edge);
    if (!linked) {
      (void)adapter.supersede_linked(*inserted, "superseded", "health_event_undo", subject_ref,
                                     std::nullopt);
      return tl::make_unexpected(std::move(linked.error()));
    }
  }
  return std::move(*inserted);
}

VaultResult<std::string> revise_health_event(const adapter::VaultCoreAdapter& adapter,
                                             std::string_view old_node_id,
                                             const HealthEventWrite& write,
                                             std::string_view subject_ref,
                                             std::optional<std::int32_t> utc_offset_minutes) {
  QM_TRY_ASSIGN(const DecryptedNode old, read_event(adapter, old_node_id, true));
  if (old.status != "active")
    return tl::make_unexpected(invalid("only the current version changes"));
  const std::optional<StoredEvent> stored = stored_event(old);
  if (stored->event_id != write.event_id || write.revises != std::string(old_node_id)) {
    return tl::make_unexpected(
        invalid("a change keeps the event id and names the version it replaces"));
  }
  QM_TRY_ASSIGN(std::string new_id,
                write_health_event(adapter, write, subject_ref, utc_offset_minutes));
  auto retired = adapter.supersede_linked(old_node_id, "corrected", "health_event_revised",
                                          subject_ref, std::nullopt);
  if (retired && *retired) return new_id;
  (void)adapter.supersede_linked(new_id, "superseded", "health_event_undo", subject_ref,
                                 std::nullopt);
  if (!retired) return tl::make_unexpected(std::move(retired.error()));
  return tl::make_unexpected(invalid("the earlier version was not retired"));
}

VaultResult<RetractOutcome> retract_health_event(const adapter::VaultCoreAdapter& adapter,
                                                 std::string_view node_id, bool undo,
                                                 std::string_view subject_ref) {
  QM_TRY_ASSIGN(const DecryptedNode node, read_event(adapter, node_id, false));
  const std::optional<StoredEvent> event = stored_event(node);
  RetractOutcome outcome;
  if (node.status == "active") {
    QM_TRY_ASSIGN(const bool changed,
                  adapter.supersede_linked(node_id, undo ? "superseded" : "redacted",
                                           undo ? "health_event_undo" : "health_event_removed",
                                           subject_ref, std::nullopt));
    if (changed) outcome.retracted.emplace_back(node_id);
    if (undo && event->revises) {
      QM_TRY_ASSIGN(const bool back,
                    adapter.reinstate(*event->revises, "health_event_undo", subject_ref));
      if (back) outcome.reinstated.push_back(*event->revises);
    }
    return outcome;
  }
  if (node.status == "redacted" && undo) {
    QM_TRY_ASSIGN(const std::optional<std::string> reason,
                  latest_retraction_reason(adapter, node_id));
    if (reason != "health_event_removed") return outcome;
    QM_TRY_ASSIGN(const std::vector<StoredEvent> versions,
                  health_event_versions(adapter, event->event_id));
    const bool any_active = std::any_of(versions.begin(), versions.end(),
                                        [](const StoredEvent& v) { return v.status == "active"; });
    if (any_active) return outcome;
    QM_TRY_ASSIGN(const bool back, adapter.reinstate(node_id, "health_event_undo", subject_ref));
    if (back) outcome.reinstated.emplace_back(node_id);
  }
  return outcome;
}

VaultResult<std::optional<std::string>> latest_retraction_reason(
    const adapter::VaultCoreAdapter& adapter, std::string_view node_id) {
  QM_TRY_ASSIGN(const std::vector<qm_vault_core::EdgeRecord> edges,
                adapter.vault()->edges_into(node_id, qm_vault_core::EdgeType::Revokes));
  std::optional<DecryptedNode> best;
  for (const qm_vault_core::EdgeRecord& edge : edges) {
    QM_TRY_ASSIGN(std::optional<DecryptedNode> record,
                  adapter.vault()->get_node(edge.from_node_id));
    if (!record || !record->payload.is_object()) continue;
    const auto kind = record->payload.find("record_kind");
    if (kind == record->payload.end() || *kind != "retraction") continue;
    if (!best || record->created_at >= best->created_at) best = std::move(*record);
  }
  if (!best) return std::optional<std::string>{};
  const auto reason = best->payload.find("reason");
  return std::optional<std::string>(
      reason != best->payload.end() && reason->is_string() ? reason->get<std::string>() : "");
}

VaultResult<std::vector<DecryptedNode>> health_event_rows(const adapter::VaultCoreAdapter& adapter,
                                                          bool include_inactive) {
  std::vector<DecryptedNode> rows;
  for (const char* mode : {"MANUAL", "VOICE", "TEXT"}) {
    qm_vault_core::NodeQuery query;
    query.node_type = "LifeMoment";
    query.node_class = "Event";
    query.source_kind = mode;
    query.include_inactive = include_inactive;
    QM_TRY_ASSIGN(std::vector<DecryptedNode> part, adapter.vault()->query_nodes(query));
    for (DecryptedNode& node : part) rows.push_back(std::move(node));
  }
  return rows;
}

VaultResult<std::vector<StoredEvent>> list_health_events(const adapter::VaultCoreAdapter& adapter) {
  QM_TRY_ASSIGN(const std::vector<DecryptedNode> rows, health_event_rows(adapter, false));
  std::vector<StoredEvent> out;
  for (const DecryptedNode& node : rows) {
    if (node.status != "active") continue;
    if (auto event = stored_event(node)) out.push_back(std::move(*event));
  }
  std::stable_sort(out.begin(), out.end(), [](const StoredEvent& a, const StoredEvent& b) {
    if (a.card.event_time_ms != b.card.event_time_ms) {
      return a.card.event_time_ms > b.card.event_time_ms;
    }
    return a.created_at_ms > b.created_at_ms;
  });
  return out;
}

VaultResult<std::vector<StoredEvent>> health_event_versions(
    const adapter::VaultCoreAdapter& adapter, std::string_view event_id) {
  QM_TRY_ASSIGN(const std::vector<DecryptedNode> rows, health_event_rows(adapter, true));
  std::vector<StoredEvent> out;
  for (const DecryptedNode& node : rows) {
    auto event = stored_event(node);
    if (event && event->event_id == event_id) out.push_back(std::move(*event));
  }
  std::stable_sort(out.begin(), out.end(), [](const StoredEvent& a, const StoredEvent& b) {
    if (a.recorded_at_ms != b.recorded_at_ms) return a.recorded_at_ms > b.recorded_at_ms;
    if (a.created_at_ms != b.created_at_ms) return a.created_at_ms > b.created_at_ms;
    return a.node_id > b.node_id;
  });
  return out;
}

VaultResult<EventIndex> event_index(const adapter::VaultCoreAdapter& adapter) {
  QM_TRY_ASSIGN(std::vector<DecryptedNode> rows, health_event_rows(adapter, true));
  return EventIndex(std::move(rows));
}

VaultResult<std::optional<std::string>> thread_root(const adapter::VaultCoreAdapter& adapter,
                                                    std::string_view node_id) {
  QM_TRY_ASSIGN(const EventIndex index, event_index(adapter));
  const DecryptedNode* active = index.active_of(node_id);
  if (active == nullptr) return std::optional<std::string>{};
  std::string current = active->node_id;
  std::set<std::string> visited = {current};
  for (int hop = 0; hop < 3; ++hop) {
    std::optional<std::string> next;
    for (const std::string& version : index.version_ids_of(current)) {
      QM_TRY_ASSIGN(const qm_vault_core::VaultTraversal walk,
                    adapter.vault()->traverse_edges(version, 1));
      for (const qm_vault_core::EdgeRecord& edge : walk.edges) {
        if (edge.edge_type != "part_of" || edge.from_node_id != version) continue;
        const DecryptedNode* target = index.active_of(edge.to_node_id);
        if (target == nullptr || visited.contains(target->node_id)) continue;
        next = target->node_id;
        break;
      }
      if (next) break;
    }
    if (!next) break;
    visited.insert(*next);
    current = std::move(*next);
  }
  return std::optional<std::string>(std::move(current));
}

}  // namespace qm_vault::health_event
