// The history union; see history_union.h.
//
// A caller's limit counts rows it will see: when only active rows are asked
// for, the history query runs without the limit, the overlay drops inactive
// rows, and only then is the list cut, so a page is never short while more
// active rows exist.
#include "qm_vault/history_union.h"

#include <algorithm>
#include <utility>

#include "qm_base/sqlite.h"
#include "qm_vault/history_index.h"

namespace qm_vault {

namespace history_union {

std::vector<qm_vault_core::DecryptedNode> overlay_rows(
    std::vector<qm_vault_core::DecryptedNode> rows, const StatusOverlay& overlay,
    bool include_inactive) {
  std::vector<qm_vault_core::DecryptedNode> kept;
  kept.reserve(rows.size());
  for (auto& row : rows) {
    row.status = std::string(overlay.status_of(row.node_id));
    if (include_inactive || row.status == "active") kept.push_back(std::move(row));
  }
  return kept;
}

std::vector<qm_vault_core::DecryptedNode> union_rows(
    std::vector<qm_vault_core::DecryptedNode> vault_rows,
    std::vector<qm_vault_core::DecryptedNode> history_rows, const qm_vault_core::NodeQuery& query) {
  if (history_rows.empty()) return vault_rows;
  std::unordered_set<std::string> vault_ids;
  vault_ids.reserve(vault_rows.size());
  for (const auto& row : vault_rows) vault_ids.insert(row.node_id);
  for (auto& row : history_rows) {
    if (!vault_ids.contains(row.node_id)) vault_rows.push_back(std::move(row));
  }
  if (vault_rows.size() > 1) {
    std::stable_sort(vault_rows.begin(), vault_rows.end(),
                     [](const auto& a, const auto& b) { return a.created_at > b.created_at; });
  }
  if (query.limit && vault_rows.size() > *query.limit) {
    vault_rows.resize(static_cast<std::size_t>(*query.limit));
  }
  return vault_rows;
}

}  // namespace history_union

VaultResult<std::vector<qm_vault_core::EdgeRecord>> HistoryRows::edges_from(std::string_view) {
  return std::vector<qm_vault_core::EdgeRecord>{};
}

VaultResult<std::vector<qm_vault_core::EdgeRecord>> HistoryRows::edges_into(std::string_view) {
  return std::vector<qm_vault_core::EdgeRecord>{};
}

VaultResult<std::optional<qm_vault_core::DecryptedNode>> HistoryRows::get_by_dedup_key(
    std::string_view, std::optional<std::string_view>) {
  return std::optional<qm_vault_core::DecryptedNode>{};
}

VaultResult<std::optional<std::string>> HistoryRows::pending_import_of(std::string_view) {
  return std::optional<std::string>{};
}

VaultResult<std::shared_ptr<const StatusOverlay>> HistoryRows::status_overlay() {
  return std::shared_ptr<const StatusOverlay>{};
}

VaultResult<std::optional<qm_vault_core::DecryptedNode>> HistoryRows::get_with_overlay(
    std::string_view node_id, std::shared_ptr<const StatusOverlay>&) {
  return get(node_id);
}

qm_vault_core::ReadView HistoryRows::read_view() { return {}; }

VaultResult<std::optional<qm_vault_core::DecryptedNode>> HistoryRows::get_in_view(
    std::string_view node_id, std::shared_ptr<const StatusOverlay>& overlay,
    qm_vault_core::ReadView&) {
  return get_with_overlay(node_id, overlay);
}

SqliteHistoryUnion::SqliteHistoryUnion(std::optional<std::string> vault_path,
                                       std::shared_ptr<ResidencyStore> history,
                                       std::shared_ptr<StatusOverlayCache> overlay,
                                       std::shared_ptr<qm_vault_core::VaultCore> vault)
    : vault_path_(std::move(vault_path)),
      history_(std::move(history)),
      overlay_(std::move(overlay)),
      vault_(std::move(vault)) {
  if (!history_ || !overlay_ || !vault_) {
    throw qm_base::ProgrammingError("SqliteHistoryUnion needs a history store, overlay and vault");
  }
}

VaultResult<std::optional<qm_vault_core::DecryptedNode>> SqliteHistoryUnion::get(
    std::string_view node_id) {
  std::shared_ptr<const StatusOverlay> overlay;
  return get_with_overlay(node_id, overlay);
}

VaultResult<std::optional<qm_vault_core::DecryptedNode>> SqliteHistoryUnion::get_with_overlay(
    std::string_view node_id, std::shared_ptr<const StatusOverlay>& overlay) {
  qm_vault_core::ReadView plain;  // empty: a plain read
  return get_in_view(node_id, overlay, plain);
}

qm_vault_core::ReadView SqliteHistoryUnion::read_view() { return history_->read_view(); }

VaultResult<std::optional<qm_vault_core::DecryptedNode>> SqliteHistoryUnion::get_in_view(
    std::string_view node_id, std::shared_ptr<const StatusOverlay>& overlay,
    qm_vault_core::ReadView& view) {
  QM_TRY_ASSIGN(auto row, history_->get_node(node_id, view));
  if (!row) return row;
  if (!overlay) {
    QM_TRY_ASSIGN(overlay, overlay_->get(*vault_));
  }
  row->status = std::string(overlay->status_of(row->node_id));
  return row;
}

VaultResult<std::vector<qm_vault_core::DecryptedNode>> SqliteHistoryUnion::rows(
    const qm_vault_core::NodeQuery& query) {
  QM_TRY_ASSIGN(const auto count, history_->row_count());
  if (count == 0) return std::vector<qm_vault_core::DecryptedNode>{};
  qm_vault_core::NodeQuery all = query;
  all.include_inactive = true;
  // Rows the overlay drops must not use up the caller's limit.
  if (!query.include_inactive) all.limit.reset();
  QM_TRY_ASSIGN(auto found, history_->query_nodes(all));
  if (found.empty()) return found;
  QM_TRY_ASSIGN(const auto overlay, overlay_->get(*vault_));
  auto kept = history_union::overlay_rows(std::move(found), *overlay, query.include_inactive);
  if (query.limit && kept.size() > *query.limit) {
    kept.resize(static_cast<std::size_t>(*query.limit));
  }
  return kept;
}

std::optional<std::string> SqliteHistoryUnion::listed_key() const {
  namespace sql = qm_base::sqlite;
  if (!vault_path_) return std::nullopt;
  sql::OpenOptions options;
  options.read_only = true;
  options.create = false;
  options.threading = sql::ThreadingMode::no_mutex;
  auto conn = sql::Connection::open(*vault_path_, options);
  if (!conn) return std::nullopt;
  auto stmt = conn->prepare(
      "SELECT COUNT(*), COALESCE(MAX(rowid), 0), COALESCE(SUM(status = 'active'), 0)\n"
      "             FROM nodes WHERE node_type = 'HistoryIndex'");
  if (!stmt) return std::nullopt;
  auto step = stmt->step();
  if (!step || *step != sql::Statement::Step::row) return std::nullopt;
  return std::to_string(stmt->column_int64(0)) + ":" + std::to_string(stmt->column_int64(1)) + ":" +
         std::to_string(stmt->column_int64(2));
}

VaultResult<bool> SqliteHistoryUnion::lists(std::string_view node_id) {
  const auto key = listed_key();
  std::shared_ptr<const IdSet> set;
  {
    const std::lock_guard lock(listed_mutex_);
    if (key && listed_key_ == key && listed_) set = listed_;
  }
  if (!set) {
    qm_vault_core::NodeQuery query;
    query.node_type = "HistoryIndex";
    query.include_inactive = true;
    QM_TRY_ASSIGN(const auto heads, vault_->query_node_heads(query));
    auto built = std::make_shared<IdSet>();
    for (const auto& head : heads) {
      QM_TRY_ASSIGN(const auto node, vault_->get_node(head.node_id));
      if (!node) continue;
      const auto payload = history_index::read_record(*node);
      if (!payload) continue;
      for (const auto& line : payload->lines) built->insert(line.node_id);
    }
    set = built;
    if (key) {
      const std::lock_guard lock(listed_mutex_);
      listed_key_ = key;
      listed_ = set;
    }
  }
  return set->contains(std::string(node_id));
}

VaultResult<std::vector<qm_vault_core::EdgeRecord>> SqliteHistoryUnion::edges_from(
    std::string_view node_id) {
  return history_->edges_from(node_id);
}

VaultResult<std::vector<qm_vault_core::EdgeRecord>> SqliteHistoryUnion::edges_into(
    std::string_view node_id) {
  return history_->edges_to(node_id);
}

VaultResult<std::optional<qm_vault_core::DecryptedNode>> SqliteHistoryUnion::get_by_dedup_key(
    std::string_view dedup_key, std::optional<std::string_view> import_id) {
  // The history store digests the key under its own dedup secret.
  QM_TRY_ASSIGN(auto row, history_->vault().get_node_by_dedup_key(dedup_key));
  if (!row) return row;
  QM_TRY_ASSIGN(const auto pending, history_->pending_import_of(row->node_id));
  if (pending) {
    // Rows of an unfinished import are seen only by that import.
    if (!import_id || *import_id != *pending) return std::optional<qm_vault_core::DecryptedNode>{};
    return row;
  }
  return get(row->node_id);
}

VaultResult<std::optional<std::string>> SqliteHistoryUnion::pending_import_of(
    std::string_view node_id) {
  return history_->pending_import_of(node_id);
}

VaultResult<std::shared_ptr<const StatusOverlay>> SqliteHistoryUnion::status_overlay() {
  return overlay_->get(*vault_);
}

}  // namespace qm_vault
