// Edge type texts, the placeholder wrap, the JSON form of a node and the small
// predicates over node types and statuses.
#include "qm_vault_core/records.h"

#include <array>

namespace qm_vault_core {

namespace {
// Indexed by the enumeration's value; the texts are what edges.edge_type holds.
constexpr std::array<std::string_view, kEdgeTypeCount> kEdgeTypeTexts = {
    "has_subject",   "has_participant", "owned_by",        "operated_by",
    "located_at",    "member_of",       "occurred_during", "part_of",
    "precedes",      "follows",         "supported_by",    "evidence_of",
    "derived_from",  "template_of",     "instance_of",     "generated_output",
    "submitted_to",  "acknowledged_by", "rejected_by",     "attached_to",
    "about",         "related_to",      "indicates",       "measured_by",
    "consented_for", "revokes",         "accessed_by",     "shared_with",
    "projected_as",  "indexes",
};

// The longest text form, "generated_output": longer input cannot match.
constexpr std::size_t kLongestEdgeTypeText = 16;

template <class T>
Json optional_json(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}
}  // namespace

std::optional<EdgeType> edge_type_from_str(std::string_view text) {
  if (text.empty() || text.size() > kLongestEdgeTypeText) return std::nullopt;
  for (std::size_t i = 0; i < kEdgeTypeTexts.size(); ++i) {
    if (kEdgeTypeTexts[i] == text) return static_cast<EdgeType>(i);
  }
  return std::nullopt;
}

std::string_view edge_type_text(EdgeType type) {
  const auto index = static_cast<std::size_t>(type);
  // An out-of-range value can only come from a cast in the caller's code.
  return index < kEdgeTypeTexts.size() ? kEdgeTypeTexts[index] : std::string_view{};
}

WrappedVMK WrappedVMK::placeholder() {
  WrappedVMK wrap;
  wrap.method = "unwrapped_placeholder";
  wrap.kdf_params = Json::object(
      {{"note", "no per-node VMK wrap at this layer; DEK derives from live VMK + node_type"}});
  return wrap;
}

Json to_json(const DecryptedNode& node) {
  Json out = Json::object();
  out["node_id"] = node.node_id;
  out["node_type"] = node.node_type;
  out["node_class"] = node.node_class;
  out["ring"] = node.ring;
  out["status"] = node.status;
  out["payload"] = node.payload;
  out["payload_hash"] = node.payload_hash;
  out["created_at"] = node.created_at;
  out["updated_at"] = optional_json(node.updated_at);
  out["schema_version"] = node.schema_version;
  out["source_kind"] = optional_json(node.source_kind);
  out["device_id"] = optional_json(node.device_id);
  out["dedup_key"] = optional_json(node.dedup_key);
  return out;
}

bool is_derived_node_type(std::string_view node_type) { return node_type == "KgSnapshot"; }

bool is_valid_target_status(std::string_view status) {
  return status == "superseded" || status == "corrected" || status == "disputed" ||
         status == "merged" || status == "redacted";
}

}  // namespace qm_vault_core
