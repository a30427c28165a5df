// Status changes: a plain supersede, and audited retractions and
// reinstatements recorded as "ProvenanceRecord" nodes tied to what they act on
// by "revokes" edges. The status column is a projection of those records and
// can be rebuilt from them; targets kept outside this vault get their status
// by replaying the records.
#include <unordered_set>

#include "crypto_internal.h"
#include "vault_internal.h"

namespace qm_vault_core {

namespace {

constexpr std::string_view kProvenanceType = "ProvenanceRecord";
constexpr std::string_view kRevokes = "revokes";
constexpr std::string_view kExpectedStatuses =
    " (expected one of superseded|corrected|disputed|merged|redacted)";

// The status written as a quoted, escaped string literal for messages.
std::string quoted(std::string_view text) {
  std::string out;
  qm_base::write_json_string(out, text);
  return out;
}

std::optional<std::string_view> string_member(const Json& payload, std::string_view key) {
  if (!payload.is_object()) return std::nullopt;
  const auto it = payload.find(key);
  if (it == payload.end() || !it->is_string()) return std::nullopt;
  return std::string_view(it->get_ref<const std::string&>());
}

bool has_record_kind(const Json& payload, std::string_view kind) {
  return string_member(payload, "record_kind") == kind;
}

InsertNodeRequest provenance_request(const Json& payload, std::optional<std::string> device_id,
                                     const WrappedVMK& wrapped_vmk, std::string dedup_key) {
  InsertNodeRequest request;
  request.node_type = std::string(kProvenanceType);
  request.node_class = "Audit";
  request.ring = "R4";
  request.schema_version = "0.1";
  request.payload = payload;
  request.source_kind = "supersede-audit";
  request.device_id = std::move(device_id);
  request.dedup_key = std::move(dedup_key);
  request.wrapped_vmk = wrapped_vmk;
  return request;
}

std::string retraction_dedup_text(const VaultCore::Impl& impl, std::string_view target,
                                  std::string_view status) {
  return "retraction:" + std::string(target) + ":" + std::string(status) + ":" +
         std::to_string(detail::now_ms(impl)) + ":" + detail::new_uuid();
}

std::string reinstatement_dedup_text(const VaultCore::Impl& impl, std::string_view target) {
  return "reinstatement:" + std::string(target) + ":" + std::to_string(detail::now_ms(impl)) + ":" +
         detail::new_uuid();
}

// Writes a provenance record of `payload` under `dedup_key` and its
// "revokes" edge to `revoked_id` inside the caller's transaction. Returns the
// record's id.
VaultResult<std::string> write_record(VaultCore::Impl& impl, sql::Connection& conn,
                                      const Json& payload, std::optional<std::string> device_id,
                                      const WrappedVMK& wrapped_vmk, std::string dedup_key,
                                      std::string_view revoked_id) {
  QM_TRY_ASSIGN(auto record_id,
                detail::insert_node_in_tx(impl, conn,
                                          provenance_request(payload, std::move(device_id),
                                                             wrapped_vmk, std::move(dedup_key))));
  QM_TRY(detail::insert_revokes_edge(impl, conn, record_id, revoked_id));
  return record_id;
}

VaultResult<void> set_status(VaultCore::Impl& impl, sql::Connection& conn, std::string_view node_id,
                             std::string_view status, std::uint64_t* changed = nullptr) {
  QM_TRY_ASSIGN(
      auto r, detail::execute(conn, "UPDATE nodes SET status = ?, updated_at = ? WHERE node_id = ?",
                              status, detail::now_ms(impl), node_id));
  if (changed) *changed += detail::to_count(r);
  return {};
}

// The target of a record's first "revokes" edge, by rowid. A failing
// statement is an error: silently treating it as "none" would drop the record
// from a rebuild.
VaultResult<std::optional<std::string>> first_revoked_target(sql::Connection& conn,
                                                             std::string_view record_id,
                                                             bool ordered) {
  return detail::query_optional<std::string>(
      conn,
      ordered ? "SELECT to_node_id FROM edges WHERE from_node_id = ? AND edge_type = ?\n"
                "                  ORDER BY rowid LIMIT 1"
              : "SELECT to_node_id FROM edges WHERE from_node_id = ? AND edge_type = ? LIMIT 1",
      record_id, kRevokes);
}

VaultResult<std::optional<DecryptedNode>> load_open_node(const VaultCore::Impl& impl,
                                                         sql::Connection& conn, ByteView vmk,
                                                         std::string_view node_id) {
  QM_TRY_ASSIGN(
      auto stmt,
      detail::prepare_bound(
          conn, "SELECT " + detail::node_columns() + " FROM nodes WHERE node_id = ?", node_id));
  QM_TRY_ASSIGN(auto step, detail::lift(stmt->step()));
  if (step == sql::Statement::Step::done) return std::optional<DecryptedNode>{};
  QM_TRY_ASSIGN(auto node, detail::open_node_row(impl, vmk, detail::read_node_row(*stmt)));
  return std::optional<DecryptedNode>(std::move(node));
}

// Reads every row of a statement of node columns.
template <class... Args>
VaultResult<std::vector<detail::NodeRow>> read_node_rows(sql::Connection& conn,
                                                         std::string_view text,
                                                         const Args&... args) {
  return detail::lift(sql::query_all(conn, text, detail::read_node_row, args...));
}

struct StatusReplay {
  std::optional<DecryptedNode> latest_event;
  std::string status{kActiveStatus};
  std::optional<std::string> retraction_in_force;
};

// Replays the records that revoke `target` directly, or revoke a record that
// revokes it, in insertion order.
VaultResult<StatusReplay> replay_status_events(const VaultCore::Impl& impl, sql::Connection& conn,
                                               std::string_view target) {
  QM_TRY_ASSIGN(
      auto rows,
      read_node_rows(
          conn,
          "SELECT " + detail::node_columns("n.") +
              " FROM nodes n WHERE n.node_type = ?1 AND n.node_class = 'Audit' AND ("
              "EXISTS (SELECT 1 FROM edges e WHERE e.from_node_id = n.node_id"
              " AND e.edge_type = ?2 AND e.to_node_id = ?3)"
              " OR EXISTS (SELECT 1 FROM edges e JOIN edges t ON e.to_node_id = t.from_node_id"
              " WHERE e.from_node_id = n.node_id AND e.edge_type = ?2"
              " AND t.edge_type = ?2 AND t.to_node_id = ?3))"
              " ORDER BY n.rowid ASC",
          kProvenanceType, kRevokes, target));

  const qm_base::SecretBytes vmk = detail::current_vmk(impl);
  StatusReplay replay;
  std::unordered_set<std::string> retractions;
  for (auto& row : rows) {
    QM_TRY_ASSIGN(auto record, detail::open_node_row(impl, vmk.span(), std::move(row)));
    QM_TRY_ASSIGN(auto revoked, first_revoked_target(conn, record.node_id, /*ordered=*/true));
    if (has_record_kind(record.payload, "retraction") && revoked == target) {
      retractions.insert(record.node_id);
      const auto new_status = string_member(record.payload, "new_status");
      if (new_status && is_valid_target_status(*new_status)) {
        replay.status = std::string(*new_status);
        replay.retraction_in_force = record.node_id;
        replay.latest_event = std::move(record);
      }
    } else if (has_record_kind(record.payload, "reinstatement") && revoked &&
               retractions.contains(*revoked)) {
      replay.status = std::string(kActiveStatus);
      replay.retraction_in_force.reset();
      replay.latest_event = std::move(record);
    }
  }
  return replay;
}

// Switches foreign keys off for one absent-target write, and back on when it
// goes away, after the write's transaction has ended. If SQLite will not turn
// them back on, a file store gets a fresh connection (which has them on).
class ForeignKeysOff {
 public:
  explicit ForeignKeysOff(VaultCore::Impl& impl) : impl_(impl) {}
  ForeignKeysOff(const ForeignKeysOff&) = delete;
  ForeignKeysOff& operator=(const ForeignKeysOff&) = delete;

