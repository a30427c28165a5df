// The status of history rows, derived from the vault alone.
//
// A history row never changes where it lives; later changes are recorded in
// the vault: retraction and reinstatement records (ProvenanceRecord nodes of
// class "Audit") that revoke an id absent from the vault, and HistoryIndex
// nodes whose own status leaves "active" when their import is retired. A
// StatusOverlay folds those records into one answer per row; the
// StatusOverlayCache keeps one overlay and rebuilds it only after the vault
// file was committed to, which it sees through "PRAGMA data_version" on one
// long-lived read-only connection of its own.
//
// Thread-safety: a StatusOverlay is immutable and may be read from any
// thread. A StatusOverlayCache is shared between threads; it takes its read
// connection's mutex before its cached overlay's, always in that order.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "qm_vault/history_store.h"

namespace qm_vault {

class StatusOverlay {
 public:
  StatusOverlay() = default;
  StatusOverlay(std::unordered_map<std::string, std::string> statuses,
                std::unordered_set<std::string> retired_rows)
      : statuses_(std::move(statuses)), retired_rows_(std::move(retired_rows)) {}

  // Builds the overlay from the vault. `connection` is an open connection to
  // the vault database (every SQL read goes through it; the caller keeps it
  // inside one read transaction); `vault` is the same vault's store, used
  // only to open payloads. Fails with the first store or SQL failure; a
  // record or index confined problem (not found, unreadable payload, no
  // target) is skipped.
  [[nodiscard]] static VaultResult<StatusOverlay> load(qm_base::sqlite::Connection& connection,
                                                       qm_vault_core::VaultCore& vault);

  // The row's status; "active" when the overlay holds none. Borrowed from
  // the overlay (or a constant).
  [[nodiscard]] std::string_view status_of(std::string_view node_id) const;
  [[nodiscard]] bool is_active(std::string_view node_id) const {
    return status_of(node_id) == "active";
  }
  // Every row whose status is not "active", with that status.
  [[nodiscard]] const std::unordered_map<std::string, std::string>& inactive() const noexcept {
    return statuses_;
  }
  // Listed only by retired HistoryIndex nodes.
  [[nodiscard]] bool is_retired_with_import(std::string_view node_id) const;

 private:
  std::unordered_map<std::string, std::string> statuses_;  // never holds "active"
  std::unordered_set<std::string> retired_rows_;
};

class StatusOverlayCache {
 public:
  // Opens the read connection on the vault file at `vault_path` (read-only,
  // never created, no SQLite mutex, 16 cached statements, 5 s busy timeout).
  // Fails with the SQLite case of VaultError.
  [[nodiscard]] static VaultResult<std::unique_ptr<StatusOverlayCache>> open(
      const std::string& vault_path);

  StatusOverlayCache(const StatusOverlayCache&) = delete;
  StatusOverlayCache& operator=(const StatusOverlayCache&) = delete;
  ~StatusOverlayCache();

  // The overlay of the vault as last committed: the cached one when the
  // read connection's data version has not moved since it was built, else a
  // fresh one (which then replaces it). A failure leaves the cache as it was.
  [[nodiscard]] VaultResult<std::shared_ptr<const StatusOverlay>> get(
      qm_vault_core::VaultCore& vault);
  // Forgets the cached overlay; the next get rebuilds.
  void invalidate();

 private:
  explicit StatusOverlayCache(std::unique_ptr<qm_base::sqlite::Connection> connection);

  std::mutex connection_mutex_;  // taken first
  std::unique_ptr<qm_base::sqlite::Connection> connection_;
  std::mutex cached_mutex_;  // taken second
  std::int64_t cached_version_ = 0;
  std::shared_ptr<const StatusOverlay> cached_;
};

}  // namespace qm_vault
