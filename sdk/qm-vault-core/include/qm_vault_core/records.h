// Records of the encrypted vault store.
//
// The requests callers hand to the store (InsertNodeRequest,
// InsertEdgeRequest, NodeQuery), the records it hands back (DecryptedNode,
// NodeHead, EdgeRecord, VaultStatus, VaultTraversal and the reports of its
// maintenance operations), the wrapped-key record WrappedVMK kept beside every
// node, and the edge types with their stored text forms.
//
// Everything here is plain data with field-by-field equality: no record holds a
// database handle or a key, and each is owned by whoever holds it. Times are
// signed milliseconds since 1970-01-01T00:00:00Z; ids are lowercase hyphenated
// UUID texts; hashes are 64 lowercase hex digits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qm_base/json.h"

namespace qm_vault_core {

// A parsed JSON document; objects keep their members sorted by key bytes.
using Json = qm_base::Json;

// Milliseconds since the Unix epoch.
using TimeMs = std::int64_t;

// The kind of an edge. Stored on disk as its text form (edge_type_text); the
// declaration order is the fixed index that mirrors of this enumeration use,
// so neither the order nor the texts may ever change.
enum class EdgeType : std::uint8_t {
  HasSubject,       // "has_subject"
  HasParticipant,   // "has_participant"
  OwnedBy,          // "owned_by"
  OperatedBy,       // "operated_by"
  LocatedAt,        // "located_at"
  MemberOf,         // "member_of"
  OccurredDuring,   // "occurred_during"
  PartOf,           // "part_of"
  Precedes,         // "precedes"
  Follows,          // "follows"
  SupportedBy,      // "supported_by"
  EvidenceOf,       // "evidence_of"
  DerivedFrom,      // "derived_from"
  TemplateOf,       // "template_of"
  InstanceOf,       // "instance_of"
  GeneratedOutput,  // "generated_output"
  SubmittedTo,      // "submitted_to"
  AcknowledgedBy,   // "acknowledged_by"
  RejectedBy,       // "rejected_by"
  AttachedTo,       // "attached_to"
  About,            // "about"
  RelatedTo,        // "related_to"
  Indicates,        // "indicates"
  MeasuredBy,       // "measured_by"
  ConsentedFor,     // "consented_for"
  Revokes,          // "revokes"
  AccessedBy,       // "accessed_by"
  SharedWith,       // "shared_with"
  ProjectedAs,      // "projected_as"
  Indexes,          // "indexes"
};

inline constexpr std::size_t kEdgeTypeCount = 30;

// Returns the edge type whose text form is exactly `text` (bytewise,
// case-sensitive, no trimming), or nullopt for any other text.
std::optional<EdgeType> edge_type_from_str(std::string_view text);

// Returns the stored text form of `type`, e.g. "owned_by".
std::string_view edge_type_text(EdgeType type);

// The wrapped key record stored beside every node (envelopes.vmk_wrapped).
// The store does not interpret it; it only writes its JSON form.
struct WrappedVMK {
  std::string method;
  std::vector<std::uint8_t> wrapped_key_material;
  std::optional<Json> kdf_params;

  // The record callers without a per-node wrap pass.
  static WrappedVMK placeholder();

  friend bool operator==(const WrappedVMK&, const WrappedVMK&) = default;
};

// Input of VaultCore::insert_node.
struct InsertNodeRequest {
  std::string node_type;  // also selects the payload's sealing key
  std::string node_class;
  std::string ring;
  std::string schema_version;         // bound into the sealed payload's associated data
  Json payload;                       // sealed as its canonical JSON text
  std::optional<std::string> status;  // absent: "active"
  std::optional<std::string> source_kind;
  std::optional<std::string> device_id;
  std::optional<std::string> dedup_key;  // plaintext; only its keyed digest is stored
  WrappedVMK wrapped_vmk;
  std::optional<std::string> payload_signature;
  std::optional<std::string> consent_receipt_hash;

  friend bool operator==(const InsertNodeRequest&, const InsertNodeRequest&) = default;
};

// Input of VaultCore::insert_edge and VaultCore::insert_edge_keyed.
struct InsertEdgeRequest {
  std::string from_node_id;
  std::string to_node_id;
  EdgeType edge_type = EdgeType::RelatedTo;
  std::optional<TimeMs> asserted_time;
  std::optional<double> weight;
  std::optional<double> confidence;
  // Stored unchanged; the store neither seals nor reads these bytes.
  std::optional<std::vector<std::uint8_t>> metadata_encrypted;

