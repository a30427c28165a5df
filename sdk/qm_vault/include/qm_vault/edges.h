// The vault's edge layer: identifiers computed from an edge's own content
// (so writing the same edge twice, or from two devices, gives one row), edge
// writing that checks both ends are nodes of the vault, carrying an edge of a
// replaced node over to its replacement, and the contradiction polarity
// between its exchange form (a weight with {"polarity": "contradicts"}
// qualifiers) and its stored form (a negative weight).
//
// A stored weight below zero marks a contradicting edge: an exchanged weight
// w >= 0 of a contradicting edge is stored as -1 - w, and a contradicting edge
// without weight as -1.
//
// Thread safety: no state of its own; each store call takes the store's lock,
// and write_edge's three store calls are not atomic as a whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qm_base/json.h"
#include "qm_vault_core/errors.h"
#include "qm_vault_core/records.h"
#include "qm_vault_core/vault.h"

namespace qm_vault::edges {

// The message of the refusal of an edge whose end is not a vault node.
inline constexpr std::string_view kMissingEndMessage = "an edge end is not a node of the vault";

struct EdgeWriteRequest {
  std::string from_node_id;
  std::string to_node_id;
  qm_vault_core::EdgeType edge_type = qm_vault_core::EdgeType::RelatedTo;
  std::optional<std::int64_t> asserted_time;
  std::optional<double> weight;  // below zero: contradicting
  std::optional<double> confidence;
  std::optional<std::vector<std::uint8_t>> metadata;  // stored unchanged
};

struct EdgeWriteOutcome {
  enum class Kind : std::uint8_t { Written, AlreadyPresent, SameEnds };
  Kind kind = Kind::SameEnds;
  std::optional<std::string> edge_id;  // absent for SameEnds

  friend bool operator==(const EdgeWriteOutcome&, const EdgeWriteOutcome&) = default;
};

// The 36-character identifier of an edge's content: a SHA-256 over the
// length-prefixed parts (label, ends, type name, asserted time in decimal,
// the bit patterns of weight and confidence), shaped as a version-4 UUID.
// Never fails.
std::string edge_id_for(std::string_view from_node_id, std::string_view to_node_id,
                        std::string_view edge_type_name, std::optional<std::int64_t> asserted_time,
                        std::optional<double> weight, std::optional<double> confidence);

// Writes an edge under its content id with the later of the two ends'
// creation times. SameEnds (nothing read or written) when the ends are the
// same text; InvalidInput kMissingEndMessage when an end is not a node of
// this vault (the from end is read first); store errors unchanged.
qm_vault_core::VaultResult<EdgeWriteOutcome> write_edge(qm_vault_core::VaultCore& vault,
                                                        const EdgeWriteRequest& request);

// write_edge without asserted time, weight, confidence or metadata.
qm_vault_core::VaultResult<EdgeWriteOutcome> write_plain_edge(qm_vault_core::VaultCore& vault,
                                                              std::string_view from_node_id,
                                                              std::string_view to_node_id,
                                                              qm_vault_core::EdgeType edge_type);

// Writes `edge` again between from_node_id and to_node_id (the replaced end
// swapped for its replacement by the caller). Returns true when a new row was
// written; false for an unknown edge type, when an edge of the same type and
// polarity already joins the two ends, or when write_edge did not write.
// Store errors and write_edge's refusals pass through.
qm_vault_core::VaultResult<bool> carry_edge(qm_vault_core::VaultCore& vault,
                                            const qm_vault_core::EdgeRecord& edge,
                                            std::string_view from_node_id,
                                            std::string_view to_node_id);

// The stored weight of an edge read from a bundle: its numeric "weight"
// (raised to 0 when negative) with "/qualifiers/polarity" "contradicts"
// turned into the stored negative form. None when there is no weight and the
// edge does not contradict.
std::optional<double> bundle_edge_weight(const qm_base::Json& edge);

// The exchange form of a stored weight: a negative weight comes back as
// -1 - x when that is above 0 (else absent) with {"polarity":
// "contradicts"}; any other weight unchanged and no qualifiers.
std::pair<std::optional<double>, std::optional<qm_base::Json>> exported(
    std::optional<double> weight);

}  // namespace qm_vault::edges
