// History events; see history_events.h.
//
// Every scan starts from the HistoryIndex heads, which the store gives
// newest first with rowid breaking equal creation times, so "the newest
// retired index node decides" means the same here as in the status overlay.
#include "qm_vault/history_events.h"

#include <algorithm>

#include "qm_base/json.h"
#include "qm_vault/history_index.h"

namespace qm_vault::history_events {

namespace {

using qm_vault_core::NodeHead;
using qm_vault_core::VaultCore;

constexpr std::string_view kActive = "active";

// Every HistoryIndex head, newest first.
VaultResult<std::vector<NodeHead>> index_heads(VaultCore& vault) {
  qm_vault_core::NodeQuery query;
  query.node_type = "HistoryIndex";
  query.include_inactive = true;
  return vault.query_node_heads(query);
}

void active_first(std::vector<NodeHead>& heads) {
  std::stable_partition(heads.begin(), heads.end(),
                        [](const NodeHead& head) { return head.status == kActive; });
}

bool is_active(const NodeHead& head) { return head.status == kActive; }

}  // namespace

VaultResult<std::optional<IndexRecord>> index_node(VaultCore& vault, std::string_view node_id) {
  QM_TRY_ASSIGN(auto node, vault.get_node(node_id));
  if (!node) return std::optional<IndexRecord>{};
  auto payload = history_index::read_record(*node);
  if (!payload) return std::optional<IndexRecord>{};
  return std::optional<IndexRecord>(IndexRecord{std::move(node->status), std::move(*payload)});
}

VaultResult<bool> is_listed(VaultCore& vault, std::string_view id) {
  QM_TRY_ASSIGN(auto heads, index_heads(vault));
  active_first(heads);
  for (const auto& head : heads) {
    QM_TRY_ASSIGN(const auto record, index_node(vault, head.node_id));
    if (!record) continue;
    for (const auto& line : record->payload.lines) {
      if (line.node_id == id) return true;
    }
  }
  return false;
}

VaultResult<bool> is_history_row(VaultCore& vault, std::string_view id) {
  QM_TRY_ASSIGN(const auto node, vault.get_node(id));
  if (node) return false;
  return is_listed(vault, id);
}

// The retired pass, then the active pass. The active pass stops once nothing
// retired is left and, when `want_listed`, every asked id is known listed.
VaultResult<RowFacts> scan_facts(VaultCore& vault, const IdSet& ids, bool want_listed) {
  RowFacts facts;
  if (ids.empty()) return facts;
  QM_TRY_ASSIGN(const auto heads, index_heads(vault));
  for (const auto& head : heads) {
    if (is_active(head)) continue;
    QM_TRY_ASSIGN(const auto record, index_node(vault, head.node_id));
    if (!record) continue;
    for (const auto& line : record->payload.lines) {
      if (!ids.contains(line.node_id)) continue;
      facts.listed.insert(line.node_id);
      facts.retired.emplace(line.node_id, record->status);
    }
  }
  for (const auto& head : heads) {
    if (!is_active(head)) continue;
    if (facts.retired.empty() && (!want_listed || facts.listed.size() == ids.size())) break;
    QM_TRY_ASSIGN(const auto record, index_node(vault, head.node_id));
    if (!record) continue;
    for (const auto& line : record->payload.lines) {
      if (!ids.contains(line.node_id)) continue;
      facts.listed.insert(line.node_id);
      facts.retired.erase(line.node_id);
    }
  }
  return facts;
}

VaultResult<std::unordered_map<std::string, std::string>> retired_with_import_among(
    VaultCore& vault, const IdSet& ids) {
  QM_TRY_ASSIGN(auto facts, scan_facts(vault, ids, false));
  return std::move(facts.retired);
}

VaultResult<std::optional<std::string>> retired_with_import(VaultCore& vault, std::string_view id) {
  const IdSet ids{std::string(id)};
  QM_TRY_ASSIGN(auto retired, retired_with_import_among(vault, ids));
  const auto found = retired.find(std::string(id));
  if (found == retired.end()) return std::optional<std::string>{};
  return std::optional<std::string>(std::move(found->second));
}

VaultResult<std::string> absent_row_status(VaultCore& vault, std::string_view id) {
  QM_TRY_ASSIGN(auto retired, retired_with_import(vault, id));
  if (retired) return std::move(*retired);
  return vault.absent_target_status(id);
}

VaultResult<std::optional<std::string>> history_row_status(VaultCore& vault, std::string_view id) {
  QM_TRY_ASSIGN(const auto node, vault.get_node(id));
  if (node) return std::optional<std::string>{};
  QM_TRY_ASSIGN(const bool listed, is_listed(vault, id));
  if (!listed) return std::optional<std::string>{};
  QM_TRY_ASSIGN(auto retired, retired_with_import(vault, id));
  if (retired) return retired;
  QM_TRY_ASSIGN(auto status, vault.absent_target_status(id));
  return std::optional<std::string>(std::move(status));
}

VaultResult<bool> retract_known(VaultCore& vault, std::string_view target,
                                std::string_view new_status, const qm_base::Json& payload,
                                std::optional<std::string> device_id) {
  QM_TRY(vault.record_retraction_of_absent(target, new_status, payload, std::move(device_id),
                                           qm_vault_core::WrappedVMK::placeholder()));
  return true;
}

VaultResult<bool> retract(VaultCore& vault, std::string_view target, std::string_view new_status,
                          const qm_base::Json& payload, std::optional<std::string> device_id) {
  QM_TRY_ASSIGN(const bool history_row, is_history_row(vault, target));
  if (!history_row) return false;
  return retract_known(vault, target, new_status, payload, std::move(device_id));
}

VaultResult<bool> reinstate_known(VaultCore& vault, std::string_view target,
                                  const qm_base::Json& payload,
                                  std::optional<std::string> device_id) {
  QM_TRY_ASSIGN(const auto written,
                vault.record_reinstatement_of_absent(target, payload, std::move(device_id),
                                                     qm_vault_core::WrappedVMK::placeholder()));
  return written.has_value();
}

VaultResult<bool> reinstate(VaultCore& vault, std::string_view target, const qm_base::Json& payload,
                            std::optional<std::string> device_id) {
  QM_TRY_ASSIGN(const bool history_row, is_history_row(vault, target));
  if (!history_row) return false;
  return reinstate_known(vault, target, payload, std::move(device_id));
}

VaultResult<std::optional<std::string>> latest_retraction_reason(VaultCore& vault,
                                                                 std::string_view target) {
  QM_TRY_ASSIGN(const auto edges, vault.edges_into(target, qm_vault_core::EdgeType::Revokes));
  for (const auto& edge : edges) {
    QM_TRY_ASSIGN(const auto node, vault.get_node(edge.from_node_id));
    if (!node) continue;
    // Only an audit provenance record is a retraction, whatever its payload
    // says, as everywhere else statuses are folded.
    if (node->node_type != "ProvenanceRecord" || node->node_class != "Audit") continue;
    if (qm_base::get_str(node->payload, "record_kind") != "retraction") continue;
    const auto reason = qm_base::get_str(node->payload, "reason");
    if (!reason) return std::optional<std::string>{};
    return std::optional<std::string>(std::string(*reason));
  }
  return std::optional<std::string>{};
}

VaultResult<std::optional<std::string>> latest_status_event_reason(VaultCore& vault,
                                                                   std::string_view target) {
  QM_TRY_ASSIGN(const auto record, vault.latest_status_event(target));
  if (!record) return std::optional<std::string>{};
  const auto reason = qm_base::get_str(record->payload, "reason");
  if (!reason) return std::optional<std::string>{};
  return std::optional<std::string>(std::string(*reason));
}

VaultResult<std::vector<std::pair<std::string, std::string>>> listing_records(
    VaultCore& vault, std::string_view row_id) {
  QM_TRY_ASSIGN(const auto heads, index_heads(vault));
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& head : heads) {
    QM_TRY_ASSIGN(const auto record, index_node(vault, head.node_id));
    if (!record) continue;
    const auto& lines = record->payload.lines;
    if (std::any_of(lines.begin(), lines.end(),
                    [&](const auto& line) { return line.node_id == row_id; })) {
      out.emplace_back(head.node_id, record->status);
    }
  }
  return out;
}

