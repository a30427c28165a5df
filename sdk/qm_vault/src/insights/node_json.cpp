// JSON forms of daily summaries and decrypted nodes.
#include "qm_vault/node_json.h"

#include <array>
#include <string_view>

#include "qm_base/json_record.h"
#include "qm_ingestion/daily_summary.h"

namespace qm_vault {
namespace {

// The summary's fields in declared order: the positional form's order.
constexpr std::array<std::string_view, 17> kSummaryFields = {"domain",
                                                             "date",
                                                             "unit",
                                                             "total",
                                                             "count",
                                                             "avg",
                                                             "min",
                                                             "max",
                                                             "p25",
                                                             "p50",
                                                             "p75",
                                                             "first",
                                                             "last",
                                                             "source_node_count",
                                                             "source_first_seen_ms",
                                                             "source_last_seen_ms",
                                                             "schema_version"};

}  // namespace

qm_base::Result<DailySummary, qm_base::JsonError> read_daily_summary_payload(
    const qm_base::Json& payload) {
  static const qm_base::Json kNull = nullptr;
  const qm_base::Json* summary = &kNull;
  if (payload.is_object()) {
    const auto it = payload.find("summary");
    if (it != payload.end()) summary = &*it;
  }
  // The ingestion record reads objects only; the stored form also allows the
  // positional array, and names the record in its type errors.
  if (summary->is_array()) {
    if (summary->size() < kSummaryFields.size()) {
      return qm_base::make_unexpected(
          qm_base::json_invalid_length(summary->size(), "struct DailySummary with 17 elements"));
    }
    if (summary->size() > kSummaryFields.size()) {
      return qm_base::make_unexpected(
          qm_base::json_invalid_length(summary->size(), "fewer elements in array"));
    }
    qm_base::Json object = qm_base::Json::object();
    for (std::size_t i = 0; i < kSummaryFields.size(); ++i)
      object[std::string(kSummaryFields[i])] = (*summary)[i];
    return qm_base::read_json_value<DailySummary>(object);
  }
  if (!summary->is_object()) {
    return qm_base::make_unexpected(qm_base::json_invalid_type(*summary, "struct DailySummary"));
  }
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
