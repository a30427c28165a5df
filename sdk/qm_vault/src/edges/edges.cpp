// Edge identifiers, edge writing and carrying, and the polarity of
// contradicting edges.
#include "qm_vault/edges.h"

#include <array>
#include <bit>
#include <cstring>
#include <nlohmann/json.hpp>
#include <span>

#include "qm_base/digest.h"
#include "qm_base/encoding.h"

namespace qm_vault::edges {
namespace {

using qm_vault_core::VaultError;
using qm_vault_core::VaultResult;

constexpr std::string_view kEdgeIdLabel = "zp-edge-v1";

std::string bits_text(std::optional<double> value) {
  if (!value) return {};
  return std::to_string(std::bit_cast<std::uint64_t>(*value));
}

std::string signed_text(std::optional<std::int64_t> value) {
  if (!value) return {};
  return std::to_string(*value);
}

bool contradicting(std::optional<double> weight) { return weight && *weight < 0; }

// Reads an end node; a missing one is refused.
VaultResult<qm_vault_core::DecryptedNode> end_node(qm_vault_core::VaultCore& vault,
                                                   std::string_view id) {
  QM_TRY_ASSIGN(auto node, vault.get_node(id));
  if (!node) return tl::make_unexpected(VaultError::invalid_input(std::string(kMissingEndMessage)));
  return std::move(*node);
}

}  // namespace

std::string edge_id_for(std::string_view from_node_id, std::string_view to_node_id,
                        std::string_view edge_type_name, std::optional<std::int64_t> asserted_time,
                        std::optional<double> weight, std::optional<double> confidence) {
  const std::string asserted = signed_text(asserted_time);
  const std::string weight_text = bits_text(weight);
  const std::string confidence_text = bits_text(confidence);
  const std::array<std::string_view, 7> parts = {kEdgeIdLabel,   from_node_id, to_node_id,
                                                 edge_type_name, asserted,     weight_text,
                                                 confidence_text};
  std::vector<std::uint8_t> message;
  for (std::string_view part : parts) {
    const std::uint64_t length = part.size();
    for (int shift = 56; shift >= 0; shift -= 8) {
      message.push_back(static_cast<std::uint8_t>(length >> shift));
    }
    message.insert(message.end(), part.begin(), part.end());
  }
  const qm_base::Sha256Digest digest = qm_base::sha256(std::span<const std::uint8_t>(message));
  std::array<std::uint8_t, 16> id{};
  std::memcpy(id.data(), digest.data(), id.size());
  id[6] = static_cast<std::uint8_t>((id[6] & 0x0F) | 0x40);
  id[8] = static_cast<std::uint8_t>((id[8] & 0x3F) | 0x80);
  const std::string hex = qm_base::hex_encode(id);
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
         hex.substr(16, 4) + "-" + hex.substr(20);
}

VaultResult<EdgeWriteOutcome> write_edge(qm_vault_core::VaultCore& vault,
                                         const EdgeWriteRequest& request) {
  if (request.from_node_id == request.to_node_id) {
    return EdgeWriteOutcome{EdgeWriteOutcome::Kind::SameEnds, std::nullopt};
  }
  QM_TRY_ASSIGN(const auto from, end_node(vault, request.from_node_id));
  QM_TRY_ASSIGN(const auto to, end_node(vault, request.to_node_id));
  const std::string_view type_name = qm_vault_core::edge_type_text(request.edge_type);
  std::string edge_id = edge_id_for(request.from_node_id, request.to_node_id, type_name,
                                    request.asserted_time, request.weight, request.confidence);
  qm_vault_core::InsertEdgeRequest insert;
  insert.from_node_id = request.from_node_id;
  insert.to_node_id = request.to_node_id;
  insert.edge_type = request.edge_type;
  insert.asserted_time = request.asserted_time;
  insert.weight = request.weight;
  insert.confidence = request.confidence;
  insert.metadata_encrypted = request.metadata;
  QM_TRY_ASSIGN(const bool added,
                vault.insert_edge_keyed(edge_id, std::max(from.created_at, to.created_at), insert));
  return EdgeWriteOutcome{
      added ? EdgeWriteOutcome::Kind::Written : EdgeWriteOutcome::Kind::AlreadyPresent,
      std::move(edge_id)};
}

VaultResult<EdgeWriteOutcome> write_plain_edge(qm_vault_core::VaultCore& vault,
                                               std::string_view from_node_id,
                                               std::string_view to_node_id,
                                               qm_vault_core::EdgeType edge_type) {
  EdgeWriteRequest request;
  request.from_node_id = std::string(from_node_id);
  request.to_node_id = std::string(to_node_id);
  request.edge_type = edge_type;
  return write_edge(vault, request);
}

VaultResult<bool> carry_edge(qm_vault_core::VaultCore& vault, const qm_vault_core::EdgeRecord& edge,
                             std::string_view from_node_id, std::string_view to_node_id) {
  const auto type = qm_vault_core::edge_type_from_str(edge.edge_type);
  if (!type) return false;
  QM_TRY_ASSIGN(const auto existing, vault.edges_into(to_node_id, *type));
  const bool carried_contradicts = contradicting(edge.weight);
  for (const qm_vault_core::EdgeRecord& other : existing) {
    if (other.from_node_id == from_node_id && contradicting(other.weight) == carried_contradicts) {
      return false;
    }
  }
  EdgeWriteRequest request;
  request.from_node_id = std::string(from_node_id);
  request.to_node_id = std::string(to_node_id);
  request.edge_type = *type;
  request.asserted_time = edge.asserted_time;
  request.weight = edge.weight;
  request.confidence = edge.confidence;
  QM_TRY_ASSIGN(const EdgeWriteOutcome outcome, write_edge(vault, request));
  return outcome.kind == EdgeWriteOutcome::Kind::Written;
}

std::optional<double> bundle_edge_weight(const qm_base::Json& edge) {
  std::optional<double> weight;
  bool contradicts = false;
  if (edge.is_object()) {
    auto found = edge.find("weight");
    if (found != edge.end() && found->is_number()) {
      weight = std::max(0.0, found->get<double>());
    }
    auto qualifiers = edge.find("qualifiers");
    if (qualifiers != edge.end() && qualifiers->is_object()) {
      auto polarity = qualifiers->find("polarity");
      contradicts = polarity != qualifiers->end() && polarity->is_string() &&
                    polarity->get_ref<const std::string&>() == "contradicts";
    }
  }
  if (contradicts) return weight ? -1.0 - *weight : -1.0;
  return weight;
}

std::pair<std::optional<double>, std::optional<qm_base::Json>> exported(
    std::optional<double> weight) {
  if (weight && *weight < 0) {
    const double restored = -1.0 - *weight;
    return {restored > 0 ? std::optional<double>(restored) : std::nullopt,
            qm_base::Json{{"polarity", "contradicts"}}};
  }
  return {weight, std::nullopt};
}

}  // namespace qm_vault::edges
