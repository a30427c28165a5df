// JSON forms of daily summaries and decrypted nodes.
#include "qm_vault/node_json.h"

#include "qm_base/json_record.h"
#include "qm_ingestion/daily_summary.h"

namespace qm_vault {
qm_base::Result<DailySummary, qm_base::JsonError> read_daily_summary_payload(
    const qm_base::Json& payload) {
  static const qm_base::Json kNull = nullptr;
  const qm_base::Json* summary = &kNull;
  if (payload.is_object()) {
    const auto it = payload.find("summary");
    if (it != payload.end()) summary = &*it;
  }
  // The ingestion record reads the object and the positional array forms.
  return qm_base::read_json_value<DailySummary>(*summary);
}

qm_base::Json decrypted_node_json(const qm_vault_core::DecryptedNode& node) {
  return qm_vault_core::to_json(node);
}

qm_base::Json decrypted_nodes_json(const std::vector<qm_vault_core::DecryptedNode>& nodes) {
  qm_base::Json out = qm_base::Json::array();
  for (const auto& node : nodes) out.push_back(decrypted_node_json(node));
  return out;
}

}  // namespace qm_vault
