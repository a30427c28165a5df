#include "qm_vault/lab_source_documents.h"

namespace qm_vault {

bool is_active_document(const adapter::VaultCoreAdapter& adapter, std::string_view node_id,
                        SourceDocumentMemo& memo) {
  const std::string id(node_id);
  if (const auto known = memo.find(id); known != memo.end()) return known->second;

  std::optional<qm_vault_core::DecryptedNode> node;
  if (auto read = adapter.vault()->get_node(node_id); read) {
    node = std::move(*read);
    if (!node) {
      if (const auto history = adapter.history()) {
        auto row = history->get(node_id);
        if (row) node = std::move(*row);
      }
    }
  }
  const bool active = node && node->node_type == "Document" && node->status == "active";
  memo.emplace(id, active);
  return active;
}

std::optional<std::string> first_source_document(
    const adapter::VaultCoreAdapter& adapter,
    const std::vector<qm_vault_core::EdgeRecord>& derived_from,
    edge_resolve::EdgeResolver& resolver, SourceDocumentMemo& memo) {
  for (const qm_vault_core::EdgeRecord& edge : derived_from) {
    auto resolution = resolver.resolve_full(edge.from_node_id);
    if (!resolution || !*resolution || (*resolution)->current_id.empty()) continue;
    if (is_active_document(adapter, (*resolution)->current_id, memo)) {
      return (*resolution)->current_id;
    }
  }
  return std::nullopt;
}

std::optional<std::string> source_document_of(const adapter::VaultCoreAdapter& adapter,
                                              std::string_view node_id,
                                              const std::optional<std::string>& document_ref,
                                              SourceDocumentMemo& memo) {
  if (document_ref && is_active_document(adapter, *document_ref, memo)) return document_ref;
  auto edges = adapter.vault()->edges_into(node_id, qm_vault_core::EdgeType::DerivedFrom);
  if (!edges) return std::nullopt;
  // A fresh resolver per draw: its caches never outlive one answer.
  edge_resolve::EdgeResolver resolver(adapter);
  return first_source_document(adapter, *edges, resolver, memo);
}

}  // namespace qm_vault