  VaultResult<void> arm() {
    auto r = detail::lift(impl_.conn.exec("PRAGMA foreign_keys=OFF;"));
    armed_ = r.has_value();
    return r;
  }

  ~ForeignKeysOff() {
    if (!armed_) return;
    (void)impl_.conn.exec("PRAGMA foreign_keys=ON;");
    auto on = detail::query_optional<std::int64_t>(impl_.conn, "PRAGMA foreign_keys");
    if (on && *on && **on == 1) return;
    if (impl_.path) {
      auto fresh = detail::open_file_connection(*impl_.path);
      if (fresh) impl_.conn = std::move(*fresh);
    }
  }

 private:
  VaultCore::Impl& impl_;
  bool armed_ = false;
};

// Checks a reinstatement request before anything copies it (copies and
// writers of JSON recurse): InvalidInput "<operation>: payload record_kind
// must be "reinstatement"", then the request's JSON.
VaultResult<void> check_reinstatement_request(std::string_view operation, const Json& payload,
                                              const WrappedVMK& wrapped_vmk) {
  if (!has_record_kind(payload, "reinstatement")) {
    return qm_base::make_unexpected(VaultError::invalid_input(
        std::string(operation) + ": payload record_kind must be \"reinstatement\""));
  }
  return detail::check_request_json(payload, wrapped_vmk);
}

// Fails with InvalidInput "<operation>: the target is a node of this vault"
// when `target_id` names a stored node.
VaultResult<void> require_absent_target(sql::Connection& conn, std::string_view operation,
                                        std::string_view target_id) {
  QM_TRY_ASSIGN(auto exists, detail::node_exists(conn, target_id));
  if (exists) {
    return qm_base::make_unexpected(
        VaultError::invalid_input(std::string(operation) + ": the target is a node of this vault"));
  }
  return {};
}

}  // namespace

VaultResult<void> VaultCore::supersede_node(std::string_view node_id, std::string_view new_status) {
  if (!is_valid_target_status(new_status)) {
    return qm_base::make_unexpected(
        VaultError::invalid_input("supersede_node: invalid target status " + quoted(new_status) +
                                  std::string(kExpectedStatuses)));
  }
  std::lock_guard lock(impl_->store_lock);
  // A status change acts on the owner's records: a handle with another key
  // may not make it.
  QM_TRY(detail::prove_vmk_before_write(*impl_, impl_->conn));
  QM_TRY_ASSIGN(
      auto changed,
      detail::execute(
          impl_->conn,
          "UPDATE nodes SET status = ?, updated_at = ? WHERE node_id = ? AND status = 'active'",
          new_status, detail::now_ms(*impl_), node_id));
  if (changed == 1) return {};
  // A failing existence test is a storage error, not a missing node.
  QM_TRY_ASSIGN(const bool exists, detail::node_exists(impl_->conn, node_id));
  if (!exists) return qm_base::make_unexpected(VaultError::node_not_found(std::string(node_id)));
  return {};
}

VaultResult<std::string> VaultCore::record_retraction(std::string_view target_id,
                                                      std::string_view target_status,
                                                      const Json& payload,
                                                      std::optional<std::string> device_id,
                                                      const WrappedVMK& wrapped_vmk) {
  if (!is_valid_target_status(target_status)) {
    return qm_base::make_unexpected(
        VaultError::invalid_input("record_retraction: invalid target status " +
                                  quoted(target_status) + std::string(kExpectedStatuses)));
  }
  // Before anything copies them: copies and writers of JSON recurse.
  QM_TRY(detail::check_request_json(payload, wrapped_vmk));
  std::lock_guard lock(impl_->store_lock);
  sql::Connection& conn = impl_->conn;
  QM_TRY_ASSIGN(auto exists, detail::node_exists(conn, target_id));
  if (!exists) return qm_base::make_unexpected(VaultError::node_not_found(std::string(target_id)));

  QM_TRY_ASSIGN(auto tx,
                detail::lift(sql::Transaction::begin(conn, sql::TransactionKind::deferred)));
  QM_TRY_ASSIGN(auto record_id,
                write_record(*impl_, conn, payload, std::move(device_id), wrapped_vmk,
                             retraction_dedup_text(*impl_, target_id, target_status), target_id));
  QM_TRY(set_status(*impl_, conn, target_id, target_status));
  QM_TRY(detail::lift(tx.commit()));
  return record_id;
}

VaultResult<std::optional<std::string>> VaultCore::record_reinstatement(
    std::string_view target_id, const Json& payload, std::optional<std::string> device_id,
    const WrappedVMK& wrapped_vmk) {
  QM_TRY(check_reinstatement_request("record_reinstatement", payload, wrapped_vmk));
  std::lock_guard lock(impl_->store_lock);
  sql::Connection& conn = impl_->conn;
  QM_TRY_ASSIGN(auto tx,
                detail::lift(sql::Transaction::begin(conn, sql::TransactionKind::immediate)));
  QM_TRY_ASSIGN(auto status,
                detail::query_optional<std::string>(
                    conn, "SELECT status FROM nodes WHERE node_id = ? LIMIT 1", target_id));
  if (!status) return qm_base::make_unexpected(VaultError::node_not_found(std::string(target_id)));
  if (*status == kActiveStatus) return std::optional<std::string>{};

  QM_TRY_ASSIGN(auto candidates,
                read_node_rows(conn,
                               "SELECT " + detail::node_columns("n.") +
                                   " FROM edges e JOIN nodes n ON n.node_id = e.from_node_id"
                                   " WHERE e.to_node_id = ? AND e.edge_type = ? AND n.node_type = ?"
                                   " AND n.node_class = 'Audit' ORDER BY n.rowid DESC",
                               target_id, kRevokes, kProvenanceType));
  const qm_base::SecretBytes vmk = detail::current_vmk(*impl_);
  std::optional<std::string> retraction_id;
  for (auto& row : candidates) {
    QM_TRY_ASSIGN(auto record, detail::open_node_row(*impl_, vmk.span(), std::move(row)));
    if (has_record_kind(record.payload, "retraction")) {
      retraction_id = record.node_id;
      break;
    }
  }
  if (!retraction_id) {
    return qm_base::make_unexpected(VaultError::invalid_input(
        "record_reinstatement: no retraction event names " + std::string(target_id)));
  }
  QM_TRY_ASSIGN(auto record_id,
                write_record(*impl_, conn, payload, std::move(device_id), wrapped_vmk,
                             reinstatement_dedup_text(*impl_, target_id), *retraction_id));
  QM_TRY(detail::execute(conn,
                         "UPDATE nodes SET status = 'active', updated_at = ? WHERE node_id = ?",
                         detail::now_ms(*impl_), target_id));
  QM_TRY(detail::lift(tx.commit()));
  return std::optional<std::string>(std::move(record_id));
}

VaultResult<std::string> VaultCore::record_retraction_of_absent(
    std::string_view target_id, std::string_view target_status, const Json& payload,
    std::optional<std::string> device_id, const WrappedVMK& wrapped_vmk) {
  if (!is_valid_target_status(target_status)) {
    return qm_base::make_unexpected(VaultError::invalid_input(
        "record_retraction_of_absent: invalid target status " + quoted(target_status)));
  }
  // Before anything copies them: copies and writers of JSON recurse.
  QM_TRY(detail::check_request_json(payload, wrapped_vmk));
  std::lock_guard lock(impl_->store_lock);
  // Declared before the transaction so that it ends after it: SQLite ignores
  // the foreign-key switch inside a transaction.
  ForeignKeysOff foreign_keys_off(*impl_);
  QM_TRY(foreign_keys_off.arm());

  sql::Connection& conn = impl_->conn;
  QM_TRY_ASSIGN(auto tx,
                detail::lift(sql::Transaction::begin(conn, sql::TransactionKind::immediate)));
  QM_TRY(require_absent_target(conn, "record_retraction_of_absent", target_id));
  QM_TRY_ASSIGN(auto record_id,
                write_record(*impl_, conn, payload, std::move(device_id), wrapped_vmk,
                             retraction_dedup_text(*impl_, target_id, target_status), target_id));
  QM_TRY(detail::lift(tx.commit()));
  return record_id;
}

VaultResult<std::optional<std::string>> VaultCore::record_reinstatement_of_absent(
    std::string_view target_id, const Json& payload, std::optional<std::string> device_id,
    const WrappedVMK& wrapped_vmk) {
  QM_TRY(check_reinstatement_request("record_reinstatement_of_absent", payload, wrapped_vmk));
  std::lock_guard lock(impl_->store_lock);
  sql::Connection& conn = impl_->conn;
  QM_TRY_ASSIGN(auto tx,
                detail::lift(sql::Transaction::begin(conn, sql::TransactionKind::immediate)));
  QM_TRY(require_absent_target(conn, "record_reinstatement_of_absent", target_id));
  QM_TRY_ASSIGN(auto replay, replay_status_events(*impl_, conn, target_id));
  if (!replay.retraction_in_force) return std::optional<std::string>{};
  QM_TRY_ASSIGN(
      auto record_id,
      write_record(*impl_, conn, payload, std::move(device_id), wrapped_vmk,
                   reinstatement_dedup_text(*impl_, target_id), *replay.retraction_in_force));
  QM_TRY(detail::lift(tx.commit()));
  return std::optional<std::string>(std::move(record_id));
}

VaultResult<std::optional<DecryptedNode>> VaultCore::latest_status_event(
    std::string_view target_id) {
  std::lock_guard lock(impl_->store_lock);
  QM_TRY_ASSIGN(auto replay, replay_status_events(*impl_, impl_->conn, target_id));
  return std::move(replay.latest_event);
}

VaultResult<std::string> VaultCore::absent_target_status(std::string_view target_id) {
  std::lock_guard lock(impl_->store_lock);
  QM_TRY(require_absent_target(impl_->conn, "absent_target_status", target_id));
  QM_TRY_ASSIGN(auto replay, replay_status_events(*impl_, impl_->conn, target_id));
  return std::move(replay.status);
}

VaultResult<std::uint64_t> VaultCore::rebuild_status_projection() {
  std::lock_guard lock(impl_->store_lock);
  sql::Connection& conn = impl_->conn;
  QM_TRY_ASSIGN(auto tx,
                detail::lift(sql::Transaction::begin(conn, sql::TransactionKind::deferred)));
  QM_TRY_ASSIGN(
      auto reset,
      detail::execute(conn, "UPDATE nodes SET status = 'active' WHERE status != 'active'"));
  std::uint64_t total = detail::to_count(reset);

  std::vector<std::string> record_ids;
  {
    QM_TRY_ASSIGN(
        auto stmt,
        detail::prepare_bound(
            conn,
            "SELECT node_id, created_at FROM nodes WHERE node_type = ? AND node_class = 'Audit' "
            "ORDER BY rowid ASC",
            kProvenanceType));
    while (true) {
      QM_TRY_ASSIGN(auto step, detail::lift(stmt->step()));
      if (step == sql::Statement::Step::done) break;
      record_ids.push_back(stmt->column_text(0));
    }
  }

  const qm_base::SecretBytes vmk = detail::current_vmk(*impl_);
  for (const auto& record_id : record_ids) {
    QM_TRY_ASSIGN(auto record, load_open_node(*impl_, conn, vmk.span(), record_id));
    if (!record) continue;
    const Json& payload = record->payload;
    if (has_record_kind(payload, "retraction")) {
      const auto new_status = string_member(payload, "new_status");
      if (!new_status || !is_valid_target_status(*new_status)) continue;
      QM_TRY_ASSIGN(auto target, first_revoked_target(conn, record_id, /*ordered=*/false));
      if (!target) continue;
      QM_TRY(set_status(*impl_, conn, *target, *new_status, &total));
    } else if (has_record_kind(payload, "reinstatement")) {
      QM_TRY_ASSIGN(auto revoked, first_revoked_target(conn, record_id, /*ordered=*/false));
      if (!revoked) continue;
      QM_TRY_ASSIGN(auto retraction, load_open_node(*impl_, conn, vmk.span(), *revoked));
      if (!retraction || !has_record_kind(retraction->payload, "retraction")) continue;
      QM_TRY_ASSIGN(auto target, first_revoked_target(conn, *revoked, /*ordered=*/false));
      if (!target) continue;
      QM_TRY(set_status(*impl_, conn, *target, kActiveStatus, &total));
    }
  }
  QM_TRY(detail::lift(tx.commit()));
  return total;
}

}  // namespace qm_vault_core
