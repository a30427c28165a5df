// Supersede, retract and reinstate across the vault and the history store.
//
// A target is either a node of the vault, whose status the store changes
// with the audit record, or a history row listed by a HistoryIndex node,
// which keeps its stored status: the audit record revokes its absent id and
// the status overlay derives its status from that.
#include <utility>

#include "qm_base/time.h"
#include "qm_vault/adapter.h"
#include "qm_vault/history_events.h"

namespace qm_vault::adapter {

using qm_base::Json;
using qm_vault_core::VaultErrorKind;

Json VaultCoreAdapter::audit_payload(std::string_view record_kind, std::string_view target,
                                     std::optional<std::string_view> new_status,
                                     std::string_view reason, std::string_view subject_ref,
                                     std::optional<std::string_view> replaced_by) const {
  qm_base::UnixTime now = env_->now();
  now.nanos -= now.nanos % 1'000'000;  // whole milliseconds
  Json payload = Json::object(
      {{"status", "active"},
       {"subject_ref", std::string(subject_ref)},
       {"record_kind", std::string(record_kind)},
       {"target_ref", std::string(target)},
       {"reason", std::string(reason)},
       {"recorded_at", qm_base::format_rfc3339(now, qm_base::SecondsFormat::AutoSi, false)
                           .value_or(std::string())}});
  if (new_status) payload["new_status"] = std::string(*new_status);
  if (replaced_by) payload["replaced_by"] = std::string(*replaced_by);
  return payload;
}

VaultResult<bool> VaultCoreAdapter::supersede_linked(
    std::string_view target, std::string_view new_status, std::string_view reason,
    std::string_view subject_ref, std::optional<std::string_view> replaced_by) const {
  const Json payload =
      audit_payload("retraction", target, new_status, reason, subject_ref, replaced_by);
  auto written =
      vault_->record_retraction(target, new_status, payload, device_id_, placeholder_wrapped_vmk());
  if (written) return true;
  if (written.error().kind != VaultErrorKind::NodeNotFound) {
    return qm_base::make_unexpected(std::move(written.error()));
  }
  QM_TRY_ASSIGN(const auto node, vault_->get_node(target));
  if (node) return false;  // written in between: not ours to retire now
  QM_TRY_ASSIGN(const bool listed, lists_history_row(target));
  if (!listed) return false;
  QM_TRY(vault_->record_retraction_of_absent(target, new_status, payload, device_id_,
                                             placeholder_wrapped_vmk()));
  return true;
}

VaultResult<bool> VaultCoreAdapter::supersede(std::string_view target, std::string_view new_status,
                                              std::string_view reason,
                                              std::string_view subject_ref) const {
  return supersede_linked(target, new_status, reason, subject_ref, std::nullopt);
}

VaultResult<bool> VaultCoreAdapter::supersede_history_row(std::string_view target,
                                                          std::string_view new_status,
                                                          std::string_view reason,
                                                          std::string_view subject_ref) const {
  const Json payload =
      audit_payload("retraction", target, new_status, reason, subject_ref, std::nullopt);
  QM_TRY(vault_->record_retraction_of_absent(target, new_status, payload, device_id_,
                                             placeholder_wrapped_vmk()));
  return true;
}

VaultResult<bool> VaultCoreAdapter::reinstate(std::string_view target, std::string_view reason,
                                              std::string_view subject_ref) const {
  const Json payload =
      audit_payload("reinstatement", target, std::nullopt, reason, subject_ref, std::nullopt);
  QM_TRY_ASSIGN(const auto node, vault_->get_node(target));
  if (!node) {
    QM_TRY_ASSIGN(const bool listed, lists_history_row(target));
    if (listed) {
      const auto union_rows = history();
      if (!union_rows) return false;
      QM_TRY_ASSIGN(const auto overlay, union_rows->status_overlay());
      // A row retired together with its import comes back only with it.
      if (overlay && overlay->is_retired_with_import(target)) return false;
      QM_TRY_ASSIGN(const auto record, vault_->record_reinstatement_of_absent(
                                           target, payload, device_id_, placeholder_wrapped_vmk()));
      return record.has_value();
    }
  }
  auto record =
      vault_->record_reinstatement(target, payload, device_id_, placeholder_wrapped_vmk());
  if (record) return record->has_value();
  if (record.error().kind == VaultErrorKind::NodeNotFound) return false;
  return qm_base::make_unexpected(std::move(record.error()));
}

VaultResult<bool> VaultCoreAdapter::reinstate_history_row(std::string_view target,
                                                          std::string_view reason,
                                                          std::string_view subject_ref) const {
  const Json payload =
      audit_payload("reinstatement", target, std::nullopt, reason, subject_ref, std::nullopt);
  return history_events::reinstate_known(*vault_, target, payload, device_id_);
}

}  // namespace qm_vault::adapter
