// The history union: the vault and the history store beside it read as one.
//
// Rows that moved into the history store are no longer vault rows; their
// status lives in the vault (see history_status.h). The union reads history
// rows with that status laid over them and tells whether an id belongs to a
// history import.
//
// How to use it. Readers that need history depend only on the small
// interface HistoryRows, never on SQL or on the stores:
//
//   // a node lookup: the vault first, the union only when the vault has none
//   auto node = vault.get_node(id);                       // VaultCore
//   if (node && !*node && history) node = history->get(id);
//   // a node query: the vault, then the union, merged
//   auto from_vault = vault.query_nodes(query);
//   auto from_history = history->rows(query);
//   auto all = history_union::union_rows(*from_vault, *from_history, query);
//
// The runtime builds one SqliteHistoryUnion per opened vault that has a
// history store (the store, one StatusOverlayCache on the vault file and the
// vault's own VaultCore) and hands it out as a std::shared_ptr<HistoryRows>.
// Tests of code above the union give it a fake HistoryRows instead.
//
// Thread-safety: SqliteHistoryUnion is shared between threads; its
// listed-ids cache has a mutex of its own that is never held while SQL runs.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "qm_vault/history_status.h"
#include "qm_vault/history_store.h"

namespace qm_vault {

// What readers above the vault need of history rows.
class HistoryRows {
 public:
  virtual ~HistoryRows() = default;

  // The history row with this id, its status overlaid (whatever that
  // status is); nullopt when the history store has no such row. Never reads
  // the vault's own nodes: ask the vault first.
  [[nodiscard]] virtual VaultResult<std::optional<qm_vault_core::DecryptedNode>> get(
      std::string_view node_id) = 0;
  // The history rows matching `query` (its filters, include_inactive and
  // limit), statuses overlaid, newest first. With include_inactive false
  // only rows whose overlaid status is "active" come back, and the limit
  // counts only those.
  [[nodiscard]] virtual VaultResult<std::vector<qm_vault_core::DecryptedNode>> rows(
      const qm_vault_core::NodeQuery& query) = 0;
  // Whether any HistoryIndex node of the vault (any status) lists the id.
  [[nodiscard]] virtual VaultResult<bool> lists(std::string_view node_id) = 0;

  // The reads below serve the vault adapter's joined reads. A view that has
  // no edges, dedup keys or overlay of its own keeps the defaults (nothing).

