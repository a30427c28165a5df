// Health Events the person records (an injury, a symptom episode, an
// exposure): writing a version under the capture consent, revising it,
// removing it or undoing the last step, the reason of the retraction in
// effect, the versions and the current events, and the root of an event's
// thread. Every change is a new node or a status change through the
// supersede and reinstate operations of the adapter; nothing is edited.
//
// Thread safety: no lock of its own; the steps of a revision or an undo are
// separate store calls.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm_vault/health_event/event_payload.h"
#include "qm_vault_core/errors.h"
#include "qm_vault_core/vault.h"

namespace qm_vault {

namespace adapter {
class VaultCoreAdapter;
}

namespace health_event {

struct HealthEventWrite {
  EventCard card;
  EventCapture capture;
  std::string consent_ref;
  std::string event_id;
  std::optional<std::string> revises;
  std::int64_t recorded_at_ms = 0;
  std::optional<std::string> parent_event;
  std::uint32_t card_version = 1;
  bool via_assistant = false;
};

struct RetractOutcome {
  std::vector<std::string> retracted;
  std::vector<std::string> reinstated;

  friend bool operator==(const RetractOutcome&, const RetractOutcome&) = default;
};

// Stores a version (LifeMoment / Event / R2, source kind VOICE, TEXT or
// MANUAL, key "health_event:{event id}:{recorded_at_ms}") and links it to the
// root of `parent_event`'s thread. A repeated write returns the stored id.
qm_vault_core::VaultResult<std::string> write_health_event(
    const adapter::VaultCoreAdapter& adapter, const HealthEventWrite& write,
    std::string_view subject_ref, std::optional<std::int32_t> utc_offset_minutes);

// Writes the new version and marks `old_node_id` corrected; the new version
// is undone when the old one cannot be retired.
qm_vault_core::VaultResult<std::string> revise_health_event(
    const adapter::VaultCoreAdapter& adapter, std::string_view old_node_id,
    const HealthEventWrite& write, std::string_view subject_ref,
    std::optional<std::int32_t> utc_offset_minutes);

// Removes the event (undo false) or undoes the last step on it (undo true).
qm_vault_core::VaultResult<RetractOutcome> retract_health_event(
    const adapter::VaultCoreAdapter& adapter, std::string_view node_id, bool undo,
    std::string_view subject_ref);

// The reason of the newest retraction record naming the node; none without.
qm_vault_core::VaultResult<std::optional<std::string>> latest_retraction_reason(
    const adapter::VaultCoreAdapter& adapter, std::string_view node_id);

// The Health Event rows: MANUAL, then VOICE, then TEXT, each newest first.
qm_vault_core::VaultResult<std::vector<qm_vault_core::DecryptedNode>> health_event_rows(
    const adapter::VaultCoreAdapter& adapter, bool include_inactive);

// The current events, latest event time first, then newest created.
qm_vault_core::VaultResult<std::vector<StoredEvent>> list_health_events(
    const adapter::VaultCoreAdapter& adapter);

// Every version of an event, newest recorded first.
qm_vault_core::VaultResult<std::vector<StoredEvent>> health_event_versions(
    const adapter::VaultCoreAdapter& adapter, std::string_view event_id);

qm_vault_core::VaultResult<EventIndex> event_index(const adapter::VaultCoreAdapter& adapter);

// The active version of the root of the node's thread (at most three hops up
// along part_of edges); none when the node's event has no active version.
qm_vault_core::VaultResult<std::optional<std::string>> thread_root(
    const adapter::VaultCoreAdapter& adapter, std::string_view node_id);

// The members of a thread: its root (the active version asked for), the
// LifeMoments and Encounters joined by part_of edges (at most three levels),
// and the related claims.
struct ThreadMembers {
  qm_vault_core::DecryptedNode root;
  std::vector<qm_vault_core::DecryptedNode> moments;
  std::vector<qm_vault_core::DecryptedNode> claims;
  std::vector<qm_vault_core::DecryptedNode> encounters;
};

// A lookup of nodes the vault does not hold (history rows, for example).
using NodeFallback = std::function<std::optional<qm_vault_core::DecryptedNode>(const std::string&)>;

// The members of the thread rooted at `node_id`; none when the node is not
// the active version of its event. Store errors are returned.
qm_vault_core::VaultResult<std::optional<ThreadMembers>> thread_members_with(
    const adapter::VaultCoreAdapter& adapter, std::string_view node_id,
    const NodeFallback& fallback);
// thread_members_with with a fallback that finds nothing.
qm_vault_core::VaultResult<std::optional<ThreadMembers>> thread_members(
    const adapter::VaultCoreAdapter& adapter, std::string_view node_id);

}  // namespace health_event
}  // namespace qm_vault
