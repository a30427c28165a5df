// Writing, revising, removing and listing Health Events, and the roots of
// their threads.
#include "qm_vault/health_events.h"

#include <algorithm>
#include <set>

#include "qm_vault/adapter.h"
#include "qm_vault/edge_resolve.h"
#include "qm_vault/edges.h"
#include "qm_vault/health_event/event_steps.h"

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
  std::vector<StoredEvent> out = active_health_events(rows);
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
  std::vector<StoredEvent> out = event_versions(rows, event_id);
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

namespace {

// The thread-node rule: the active current version of an id, else, for an id
// the vault does not hold, the fallback's active answer.
VaultResult<std::optional<DecryptedNode>> thread_node(const adapter::VaultCoreAdapter& adapter,
                                                      edge_resolve::EdgeResolver& resolver,
                                                      const std::string& id,
                                                      const NodeFallback& fallback) {
  QM_TRY_ASSIGN(std::optional<DecryptedNode> current, resolver.resolve_node(id));
  if (current) {
    if (current->status != "active") return std::optional<DecryptedNode>{};
    return current;
  }
  QM_TRY_ASSIGN(std::optional<DecryptedNode> held, adapter.vault()->get_node(id));
  if (held) return std::optional<DecryptedNode>{};
  std::optional<DecryptedNode> other = fallback ? fallback(id) : std::nullopt;
  if (other && other->status != "active") other.reset();
  return other;
}

std::int64_t moment_time(const DecryptedNode& node) {
  if (node.payload.is_object()) {
    const auto time = node.payload.find("time");
    if (time != node.payload.end() && time->is_object()) {
      const auto event_time = time->find("event_time");
      if (event_time != time->end() && event_time->is_string()) {
        if (auto ms = rfc3339_millis(event_time->get_ref<const std::string&>())) return *ms;
      }
    }
  }
  return node.created_at;
}

// The version ids of an id's event, or the id itself outside the index.
std::vector<std::string> versions_or_self(const EventIndex& index, const std::string& id) {
  std::vector<std::string> ids = index.version_ids_of(id);
  if (ids.empty()) ids.push_back(id);
  return ids;
}

}  // namespace

VaultResult<std::optional<ThreadMembers>> thread_members_with(
    const adapter::VaultCoreAdapter& adapter, std::string_view node_id,
    const NodeFallback& fallback) {
  qm_vault_core::VaultCore& vault = *adapter.vault();
  QM_TRY_ASSIGN(const EventIndex index, event_index(adapter));
  const DecryptedNode* root = index.active_of(node_id);
  if (root == nullptr || root->node_id != node_id) return std::optional<ThreadMembers>{};
  ThreadMembers members;
  members.root = *root;
  edge_resolve::EdgeResolver resolver(adapter);
  std::set<std::string> visited = {root->node_id};

  std::vector<std::string> level = {root->node_id};
  for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
    std::vector<std::string> next;
    for (const std::string& id : level) {
      for (const std::string& version : versions_or_self(index, id)) {
        QM_TRY_ASSIGN(const std::vector<qm_vault_core::EdgeRecord> edges,
                      vault.edges_into(version, qm_vault_core::EdgeType::PartOf));
        for (const qm_vault_core::EdgeRecord& edge : edges) {
          std::optional<DecryptedNode> member;
          if (!index.version_ids_of(edge.from_node_id).empty()) {
            const DecryptedNode* active = index.active_of(edge.from_node_id);
            if (active == nullptr) continue;
            member = *active;
          } else {
            QM_TRY_ASSIGN(member, thread_node(adapter, resolver, edge.from_node_id, fallback));
          }
          if (!member || visited.contains(member->node_id)) continue;
          visited.insert(member->node_id);
          if (member->node_type == "Encounter") {
            members.encounters.push_back(std::move(*member));
          } else if (member->node_type == "LifeMoment") {
            next.push_back(member->node_id);
            members.moments.push_back(std::move(*member));
          }
        }
      }
    }
    level = std::move(next);
  }

  // Related claims of the root's versions and of every moment.
  std::vector<std::string> ids = versions_or_self(index, root->node_id);
  for (const DecryptedNode& moment : members.moments) {
    for (std::string& id : versions_or_self(index, moment.node_id)) ids.push_back(std::move(id));
  }
  const std::set<std::string> id_set(ids.begin(), ids.end());
  std::vector<std::string> refs;
  for (const std::string& id : ids) {
    QM_TRY_ASSIGN(std::optional<DecryptedNode> node, vault.get_node(id));
    if (node && node->payload.is_object()) {
      const auto related = node->payload.find("related_claims_refs");
      if (related != node->payload.end()) related_claim_refs(refs, *related);
    }
    QM_TRY_ASSIGN(const std::vector<qm_vault_core::EdgeRecord> into,
                  vault.edges_into(id, std::nullopt));
    for (const qm_vault_core::EdgeRecord& edge : into) {
      if (edge.edge_type == "about" || edge.edge_type == "supported_by") {
        refs.push_back(edge.from_node_id);
      }
    }
    QM_TRY_ASSIGN(const std::vector<qm_vault_core::EdgeRecord> out, vault.edges_from(id));
    for (const qm_vault_core::EdgeRecord& edge : out) {
      if (edge.edge_type == "evidence_of") refs.push_back(edge.to_node_id);
    }
  }
  qm_vault_core::NodeQuery claims_query;
  claims_query.node_type = "Claim";
  claims_query.node_class = "Claim";
  QM_TRY_ASSIGN(const std::vector<DecryptedNode> claims, vault.query_nodes(claims_query));
  for (const DecryptedNode& claim : claims) {
    if (!claim.payload.is_object()) continue;
    const auto ref = claim.payload.find("related_life_moment_ref");
    if (ref != claim.payload.end() && ref->is_string() &&
        id_set.contains(ref->get<std::string>())) {
      refs.push_back(claim.node_id);
    }
  }
  std::sort(refs.begin(), refs.end());
  refs.erase(std::unique(refs.begin(), refs.end()), refs.end());
  std::set<std::string> kept;
  for (const std::string& ref : refs) {
    QM_TRY_ASSIGN(std::optional<DecryptedNode> claim,
                  thread_node(adapter, resolver, ref, fallback));
    if (!claim || claim->node_type != "Claim" || !kept.insert(claim->node_id).second) continue;
    members.claims.push_back(std::move(*claim));
  }

  std::stable_sort(members.moments.begin(), members.moments.end(),
                   [](const DecryptedNode& a, const DecryptedNode& b) {
                     const std::int64_t ta = moment_time(a);
                     const std::int64_t tb = moment_time(b);
                     if (ta != tb) return ta < tb;
                     return a.created_at < b.created_at;
                   });
  return std::optional<ThreadMembers>(std::move(members));
}

VaultResult<std::optional<ThreadMembers>> thread_members(const adapter::VaultCoreAdapter& adapter,
                                                         std::string_view node_id) {
  return thread_members_with(adapter, node_id, NodeFallback{});
}

}  // namespace qm_vault::health_event