  // The history store's edges leaving / entering the id, oldest first.
  [[nodiscard]] virtual VaultResult<std::vector<qm_vault_core::EdgeRecord>> edges_from(
      std::string_view node_id);
  [[nodiscard]] virtual VaultResult<std::vector<qm_vault_core::EdgeRecord>> edges_into(
      std::string_view node_id);
  // The history row stored under the plaintext dedup key, status overlaid. A
  // row still pending for an import comes back only when `import_id` names
  // that import.
  [[nodiscard]] virtual VaultResult<std::optional<qm_vault_core::DecryptedNode>> get_by_dedup_key(
      std::string_view dedup_key, std::optional<std::string_view> import_id);
  // The import a row is pending for, if any.
  [[nodiscard]] virtual VaultResult<std::optional<std::string>> pending_import_of(
      std::string_view node_id);
  // The current status overlay; null when the view has none.
  [[nodiscard]] virtual VaultResult<std::shared_ptr<const StatusOverlay>> status_overlay();
  // As get, for a reader that takes the overlay once for a whole operation:
  // a found row gets the status of `overlay`; while `overlay` is null the
  // current overlay is read (only when the row exists) and left in it for
  // the next call. A view without an overlay of its own answers as get and
  // leaves `overlay` null.
  [[nodiscard]] virtual VaultResult<std::optional<qm_vault_core::DecryptedNode>> get_with_overlay(
      std::string_view node_id, std::shared_ptr<const StatusOverlay>& overlay);
  // A read view of the history rows for one reader's run of reads (see
  // qm_vault_core/read_view.h); empty for a view without a store of its own.
  // REQUIRES: the union outlives it.
  [[nodiscard]] virtual qm_vault_core::ReadView read_view();
  // As get_with_overlay, read through `view` (one of this union's, or empty).
  [[nodiscard]] virtual VaultResult<std::optional<qm_vault_core::DecryptedNode>> get_in_view(
      std::string_view node_id, std::shared_ptr<const StatusOverlay>& overlay,
      qm_vault_core::ReadView& view);
};

namespace history_union {

// The filter laid over rows read from the history store: each row's status
// becomes the overlay's; with `include_inactive` false only rows whose
// overlaid status is exactly "active" stay. Order is kept.
[[nodiscard]] std::vector<qm_vault_core::DecryptedNode> overlay_rows(
    std::vector<qm_vault_core::DecryptedNode> rows, const StatusOverlay& overlay,
    bool include_inactive);

// Merges vault rows and history rows of one query. No history rows: the
// vault rows unchanged (not sorted, not cut). Otherwise the history rows
// whose id is not a vault row's are appended, all are stably sorted by
// created_at newest first (vault rows before history rows on equal times),
// and the list is cut to the query's limit.
[[nodiscard]] std::vector<qm_vault_core::DecryptedNode> union_rows(
    std::vector<qm_vault_core::DecryptedNode> vault_rows,
    std::vector<qm_vault_core::DecryptedNode> history_rows, const qm_vault_core::NodeQuery& query);

}  // namespace history_union

// The union over the history store, the overlay cache and the vault.
class SqliteHistoryUnion final : public HistoryRows {
 public:
  // `vault_path` is the vault file (absent for a vault without a file: the
  // listed ids are then never cached). REQUIRES: non-null handles.
  SqliteHistoryUnion(std::optional<std::string> vault_path, std::shared_ptr<ResidencyStore> history,
                     std::shared_ptr<StatusOverlayCache> overlay,
                     std::shared_ptr<qm_vault_core::VaultCore> vault);

  [[nodiscard]] VaultResult<std::optional<qm_vault_core::DecryptedNode>> get(
      std::string_view node_id) override;
  [[nodiscard]] VaultResult<std::vector<qm_vault_core::DecryptedNode>> rows(
      const qm_vault_core::NodeQuery& query) override;
  [[nodiscard]] VaultResult<bool> lists(std::string_view node_id) override;
  [[nodiscard]] VaultResult<std::vector<qm_vault_core::EdgeRecord>> edges_from(
      std::string_view node_id) override;
  [[nodiscard]] VaultResult<std::vector<qm_vault_core::EdgeRecord>> edges_into(
      std::string_view node_id) override;
  [[nodiscard]] VaultResult<std::optional<qm_vault_core::DecryptedNode>> get_by_dedup_key(
      std::string_view dedup_key, std::optional<std::string_view> import_id) override;
  [[nodiscard]] VaultResult<std::optional<std::string>> pending_import_of(
      std::string_view node_id) override;
  [[nodiscard]] VaultResult<std::shared_ptr<const StatusOverlay>> status_overlay() override;
  [[nodiscard]] VaultResult<std::optional<qm_vault_core::DecryptedNode>> get_with_overlay(
      std::string_view node_id, std::shared_ptr<const StatusOverlay>& overlay) override;
  [[nodiscard]] qm_vault_core::ReadView read_view() override;
  [[nodiscard]] VaultResult<std::optional<qm_vault_core::DecryptedNode>> get_in_view(
      std::string_view node_id, std::shared_ptr<const StatusOverlay>& overlay,
      qm_vault_core::ReadView& view) override;

 private:
  using IdSet = std::unordered_set<std::string>;

  // The key of the vault's HistoryIndex rows ("count:max rowid:active"), or
  // nullopt when it cannot be read (never reported).
  [[nodiscard]] std::optional<std::string> listed_key() const;

  std::optional<std::string> vault_path_;
  std::shared_ptr<ResidencyStore> history_;
  std::shared_ptr<StatusOverlayCache> overlay_;
  std::shared_ptr<qm_vault_core::VaultCore> vault_;

  std::mutex listed_mutex_;
  std::optional<std::string> listed_key_;
  std::shared_ptr<const IdSet> listed_;
};

}  // namespace qm_vault
