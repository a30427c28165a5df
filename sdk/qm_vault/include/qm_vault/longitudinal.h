// The longitudinal registry: the person's record projected into one
// self-contained JSON document (normalised claims, events and signals,
// provenance records, collections with their members, one citation per
// listed node, and their counts). The projection is a pure function from text
// to text; project_vault_registry reads its input from an open vault.
#pragma once

#include <string>
#include <string_view>

#include "qm_vault_core/vault.h"

namespace qm_vault::adapter {
class VaultCoreAdapter;
}  // namespace qm_vault::adapter

namespace qm_vault::longitudinal {

struct LongitudinalOptions {
  std::string model = "NQM";
  std::string contract = "nqm/registry-v1";
};

// The document a caller answers with when it cannot project (225 bytes,
// keys in this fixed order).
std::string_view empty_registry_document();

// Projects the nodes (a JSON array of node objects with "node_id" and the
// payload as JSON text in "payload_json") and the edges (a JSON array of
// edge objects; unreadable edges count as none) into the registry, written
// as compact JSON with keys in ascending byte order. InvalidInput "nodes
// payload not a node array: ..." when the nodes text is not such an array.
qm_vault_core::VaultResult<std::string> project_longitudinal_registry(
    std::string_view nodes_json, std::string_view edges_json, const LongitudinalOptions& options);

// The registry of the vault's record, with the default options: the active
// nodes of the vault and its history store (at most 100,000) that a reader may
// see, less the hourly sampled series, and for every collection among them
// its outgoing edges in the vault, each pointed at its target's current
// version (targets without one dropped, repeated triples once). Never fails:
// when a read or the projection fails it logs the failure's code (no record
// text) and answers empty_registry_document().
std::string project_vault_registry(const adapter::VaultCoreAdapter& adapter);

}  // namespace qm_vault::longitudinal
