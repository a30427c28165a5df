// Residency and eviction: which history rows are resident here and why, when
// each was last used, the pins of the residency rules, and the eviction pass
// that keeps the store within its byte budget.
//
// Eviction removes a row only when another copy is known to exist: its
// segment upload is recorded (record_row_segments), confirmed (not in
// `unconfirmed`) and not reported missing. Rows without such a segment (an
// import settled before its upload was confirmed, a row never used since)
// are never candidates, whatever their age; pinned rows and rows of an
// unsettled import never are either.
#include "history_store/store_internal.h"

namespace qm_vault {

using namespace history_detail;

namespace {

VaultResult<ResidencyRow> read_residency(const sql::Statement& stmt) {
  ResidencyRow row;
  QM_TRY_ASSIGN(row.node_id, text_col(stmt, 0));
  QM_TRY_ASSIGN(row.reason, text_col(stmt, 1));
  QM_TRY_ASSIGN(row.last_used_ms, int_col(stmt, 2));
  QM_TRY_ASSIGN(const std::int64_t pinned, int_col(stmt, 3));
  row.pinned_by_rule = pinned != 0;
  return row;
}

struct Candidate {
  std::string node_id;
  std::int64_t last_used_ms = 0;
  std::uint64_t size = 0;
};

}  // namespace

VaultResult<void> ResidencyStore::touch(const std::vector<std::string>& node_ids,
                                        std::int64_t now_ms) {
  auto guard = lock();
  return run_each(guard.connection(), "UPDATE residency SET last_used_ms = ?2 WHERE node_id = ?1",
                  node_ids, [&](sql::Statement& s, const std::string& id) -> sql::SqlResult<void> {
                    QM_TRY(s.bind(1, id));
                    return s.bind(2, now_ms);
                  });
}

VaultResult<std::set<std::string>> ResidencyStore::recently_used(std::int64_t since_ms) {
  auto guard = lock();
  QM_TRY_ASSIGN(auto stmt,
                guard->prepare_cached("SELECT node_id FROM residency WHERE last_used_ms >= ?1"
                                      " AND last_used_ms > 0"),
                to_vault);
  QM_TRY(stmt->bind(1, since_ms), to_vault);
  std::set<std::string> ids;
  for (;;) {
    QM_TRY_ASSIGN(const auto step, stmt->step(), to_vault);
    if (step == sql::Statement::Step::done) break;
    QM_TRY_ASSIGN(auto id, text_col(*stmt, 0));
    ids.insert(std::move(id));
  }
  return ids;
}

VaultResult<std::optional<ResidencyRow>> ResidencyStore::residency(std::string_view node_id) {
  auto guard = lock();
  QM_TRY_ASSIGN(auto stmt,
                guard->prepare_cached("SELECT node_id, reason, last_used_ms, pinned_by_rule"
                                      " FROM residency WHERE node_id = ?1"),
                to_vault);
  QM_TRY(stmt->bind(1, node_id), to_vault);
  QM_TRY_ASSIGN(const auto step, stmt->step(), to_vault);
  if (step == sql::Statement::Step::done) return std::nullopt;
  return read_residency(*stmt);
}

VaultResult<std::vector<ResidencyRow>> ResidencyStore::residency_rows() {
  auto guard = lock();
  QM_TRY_ASSIGN(auto stmt,
                guard->prepare("SELECT node_id, reason, last_used_ms, pinned_by_rule"
                               " FROM residency ORDER BY node_id"),
                to_vault);
  std::vector<ResidencyRow> rows;
  for (;;) {
    QM_TRY_ASSIGN(const auto step, stmt.step(), to_vault);
    if (step == sql::Statement::Step::done) break;
    QM_TRY_ASSIGN(auto row, read_residency(stmt));
    rows.push_back(std::move(row));
  }
  return rows;
}

VaultResult<bool> ResidencyStore::has_residency(std::string_view node_id) {
  auto guard = lock();
  QM_TRY_ASSIGN(auto stmt, guard->prepare_cached("SELECT 1 FROM residency WHERE node_id = ?1"),
                to_vault);
  QM_TRY(stmt->bind(1, node_id), to_vault);
  QM_TRY_ASSIGN(const auto step, stmt->step(), to_vault);
  return step == sql::Statement::Step::row;
}

VaultResult<void> ResidencyStore::set_rule_pins(const std::set<std::string>& keep) {
  auto guard = lock();
  return in_transaction(guard.connection(), [&](sql::Connection& c) -> VaultResult<void> {
    std::vector<std::pair<std::string, bool>> changes;
    {
      QM_TRY_ASSIGN(auto read,
                    c.prepare("SELECT node_id, pinned_by_rule FROM residency WHERE reason != ?1"),
                    to_vault);
      QM_TRY(read.bind(1, kPendingReason), to_vault);
      for (;;) {
        QM_TRY_ASSIGN(const auto step, read.step(), to_vault);
        if (step == sql::Statement::Step::done) break;
        QM_TRY_ASSIGN(std::string id, text_col(read, 0));
        QM_TRY_ASSIGN(const std::int64_t pin, int_col(read, 1));
        const bool pinned = pin != 0;
        const bool wanted = keep.contains(id);
        if (wanted != pinned) changes.emplace_back(std::move(id), wanted);
      }
    }
    return run_each(c,
                    "UPDATE residency SET pinned_by_rule = ?2,"
                    " reason = CASE WHEN ?2 = 1 THEN 'rule' ELSE reason END WHERE node_id = ?1",
                    changes, [](sql::Statement& s, const auto& change) -> sql::SqlResult<void> {
                      QM_TRY(s.bind(1, change.first));
                      return s.bind(2, change.second ? 1 : 0);
                    });
  });
}

VaultResult<void> ResidencyStore::record_row_segments(std::string_view object_id,
                                                      const std::vector<std::string>& node_ids) {
  if (node_ids.empty()) return {};
  auto guard = lock();
  return in_transaction(guard.connection(), [&](sql::Connection& c) -> VaultResult<void> {
    return run_each(c, "INSERT OR REPLACE INTO row_segments (node_id, object_id) VALUES (?1, ?2)",
                    node_ids,
                    [&](sql::Statement& s, const std::string& id) -> sql::SqlResult<void> {
                      QM_TRY(s.bind(1, id));
                      return s.bind(2, object_id);
                    });
  });
}

VaultResult<EvictionReport> ResidencyStore::evict(std::int64_t now_ms, std::uint64_t budget) {
  auto guard = lock();
  if (eviction_holds_->load() > 0) return EvictionReport{};
  EvictionReport report;
  QM_TRY(in_transaction(guard.connection(), [&](sql::Connection& c) -> VaultResult<void> {
    std::vector<Candidate> candidates;
    {
      QM_TRY_ASSIGN(
          auto read,
          c.prepare("SELECT r.node_id, r.last_used_ms, COALESCE(length(n.payload_encrypted), 0)"
                    " FROM residency r LEFT JOIN nodes n ON n.node_id = r.node_id"
                    " WHERE r.pinned_by_rule = 0 AND r.reason != ?1"
                    " AND (n.node_id IS NULL OR EXISTS (SELECT 1 FROM row_segments s"
                    " WHERE s.node_id = r.node_id"
                    " AND s.object_id NOT IN (SELECT object_id FROM unconfirmed)"
                    " AND s.object_id NOT IN (SELECT object_id FROM missing_segments)))"
                    " ORDER BY r.last_used_ms ASC, r.node_id ASC"),
          to_vault);
      QM_TRY(read.bind(1, kPendingReason), to_vault);
      for (;;) {
        QM_TRY_ASSIGN(const auto step, read.step(), to_vault);
        if (step == sql::Statement::Step::done) break;
        Candidate candidate;
        QM_TRY_ASSIGN(candidate.node_id, text_col(read, 0));
        QM_TRY_ASSIGN(candidate.last_used_ms, int_col(read, 1));
        QM_TRY_ASSIGN(const std::int64_t size, int_col(read, 2));
        candidate.size = static_cast<std::uint64_t>(size);
        candidates.push_back(std::move(candidate));
      }
    }
    // Saturating: a clock near the bottom of the range makes nothing stale.
    std::int64_t stale_before = 0;
    if (__builtin_sub_overflow(now_ms, kStaleAgeMs, &stale_before)) {
      stale_before = std::numeric_limits<std::int64_t>::min();
    }
    std::vector<std::string> victims;
    std::vector<const Candidate*> keepers;
    std::uint64_t total = 0;
    for (const auto& candidate : candidates) {
      if (candidate.last_used_ms < stale_before) {
        victims.push_back(candidate.node_id);
        ++report.stale;
      } else {
        keepers.push_back(&candidate);
        total += candidate.size;
      }
    }
    for (const Candidate* keeper : keepers) {
      if (total <= budget) break;
      victims.push_back(keeper->node_id);
      total -= keeper->size;
      ++report.budget;
    }
    return purge_rows(c, victims, PurgeEdges::all);
  }));
  return report;
}

EvictionHold ResidencyStore::hold_eviction(const std::shared_ptr<ResidencyStore>& store) {
  auto guard = store->lock();
  store->eviction_holds_->fetch_add(1);
  return EvictionHold(store);
}

EvictionHold::~EvictionHold() {
  if (!store_) return;
  auto guard = store_->lock();
  store_->eviction_holds_->fetch_sub(1);
}

std::shared_ptr<ResidencyStore> ResidencyStore::share_eviction_holds(
    std::shared_ptr<ResidencyStore> store, SharedHoldCounter counter) {
  auto guard = store->lock();
  store->eviction_holds_ = std::move(counter);
  return store;
}

}  // namespace qm_vault
