// One-pass steps over vault nodes and document rows: see record_steps.h.
#include "qm_vault/record_steps.h"

#include <algorithm>

#include "qm_vault/encounter_note.h"

namespace qm_vault::selection {

using qm_vault_core::DecryptedNode;

void without_listed_inactive(std::vector<DecryptedNode>& nodes,
                             const std::set<std::string>& withdrawn) {
  std::erase_if(nodes, [&](const DecryptedNode& node) {
    return node.status != "active" && withdrawn.contains(node.node_id);
  });
}

std::vector<std::string> subjective_lines(const qm_base::Json& subjective) {
  std::vector<std::string> lines;
  if (!subjective.is_object()) return lines;
  for (const auto& [key, value] : subjective.items()) {
    lines.push_back(key + ": " + encounter_note::value_text(value));
  }
  return lines;
}

std::vector<std::pair<std::string, std::string>> dated_medication_names(
    std::span<const MedicationRow> rows) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const MedicationRow& row : rows) {
    if (!row.day.empty()) out.emplace_back(row.day, row.name);
  }
  return out;
}

void nodes_created_after(std::vector<DecryptedNode>& list, std::vector<DecryptedNode>&& batch,
                         std::int64_t cursor) {
  for (DecryptedNode& node : batch) {
    if (node.created_at > cursor) list.push_back(std::move(node));
  }
  batch.clear();
}

}  // namespace qm_vault::selection