  friend bool operator==(const InsertEdgeRequest&, const InsertEdgeRequest&) = default;
};

// Filter of VaultCore::query_nodes and VaultCore::query_node_heads. Every
// present field narrows the result; the default matches all active nodes.
struct NodeQuery {
  std::optional<std::string> node_type;
  std::optional<std::string> node_class;
  std::optional<std::string> ring;
  std::optional<std::string> source_kind;
  bool include_inactive = false;                             // false: only status "active"
  std::optional<std::pair<TimeMs, TimeMs>> created_between;  // both ends included
  std::optional<std::uint64_t> limit;

  friend bool operator==(const NodeQuery&, const NodeQuery&) = default;
};

// One node as read back with its payload opened.
struct DecryptedNode {
  std::string node_id;
  std::string node_type;
  std::string node_class;
  std::string ring;
  std::string status;
  Json payload;
  std::string payload_hash;  // SHA-256 of the sealed blob, not of the plaintext
  TimeMs created_at = 0;
  std::optional<TimeMs> updated_at;
  std::string schema_version;
  std::optional<std::string> source_kind;
  std::optional<std::string> device_id;
  std::optional<std::string> dedup_key;  // as stored: the "dk1:" digest, never the plaintext

  friend bool operator==(const DecryptedNode&, const DecryptedNode&) = default;
};

// The JSON form of a node: thirteen members named as the fields, the payload
// as itself, times as integers, absent optionals as null.
Json to_json(const DecryptedNode& node);

// A node listed without opening its payload.
struct NodeHead {
  std::string node_id;
  std::string node_type;
  std::string status;
  TimeMs created_at = 0;
  std::uint64_t payload_len = 0;  // bytes of the sealed payload (24 + plaintext + 16)

  friend bool operator==(const NodeHead&, const NodeHead&) = default;
};

// One stored edge (its metadata bytes are not part of the record).
struct EdgeRecord {
  std::string edge_id;
  std::string from_node_id;
  std::string to_node_id;
  std::string edge_type;  // the stored text form, returned unparsed
  TimeMs created_at = 0;
  std::optional<TimeMs> asserted_time;
  std::optional<double> weight;
  std::optional<double> confidence;

  friend bool operator==(const EdgeRecord&, const EdgeRecord&) = default;
};

// Result of VaultCore::traverse_edges.
struct VaultTraversal {
  std::string root_node_id;
  std::vector<DecryptedNode> nodes;  // in the order first reached
  std::vector<EdgeRecord> edges;     // every edge leaving an expanded node

  friend bool operator==(const VaultTraversal&, const VaultTraversal&) = default;
};

// Result of VaultCore::status.
struct VaultStatus {
  std::string vault_version;
  std::string device_id;
  std::int64_t node_count = 0;
  std::int64_t edge_count = 0;
  std::string local_head_hash;
  std::int64_t last_sync_at = 0;

  friend bool operator==(const VaultStatus&, const VaultStatus&) = default;
};

// Result of VaultCore::seal_vmk_sentinel_if_rows_decrypt.
struct SentinelSealOutcome {
  enum class Kind : std::uint8_t { Sealed, NoRows, AlreadyPresent };
  Kind kind = Kind::NoRows;
  std::uint64_t rows_opened = 0;  // only for Sealed: at least 1

  friend bool operator==(const SentinelSealOutcome&, const SentinelSealOutcome&) = default;
};

// Result of VaultCore::reencrypt_under and VaultCore::revert_reencryption.
struct ReencryptionReport {
  std::string local_head_hash;
  std::uint64_t nodes_reencrypted = 0;
  std::uint64_t key_epoch = 0;  // the epoch now in force

  friend bool operator==(const ReencryptionReport&, const ReencryptionReport&) = default;
};

// Result of VaultCore::delete_derived_rows.
struct DerivedRowsReport {
  std::uint64_t nodes_deleted = 0;
  std::uint64_t envelopes_deleted = 0;
  std::uint64_t nodes_kept = 0;  // nodes of the type that still have an edge

  friend bool operator==(const DerivedRowsReport&, const DerivedRowsReport&) = default;
};

// The status a node starts with when its request names none.
inline constexpr std::string_view kActiveStatus = "active";

// True exactly for "KgSnapshot": node types whose rows can be recomputed and
// that vault maintenance may delete.
bool is_derived_node_type(std::string_view node_type);

// True for the five statuses a status change may set: "superseded",
// "corrected", "disputed", "merged", "redacted".
bool is_valid_target_status(std::string_view status);

}  // namespace qm_vault_core