VaultResult<std::unordered_map<std::string, qm_domain::IndexLine>> lines_for(VaultCore& vault,
                                                                             const IdSet& ids) {
  std::unordered_map<std::string, qm_domain::IndexLine> out;
  if (ids.empty()) return out;
  QM_TRY_ASSIGN(auto heads, index_heads(vault));
  active_first(heads);
  for (const auto& head : heads) {
    if (out.size() == ids.size()) break;
    QM_TRY_ASSIGN(const auto record, index_node(vault, head.node_id));
    if (!record) continue;
    for (const auto& line : record->payload.lines) {
      if (ids.contains(line.node_id) && !out.contains(line.node_id)) {
        out.emplace(line.node_id, line);
      }
    }
  }
  return out;
}

VaultResult<RowFacts> row_facts(VaultCore& vault, const IdSet& ids) {
  return scan_facts(vault, ids, true);
}

VaultResult<std::unordered_map<std::string, std::string>> active_counterparts(VaultCore& vault,
                                                                              const IdSet& ids) {
  using Key = std::pair<std::string, std::string>;  // (run id, dedup key)
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept {
      return std::hash<std::string>{}(key.first) * 31 ^ std::hash<std::string>{}(key.second);
    }
  };
  std::unordered_map<std::string, std::string> out;
  if (ids.empty()) return out;
  QM_TRY_ASSIGN(const auto heads, index_heads(vault));
  std::unordered_map<std::string, Key> key_of_row;
  for (const auto& head : heads) {
    if (is_active(head)) continue;
    QM_TRY_ASSIGN(const auto record, index_node(vault, head.node_id));
    if (!record) continue;
    for (const auto& line : record->payload.lines) {
      if (!line.dedup_key || !ids.contains(line.node_id)) continue;
      key_of_row.try_emplace(line.node_id, Key{record->payload.run.run_id, *line.dedup_key});
    }
  }
  std::unordered_map<Key, std::optional<std::string>, KeyHash> wanted;
  for (const auto& [row, key] : key_of_row) wanted.emplace(key, std::nullopt);
  std::size_t open = wanted.size();
  for (const auto& head : heads) {
    if (!is_active(head)) continue;
    if (open == 0) break;
    QM_TRY_ASSIGN(const auto record, index_node(vault, head.node_id));
    if (!record) continue;
    for (const auto& line : record->payload.lines) {
      if (!line.dedup_key) continue;
      const auto found = wanted.find(Key{record->payload.run.run_id, *line.dedup_key});
      if (found == wanted.end() || found->second) continue;
      found->second = line.node_id;
      --open;
    }
  }
  for (const auto& [row, key] : key_of_row) {
    const auto& counterpart = wanted.at(key);
    if (counterpart) out.emplace(row, *counterpart);
  }
  return out;
}

}  // namespace qm_vault::history_events
