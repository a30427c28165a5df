// Rows and edges that an import writes under identities it fixes itself, and
// the queries that decide which edges travel with a set of rows into a
// segment or into the vault.
#include <chrono>

#include "history_store/store_internal.h"
#include "qm_base/random.h"
#include "qm_vault_core/crypto.h"
#include "qm_vault_core/crypto_backend.h"

namespace qm_vault {

using namespace history_detail;

namespace {

std::int64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

VaultResult<std::string> new_uuid() {
  auto id = qm_base::uuid_v4();
  if (!id) return qm_base::make_unexpected(VaultError::invalid_input("random source failed"));
  return std::move(*id);
}

VaultResult<void> check_edge_type(std::string_view name) {
  if (!qm_vault_core::edge_type_from_str(name)) {
    return qm_base::make_unexpected(
        VaultError::invalid_input("unknown edge type " + std::string(name)));
  }
  return {};
}

}  // namespace

VaultResult<void> ResidencyStore::insert_row_with_id(
    std::string_view node_id, const qm_vault_core::InsertNodeRequest& request,
    const qm_base::SecretBytes& vmk, std::string_view import_id) {
  static const qm_vault_core::ChaChaVaultCryptoBackend backend;
  const auto to_crypto = [](const qm_vault_core::VaultCryptoError& e) {
    return VaultError::crypto(e);
  };
  QM_TRY_ASSIGN(
      const std::string plain, qm_vault_core::canonical_json(request.payload),
      [](const qm_vault_core::VaultCryptoError& e) { return VaultError::serialization(e.detail); });
  // Wiped when it goes out of scope, on every path.
  const qm_vault_core::Key32 key =
      qm_vault_core::derive_artifact_key(vmk.span(), request.node_type);
  const std::string aad = std::string(node_id) + ":" + request.schema_version;
  const auto as_bytes = [](std::string_view text) {
    return qm_vault_core::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };
  QM_TRY_ASSIGN(
      const auto sealed,
      qm_vault_core::encrypt_artifact(backend, as_bytes(plain), key.span(), as_bytes(aad)),
      to_crypto);
  std::optional<std::string> digest;
  if (request.dedup_key) {
    QM_TRY_ASSIGN(digest, vault_->dedup_digest(*request.dedup_key));
  }
  QM_TRY_ASSIGN(const std::string wrapped, qm_vault_core::wrapped_vmk_json(request.wrapped_vmk));
  QM_TRY_ASSIGN(const std::string envelope_id, new_uuid());
  const std::int64_t created_at = now_ms();
  const std::vector<std::uint8_t> blob = sealed.to_blob();
  const std::vector<std::uint8_t> wrapped_bytes(wrapped.begin(), wrapped.end());

  auto guard = lock();
  return in_transaction(guard.connection(), [&](sql::Connection& c) -> VaultResult<void> {
    QM_TRY_ASSIGN(const auto taken,
                  sql::query_optional<std::int64_t>(c,
                                                    "SELECT 1 FROM nodes WHERE node_id = ?1 OR"
                                                    " (?2 IS NOT NULL AND dedup_key = ?2) LIMIT 1",
                                                    node_id, digest),
                  to_vault);
    if (taken) {
      return qm_base::make_unexpected(VaultError::duplicate_dedup_key(std::string(node_id)));
    }
    QM_TRY(sql::execute(c,
                        "INSERT INTO nodes (node_id, node_type, node_class, ring,"
                        " status, payload_encrypted, payload_hash, created_at,"
                        " schema_version, source_kind, device_id, dedup_key) VALUES"
                        " (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12)",
                        node_id, request.node_type, request.node_class, request.ring,
                        request.status.value_or("active"), blob, sealed.content_hash, created_at,
                        request.schema_version, request.source_kind, request.device_id, digest),
           to_vault);
    QM_TRY(sql::execute(c,
                        "INSERT INTO envelopes (envelope_id, node_id,"
                        " dek_artifact_type, vmk_wrapped, payload_signature,"
                        " consent_receipt_hash, created_at) VALUES"
                        " (?1,?2,?3,?4,?5,?6,?7)",
                        envelope_id, node_id, request.node_type, wrapped_bytes,
                        request.payload_signature, request.consent_receipt_hash, created_at),
           to_vault);
    QM_TRY(sql::execute(c,
                        "INSERT OR IGNORE INTO pending_rows (node_id, import_id)"
                        " VALUES (?1, ?2)",
                        node_id, import_id),
           to_vault);
    return {};
  });
}

VaultResult<std::string> ResidencyStore::insert_edge_raw(std::string_view from_node_id,
                                                         std::string_view to_node_id,
                                                         std::string_view edge_type,
                                                         std::optional<std::int64_t> asserted_time,
                                                         std::optional<double> weight,
                                                         std::optional<double> confidence) {
  QM_TRY(check_edge_type(edge_type));
  if (from_node_id == to_node_id) {
    return qm_base::make_unexpected(VaultError::invalid_input("an edge from a row to itself"));
  }
  QM_TRY_ASSIGN(std::string edge_id, new_uuid());
  const std::int64_t created_at = now_ms();
  auto guard = lock();
  QM_TRY(sql::execute(guard.connection(),
                      "INSERT INTO edges (" + std::string(kEdgeColumns) +
                          ") VALUES (?1,?2,?3,?4,?5,?6,?7,?8,NULL)",
                      edge_id, from_node_id, to_node_id, edge_type, created_at, asserted_time,
                      weight, confidence),
         to_vault);
  return edge_id;
}

VaultResult<void> ResidencyStore::insert_edges_raw(const std::vector<RawEdge>& edges) {
  if (edges.empty()) return {};
  std::vector<std::pair<const RawEdge*, std::string>> rows;
  for (const auto& edge : edges) {
    QM_TRY(check_edge_type(edge.edge_type));
    if (edge.from_node_id == edge.to_node_id) continue;
    QM_TRY_ASSIGN(std::string id, new_uuid());
    rows.emplace_back(&edge, std::move(id));
  }
  const std::int64_t created_at = now_ms();
  auto guard = lock();
  return in_transaction(guard.connection(), [&](sql::Connection& c) -> VaultResult<void> {
    return run_each(c,
                    "INSERT INTO edges (" + std::string(kEdgeColumns) +
                        ") VALUES (?1,?2,?3,?4,?5,NULL,?6,?7,NULL)",
                    rows, [&](sql::Statement& s, const auto& row) {
                      const RawEdge& edge = *row.first;
                      return sql::bind_all(s, row.second, edge.from_node_id, edge.to_node_id,
                                           edge.edge_type, created_at, edge.weight,
                                           edge.confidence);
                    });
  });
}

VaultResult<std::vector<std::string>> ResidencyStore::segment_edge_ids(
    const std::vector<std::string>& node_ids,
    const std::function<bool(const std::string&)>& in_other_a,
    const std::function<bool(const std::string&)>& in_other_b, std::int64_t cutoff_ms) {
  const std::set<std::string> rows(node_ids.begin(), node_ids.end());
  auto guard = lock();
  QM_TRY_ASSIGN(auto out_edges,
                guard->prepare_cached("SELECT edge_id, to_node_id FROM edges"
                                      " WHERE from_node_id = ?1 AND created_at <= ?2"),
                to_vault);
  QM_TRY_ASSIGN(auto in_edges,
                guard->prepare_cached("SELECT edge_id, from_node_id FROM edges"
                                      " WHERE to_node_id = ?1 AND created_at <= ?2"),
                to_vault);
  std::vector<std::string> taken;
  // Runs `stmt` for one row id; `keep(other_end)` decides whether an edge goes.
  const auto take_edges = [&](sql::CachedStatement& stmt, const std::string& id,
                              const auto& keep) -> VaultResult<void> {
    stmt->reset();
    QM_TRY(sql::bind_all(*stmt, id, cutoff_ms), to_vault);
    return for_each_row(*stmt, [&](const sql::Statement& edge) -> VaultResult<void> {
      if (keep(edge.column_text(1))) taken.push_back(edge.column_text(0));
      return {};
    });
  };
  for (const auto& id : rows) {
    QM_TRY(take_edges(out_edges, id, [&](const std::string& target) {
      return rows.contains(target) || !in_other_b(target);
    }));
    QM_TRY(take_edges(in_edges, id, [&](const std::string& source) {
      return !rows.contains(source) && !in_other_a(source) && !in_other_b(source);
    }));
  }
  return taken;
}

VaultResult<std::vector<EdgeEnds>> ResidencyStore::vault_edges_of_import(
    std::string_view import_id, const std::set<std::string>& ids) {
  auto guard = lock();
  QM_TRY_ASSIGN(
      auto stmt,
      guard->prepare_cached(
          "SELECT e.edge_id, e.from_node_id, e.to_node_id,"
          " (SELECT 1 FROM pending_rows p WHERE p.node_id = e.from_node_id AND p.import_id = ?1),"
          " (SELECT 1 FROM pending_rows p WHERE p.node_id = e.to_node_id AND p.import_id = ?1)"
          " FROM edges e WHERE NOT EXISTS (SELECT 1 FROM segment_plan s WHERE"
          " s.node_id = e.from_node_id AND s.import_id = ?1) AND NOT EXISTS (SELECT 1 FROM"
          " segment_plan s WHERE s.node_id = e.to_node_id AND s.import_id = ?1) ORDER BY e.rowid"),
      to_vault);
  QM_TRY(stmt->bind(1, import_id), to_vault);
  std::vector<EdgeEnds> edges;
  QM_TRY(for_each_row(*stmt, [&](const sql::Statement& row) -> VaultResult<void> {
    EdgeEnds edge{row.column_text(0), row.column_text(1), row.column_text(2)};
    const bool pending_end = !row.column_is_null(3) || !row.column_is_null(4);
    if (pending_end || ids.contains(edge.from_node_id) || ids.contains(edge.to_node_id)) {
      edges.push_back(std::move(edge));
    }
    return {};
  }));
  return edges;
}

VaultResult<std::vector<qm_vault_core::EdgeRecord>> ResidencyStore::edge_ids_touching(
    const std::set<std::string>& ids) {
  auto guard = lock();
  QM_TRY_ASSIGN(auto stmt,
                guard->prepare_cached("SELECT edge_id, from_node_id, to_node_id, edge_type,"
                                      " created_at, asserted_time, weight, confidence FROM edges"
                                      " ORDER BY rowid"),
                to_vault);
  std::vector<qm_vault_core::EdgeRecord> edges;
  QM_TRY(for_each_row(*stmt, [&](const sql::Statement& row) -> VaultResult<void> {
    QM_TRY_ASSIGN(auto edge, edge_record(row));
    if (ids.contains(edge.from_node_id) || ids.contains(edge.to_node_id)) {
      edges.push_back(std::move(edge));
    }
    return {};
  }));
  return edges;
}

}  // namespace qm_vault
