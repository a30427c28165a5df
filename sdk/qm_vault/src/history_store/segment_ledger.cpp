// The ledger of uploaded segments: uploads waiting for the service's
// confirmation, the marker that owes a confirmation of every segment,
// segments reported missing (suspected, then confirmed) or found held again,
// and the times of download checks. Eviction reads the first and third to
// keep the only copies of rows.
#include <algorithm>

#include "history_store/store_internal.h"

namespace qm_vault {

using namespace history_detail;

namespace {

VaultResult<void> run_id_time(sql::Connection& conn, std::string_view sql,
                              std::string_view object_id, std::optional<std::int64_t> time) {
  QM_TRY_ASSIGN(auto stmt, conn.prepare_cached(sql), to_vault);
  QM_TRY(stmt->bind(1, object_id), to_vault);
  if (time) QM_TRY(stmt->bind(2, *time), to_vault);
  QM_TRY(stmt->run(), to_vault);
  return {};
}

VaultResult<std::set<std::string>> id_set(sql::Connection& conn, std::string_view sql) {
  QM_TRY_ASSIGN(auto stmt, conn.prepare(sql), to_vault);
  std::set<std::string> ids;
  for (;;) {
    QM_TRY_ASSIGN(const auto step, stmt.step(), to_vault);
    if (step == sql::Statement::Step::done) break;
    QM_TRY_ASSIGN(auto id, text_col(stmt, 0));
    ids.insert(std::move(id));
  }
  return ids;
}

}  // namespace

VaultResult<void> ResidencyStore::add_unconfirmed(const std::vector<std::string>& object_ids,
                                                  std::int64_t added_ms) {
  auto guard = lock();
  return in_transaction(guard.connection(), [&](sql::Connection& c) -> VaultResult<void> {
    return run_each(c, "INSERT OR IGNORE INTO unconfirmed (object_id, added_ms) VALUES (?1, ?2)",
                    object_ids,
                    [&](sql::Statement& s, const std::string& id) -> sql::SqlResult<void> {
                      QM_TRY(s.bind(1, id));
                      return s.bind(2, added_ms);
                    });
  });
}

VaultResult<void> ResidencyStore::remove_unconfirmed(const std::vector<std::string>& object_ids) {
  auto guard = lock();
  return in_transaction(guard.connection(), [&](sql::Connection& c) -> VaultResult<void> {
    return run_each(c, "DELETE FROM unconfirmed WHERE object_id = ?1", object_ids, bind_id);
  });
}

VaultResult<std::vector<std::string>> ResidencyStore::unconfirmed() {
  QM_TRY_ASSIGN(const auto pairs, unconfirmed_since());
  std::vector<std::string> ids;
  for (const auto& pair : pairs) ids.push_back(pair.first);
  return ids;
}

VaultResult<std::vector<std::pair<std::string, std::int64_t>>> ResidencyStore::unconfirmed_since() {
  auto guard = lock();
  QM_TRY_ASSIGN(auto stmt,
                guard->prepare("SELECT object_id, added_ms FROM unconfirmed ORDER BY object_id"),
                to_vault);
  std::vector<std::pair<std::string, std::int64_t>> out;
  for (;;) {
    QM_TRY_ASSIGN(const auto step, stmt.step(), to_vault);
    if (step == sql::Statement::Step::done) break;
    QM_TRY_ASSIGN(auto id, text_col(stmt, 0));
    QM_TRY_ASSIGN(const std::int64_t added, int_col(stmt, 1));
    out.emplace_back(std::move(id), added);
  }
  return out;
}

VaultResult<bool> ResidencyStore::confirm_all_owed() {
  auto guard = lock();
  QM_TRY_ASSIGN(auto stmt, guard->prepare_cached("SELECT 1 FROM store_meta WHERE key = ?1"),
                to_vault);
  QM_TRY(stmt->bind(1, kConfirmAllKey), to_vault);
  QM_TRY_ASSIGN(const auto step, stmt->step(), to_vault);
  return step == sql::Statement::Step::row;
}

VaultResult<void> ResidencyStore::clear_confirm_all() {
  auto guard = lock();
  return run_id_time(guard.connection(), "DELETE FROM store_meta WHERE key = ?1", kConfirmAllKey,
                     std::nullopt);
}

VaultResult<void> ResidencyStore::mark_segment_missing(std::string_view object_id,
                                                       std::int64_t now_ms) {
  auto guard = lock();
  return in_transaction(guard.connection(), [&](sql::Connection& c) -> VaultResult<void> {
    QM_TRY(
        run_id_time(c, "DELETE FROM held_segments WHERE object_id = ?1", object_id, std::nullopt));
    return run_id_time(c,
                       "INSERT INTO missing_segments (object_id, since_ms, confirmed)"
                       " VALUES (?1, ?2, 1) ON CONFLICT(object_id) DO UPDATE SET confirmed = 1",
                       object_id, now_ms);
  });
}

VaultResult<bool> ResidencyStore::note_segment_not_found(std::string_view object_id,
                                                         std::int64_t now_ms,
                                                         std::int64_t confirm_before_ms) {
  auto guard = lock();
  bool confirmed = false;
  QM_TRY(in_transaction(guard.connection(), [&](sql::Connection& c) -> VaultResult<void> {
    QM_TRY(
        run_id_time(c, "DELETE FROM held_segments WHERE object_id = ?1", object_id, std::nullopt));
    QM_TRY(run_id_time(c,
                       "INSERT OR IGNORE INTO missing_segments (object_id, since_ms, confirmed)"
                       " VALUES (?1, ?2, 0)",
                       object_id, now_ms));
    QM_TRY(run_id_time(c,
                       "UPDATE missing_segments SET confirmed = 1 WHERE object_id = ?1"
                       " AND since_ms < ?2",
                       object_id, confirm_before_ms));
    QM_TRY_ASSIGN(auto read,
                  c.prepare_cached("SELECT confirmed FROM missing_segments WHERE object_id = ?1"),
                  to_vault);
    QM_TRY(read->bind(1, object_id), to_vault);
    QM_TRY_ASSIGN(const auto step, read->step(), to_vault);
    confirmed = step == sql::Statement::Step::row && read->column_int64(0) == 1;
    return {};
  }));
  return confirmed;
}

VaultResult<void> ResidencyStore::clear_segment_missing(std::string_view object_id) {
  auto guard = lock();
  return run_id_time(guard.connection(), "DELETE FROM missing_segments WHERE object_id = ?1",
                     object_id, std::nullopt);
}

VaultResult<std::set<std::string>> ResidencyStore::missing_segments() {
  auto guard = lock();
  return id_set(guard.connection(), "SELECT object_id FROM missing_segments WHERE confirmed = 1");
}

VaultResult<void> ResidencyStore::note_segment_held(std::string_view object_id,
                                                    std::int64_t now_ms) {
  auto guard = lock();
  return in_transaction(guard.connection(), [&](sql::Connection& c) -> VaultResult<void> {
    QM_TRY(run_id_time(c, "DELETE FROM missing_segments WHERE object_id = ?1", object_id,
                       std::nullopt));
    return run_id_time(c,
                       "INSERT OR REPLACE INTO held_segments (object_id, held_ms) VALUES (?1, ?2)",
                       object_id, now_ms);
  });
}

VaultResult<std::set<std::string>> ResidencyStore::held_segments() {
  auto guard = lock();
  return id_set(guard.connection(), "SELECT object_id FROM held_segments");
}

VaultResult<std::vector<std::string>> ResidencyStore::download_checks_due(
    const std::vector<std::string>& object_ids, std::int64_t cutoff_ms, std::size_t limit) {
  auto guard = lock();
  QM_TRY_ASSIGN(auto read,
                guard->prepare_cached("SELECT checked_ms FROM segment_probe WHERE object_id = ?1"),
                to_vault);
  // Never checked sorts below every time.
  std::vector<std::pair<std::optional<std::int64_t>, std::string>> due;
  for (const auto& id : object_ids) {
    read->reset();
    QM_TRY(read->bind(1, id), to_vault);
    QM_TRY_ASSIGN(const auto step, read->step(), to_vault);
    if (step == sql::Statement::Step::done) {
      due.emplace_back(std::nullopt, id);
    } else if (const std::int64_t checked = read->column_int64(0); checked < cutoff_ms) {
      due.emplace_back(checked, id);
    }
  }
  std::stable_sort(due.begin(), due.end());
  std::vector<std::string> out;
  for (std::size_t i = 0; i < due.size() && i < limit; ++i) out.push_back(due[i].second);
  return out;
}

VaultResult<void> ResidencyStore::note_download_checked(std::string_view object_id,
                                                        std::int64_t now_ms) {
  auto guard = lock();
  return run_id_time(guard.connection(),
                     "INSERT OR REPLACE INTO segment_probe (object_id, checked_ms) VALUES (?1, ?2)",
                     object_id, now_ms);
}

}  // namespace qm_vault
