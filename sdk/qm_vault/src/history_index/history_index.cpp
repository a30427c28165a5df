// History index records; see history_index.h.
#include "qm_vault/history_index.h"

#include "qm_domain/index_line.h"

namespace qm_vault::history_index {

qm_base::Result<qm_vault_core::InsertNodeRequest, qm_domain::HistoryIndexError> insert_request(
    const qm_domain::HistoryIndexPayload& payload, std::optional<std::string> device_id) {
  QM_TRY(payload.validate());
  qm_vault_core::InsertNodeRequest request;
  request.node_type = "HistoryIndex";
  request.node_class = "Artifact";
  request.ring = "R3";
  request.schema_version = "0.1";
  request.payload = payload.to_value();
  request.source_kind = "PRIMORA";
  request.device_id = std::move(device_id);
  request.dedup_key = payload.dedup_key();
  request.wrapped_vmk = qm_vault_core::WrappedVMK::placeholder();
  return request;
}

VaultResult<IndexRecordWrite> write_record(qm_vault_core::VaultCore& vault,
                                           const qm_domain::HistoryIndexPayload& payload,
                                           std::optional<std::string> device_id) {
  QM_TRY_ASSIGN(
      auto request, insert_request(payload, std::move(device_id)),
      [](const qm_domain::HistoryIndexError& e) { return VaultError::invalid_input(e.message()); });
  const std::string dedup_key = payload.dedup_key();
  auto inserted = vault.insert_node(std::move(request));
  if (inserted) return IndexRecordWrite{IndexRecordWrite::Kind::Inserted, std::move(*inserted)};
  if (inserted.error().kind != qm_vault_core::VaultErrorKind::DuplicateDedupKey) {
    return qm_base::make_unexpected(std::move(inserted.error()));
  }
  QM_TRY_ASSIGN(auto existing, vault.get_node_by_dedup_key(dedup_key));
  IndexRecordWrite write{IndexRecordWrite::Kind::AlreadyPresent, std::nullopt};
  if (existing) write.node_id = std::move(existing->node_id);
  return write;
}

std::optional<qm_domain::HistoryIndexPayload> read_record(
    const qm_vault_core::DecryptedNode& node) {
  if (node.node_type != "HistoryIndex") return std::nullopt;
  auto payload = qm_domain::HistoryIndexPayload::from_value(node.payload);
  if (!payload) return std::nullopt;
  return std::move(*payload);
}

std::optional<std::string> statement_digest(qm_vault_core::VaultCore& vault,
                                            std::string_view node_type,
                                            const qm_base::Json& payload) {
  if (node_type != "Claim") return std::nullopt;
  const auto key = qm_domain::statement_digest_key(payload);
  if (!key) return std::nullopt;
  auto digest = vault.dedup_digest(*key);
  if (!digest) return std::nullopt;
  return std::move(*digest);
}

}  // namespace qm_vault::history_index
