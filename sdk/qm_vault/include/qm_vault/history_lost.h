// Lost history segments: one audit node in the vault per loss of a history
// segment, so that history views, pruning and key-rotation checks can take
// the loss into account. A fact is withdrawn by taking its audit node out of
// status "active" (the segment turned out to be held); a segment lost again
// after that is recorded again, with a fact of its own.
//
// Thread-safety: as the VaultCore passed in (each call makes one or two
// store calls, each under the store's lock).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "qm_vault/history_store.h"

namespace qm_vault::history_lost {

// One lost-segment audit node as read back.
struct SegmentLostFact {
  std::string audit_node_id;
  std::string segment_id;  // 32 lower-case hex digits
  bool active = false;     // the audit node's status is exactly "active"

  friend bool operator==(const SegmentLostFact&, const SegmentLostFact&) = default;
};

// "hsl1:" followed by the trimmed, lower-cased id. Does not check the id.
[[nodiscard]] std::string segment_lost_dedup_key(std::string_view segment_id);

// Records the segment as lost. Returns true when a new audit node was
// written, false when a loss of it is already recorded and in force. Fails
// with InvalidInput "segment id" for an id that is not 32 hex digits after
// trimming and lowering, writing nothing.
[[nodiscard]] VaultResult<bool> record_segment_lost(qm_vault_core::VaultCore& vault,
                                                    std::string_view segment_id,
                                                    std::optional<std::string> device_id);

// The facts read, and how many lost-segment audit nodes were passed over
// because their payload would not open (a damaged row must not hide every
// other loss).
struct FactListing {
  std::vector<SegmentLostFact> facts;  // newest audit node first
  std::uint64_t unreadable = 0;

  friend bool operator==(const FactListing&, const FactListing&) = default;
};

// Every readable fact, newest audit node first, with the count of audit
// nodes that did not open (also logged as a warning). Store failures other
// than a payload that does not open pass through.
[[nodiscard]] VaultResult<FactListing> fact_listing(qm_vault_core::VaultCore& vault);
// The facts of fact_listing.
[[nodiscard]] VaultResult<std::vector<SegmentLostFact>> facts(qm_vault_core::VaultCore& vault);
// The fact in force for the segment (id trimmed and lowered), else its
// newest withdrawn fact, or nullopt.
[[nodiscard]] VaultResult<std::optional<SegmentLostFact>> fact_for(qm_vault_core::VaultCore& vault,
                                                                   std::string_view segment_id);
// Segment ids with a fact in force.
[[nodiscard]] VaultResult<std::set<std::string>> lost_segments(qm_vault_core::VaultCore& vault);
// Segment ids with facts, none of them in force.
[[nodiscard]] VaultResult<std::set<std::string>> withdrawn_segments(
    qm_vault_core::VaultCore& vault);

}  // namespace qm_vault::history_lost
