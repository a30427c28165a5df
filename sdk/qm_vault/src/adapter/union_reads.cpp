// The vault adapter's reads across the vault and the history store beside it.
//
// The vault is asked first and wins; history rows come from the attached
// union with their overlaid status. With nothing attached each read is the
// plain vault read, so callers use these unconditionally.
#include <deque>
#include <unordered_set>
#include <utility>

#include "qm_vault/adapter.h"
#include "qm_vault/history_events.h"

namespace qm_vault::adapter {

using qm_vault_core::DecryptedNode;
using qm_vault_core::EdgeRecord;
using qm_vault_core::NodeQuery;

void VaultCoreAdapter::attach_history(std::shared_ptr<HistoryRows> history) const {
  if (!history) throw qm_base::ProgrammingError("attach_history needs a history union");
  const std::lock_guard lock(history_slot_->mutex);
  if (history_slot_->set.load(std::memory_order_relaxed)) return;  // the first one stays
  history_slot_->rows = std::move(history);
  history_slot_->set.store(true, std::memory_order_release);
}

std::shared_ptr<HistoryRows> VaultCoreAdapter::history() const {
  if (!history_slot_->set.load(std::memory_order_acquire)) return nullptr;
  return history_slot_->rows;
}

VaultResult<std::optional<DecryptedNode>> VaultCoreAdapter::get_node_union(
    std::string_view node_id) const {
  QM_TRY_ASSIGN(auto node, vault_->get_node(node_id));
  if (node) return node;
  const auto union_rows = history();
  if (!union_rows) return node;
  return union_rows->get(node_id);
}

VaultResult<std::vector<DecryptedNode>> VaultCoreAdapter::query_nodes_union(
    const NodeQuery& query) const {
  QM_TRY_ASSIGN(auto from_vault, vault_->query_nodes(query));
  const auto union_rows = history();
  if (!union_rows) return from_vault;
  QM_TRY_ASSIGN(auto from_history, union_rows->rows(query));
  return history_union::union_rows(std::move(from_vault), std::move(from_history), query);
}

VaultResult<std::vector<DecryptedNode>> VaultCoreAdapter::history_rows(
    const NodeQuery& query) const {
  const auto union_rows = history();
  if (!union_rows) return std::vector<DecryptedNode>{};
  return union_rows->rows(query);
}

VaultResult<std::optional<DecryptedNode>> VaultCoreAdapter::get_node_by_dedup_key_union(
    std::string_view dedup_key, std::optional<std::string_view> import_id) const {
  QM_TRY_ASSIGN(auto node, vault_->get_node_by_dedup_key(dedup_key));
  if (node) return node;
  const auto union_rows = history();
  if (!union_rows) return node;
  return union_rows->get_by_dedup_key(dedup_key, import_id);
}

VaultResult<bool> VaultCoreAdapter::lists_history_row(std::string_view node_id) const {
  if (const auto union_rows = history()) return union_rows->lists(node_id);
  return history_events::is_listed(*vault_, node_id);
}

VaultResult<bool> VaultCoreAdapter::is_history_row(std::string_view node_id) const {
  QM_TRY_ASSIGN(const auto node, vault_->get_node(node_id));
  if (node) return false;
  return lists_history_row(node_id);
}

VaultResult<std::pair<std::vector<EdgeRecord>, std::vector<EdgeRecord>>>
VaultCoreAdapter::edges_of_row(std::string_view node_id) const {
  QM_TRY_ASSIGN(auto incoming, vault_->edges_into(node_id, std::nullopt));
  QM_TRY_ASSIGN(auto outgoing, vault_->edges_from(node_id));
  if (const auto union_rows = history()) {
    QM_TRY_ASSIGN(auto into, union_rows->edges_into(node_id));
    QM_TRY_ASSIGN(auto from, union_rows->edges_from(node_id));
    for (auto& edge : into) incoming.push_back(std::move(edge));
    for (auto& edge : from) outgoing.push_back(std::move(edge));
  }
  return std::pair{std::move(incoming), std::move(outgoing)};
}

VaultResult<std::vector<std::pair<std::string, std::string>>> VaultCoreAdapter::history_edges_from(
    std::string_view node_id) const {
  std::vector<std::pair<std::string, std::string>> pairs;
  const auto union_rows = history();
  if (!union_rows) return pairs;
  QM_TRY_ASSIGN(const auto edges, union_rows->edges_from(node_id));
  for (const auto& edge : edges) pairs.emplace_back(edge.edge_type, edge.to_node_id);
  return pairs;
}

VaultResult<std::vector<std::pair<std::string, std::string>>> VaultCoreAdapter::history_edges_into(
    std::string_view node_id) const {
  std::vector<std::pair<std::string, std::string>> pairs;
  const auto union_rows = history();
  if (!union_rows) return pairs;
  QM_TRY_ASSIGN(const auto edges, union_rows->edges_into(node_id));
  for (const auto& edge : edges) pairs.emplace_back(edge.edge_type, edge.from_node_id);
  return pairs;
}

VaultResult<qm_vault_core::VaultTraversal> VaultCoreAdapter::traverse_union(
    std::string_view start, std::uint32_t max_depth) const {
  const auto union_rows = history();
  if (!union_rows) return vault_->traverse_edges(start, max_depth);

  qm_vault_core::VaultTraversal result;
  result.root_node_id = std::string(start);
  std::deque<std::pair<std::string, std::uint32_t>> queue;
  queue.emplace_back(std::string(start), 0);
  std::unordered_set<std::string> visited;
  std::vector<std::string> order;
  while (!queue.empty()) {
    auto [id, depth] = std::move(queue.front());
    queue.pop_front();
    if (depth > max_depth || visited.contains(id)) continue;
    visited.insert(id);
    order.push_back(id);
    if (depth == max_depth) continue;
    // Each store call takes its own lock only for that call, so the walk
    // never holds the vault's lock while it expands.
    QM_TRY_ASSIGN(auto from_vault, vault_->edges_from(id));
    QM_TRY_ASSIGN(auto from_history, union_rows->edges_from(id));
    for (auto* edges : {&from_vault, &from_history}) {
      for (auto& edge : *edges) {
        if (!visited.contains(edge.to_node_id)) queue.emplace_back(edge.to_node_id, depth + 1);
        result.edges.push_back(std::move(edge));
      }
    }
  }
  for (const auto& id : order) {
    QM_TRY_ASSIGN(auto node, get_node_union(id));
    if (node) result.nodes.push_back(std::move(*node));
  }
  return result;
}

VaultResult<std::shared_ptr<const StatusOverlay>> VaultCoreAdapter::history_status_overlay() const {
  const auto union_rows = history();
  if (!union_rows) return std::shared_ptr<const StatusOverlay>{};
  return union_rows->status_overlay();
}

VaultResult<std::optional<std::string>> VaultCoreAdapter::history_pending_import_of(
    std::string_view node_id) const {
  const auto union_rows = history();
  if (!union_rows) return std::optional<std::string>{};
  return union_rows->pending_import_of(node_id);
}

}  // namespace qm_vault::adapter
