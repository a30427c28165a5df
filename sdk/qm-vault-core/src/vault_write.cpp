// Writing nodes and edges: a node is sealed and stored with its envelope and
// one link of the head hash chain in one transaction; edges are single rows
// between existing nodes.
#include <limits>
#include <optional>
#include <vector>

#include "crypto_internal.h"
#include "qm_base/encoding.h"
#include "qm_base/unicode.h"
#include "vault_internal.h"

namespace qm_vault_core {

namespace {

// The deepest nesting a stored payload may have: the reader refuses deeper
// documents, so a deeper payload could be written but never read back.
constexpr std::size_t kMaxPayloadDepth = qm_base::kJsonMaxDepth;
// The deepest nesting of a wrap record's kdf_params: the stored wrap holds
// them one level down, and the whole record must read back.
constexpr std::size_t kMaxKdfParamsDepth = qm_base::kJsonMaxDepth - 1;

enum class Unreadable : std::uint8_t { TooDeep, IllFormedText };

// Finds what would keep a document from being read back once written: nesting
// deeper than `max_depth`, or a string or key that is not well-formed UTF-8
// (the writer would replace its bytes). Iterative, so that a hostile depth
// cannot exhaust the stack here.
std::optional<Unreadable> find_unreadable(const Json& value, std::size_t max_depth) {
  std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    if (node->is_string()) {
      if (!qm_base::is_valid_utf8(node->get_ref<const std::string&>())) {
        return Unreadable::IllFormedText;
      }
      continue;
    }
    if (!node->is_structured()) continue;
    if (depth + 1 > max_depth) return Unreadable::TooDeep;
    if (node->is_object()) {
      for (const auto& [key, child] : node->items()) {
        if (!qm_base::is_valid_utf8(key)) return Unreadable::IllFormedText;
        pending.emplace_back(&child, depth + 1);
      }
    } else {
      for (const auto& child : *node) pending.emplace_back(&child, depth + 1);
    }
  }
  return std::nullopt;
}

}  // namespace

VaultResult<std::string> wrapped_vmk_json(const WrappedVMK& wrap) {
  const auto to_serialization = [](const VaultCryptoError& e) {
    return VaultError::serialization(e.detail);
  };
  std::string out = "{\"method\":";
  qm_base::write_json_string(out, wrap.method);
  out += ",\"wrapped_key_material\":[";
  for (std::size_t i = 0; i < wrap.wrapped_key_material.size(); ++i) {
    if (i != 0) out.push_back(',');
    out += std::to_string(wrap.wrapped_key_material[i]);
  }
  out += "],\"kdf_params\":";
  if (wrap.kdf_params) {
    QM_TRY_ASSIGN(const std::string params, canonical_json(*wrap.kdf_params), to_serialization);
    out += params;
  } else {
    out += "null";
  }
  out.push_back('}');
  return out;
}

namespace detail {

VaultResult<void> check_request_json(const Json& payload, const WrappedVMK& wrap) {
  if (const auto fault = find_unreadable(payload, kMaxPayloadDepth)) {
    return qm_base::make_unexpected(VaultError::serialization(
        *fault == Unreadable::TooDeep ? "recursion limit exceeded"
                                      : "payload holds text that is not valid UTF-8"));
  }
  std::optional<Unreadable> wrap_fault;
  if (!qm_base::is_valid_utf8(wrap.method)) {
    wrap_fault = Unreadable::IllFormedText;
  } else if (wrap.kdf_params) {
    wrap_fault = find_unreadable(*wrap.kdf_params, kMaxKdfParamsDepth);
  }
  if (wrap_fault) {
    return qm_base::make_unexpected(VaultError::serialization(
        *wrap_fault == Unreadable::TooDeep ? "recursion limit exceeded"
                                           : "wrapped_vmk holds text that is not valid UTF-8"));
  }
  return {};
}

VaultResult<std::string> insert_node_in_tx(VaultCore::Impl& impl, sql::Connection& conn,
                                           InsertNodeRequest request) {
  QM_TRY(epoch_guard(impl, conn));
  QM_TRY(prove_vmk_before_write(impl, conn));

  std::string node_id = new_uuid();
  const TimeMs created_at = now_ms(impl);

  QM_TRY(check_request_json(request.payload, request.wrapped_vmk));
  QM_TRY_ASSIGN(const std::string plaintext, canonical_json(request.payload),
                [](const VaultCryptoError& e) { return VaultError::serialization(e.detail); });
  EncryptedArtifact sealed;
  {
    const qm_base::SecretBytes vmk = current_vmk(impl);
    const Key32 key = derive_artifact_key(vmk.span(), request.node_type);
    const std::string aad = payload_aad(node_id, request.schema_version);
    QM_TRY_ASSIGN(auto artifact,
                  detail::lift_crypto(encrypt_artifact(*impl.backend, qm_base::as_bytes(plaintext),
                                                       key.span(), qm_base::as_bytes(aad))));
    sealed = std::move(artifact);
  }
  const Bytes blob = sealed.to_blob();

  QM_TRY_ASSIGN(const std::string wrapped, wrapped_vmk_json(request.wrapped_vmk));
  const std::string envelope_id = new_uuid();

  std::optional<std::string> stored_dedup_key;
  if (request.dedup_key) {
    QM_TRY_ASSIGN(auto secret, load_or_create_dedup_secret(impl, conn));
    if (secret.second) {
      QM_TRY(rekey_legacy_dedup_keys(conn, secret.first));
    }
    stored_dedup_key = dedup_digest(secret.first.span(), *request.dedup_key);
    // A failing probe is a storage error, never "no duplicate": treating it
    // as absent would let a duplicate record in.
    QM_TRY_ASSIGN(auto existing,
                  detail::query_optional<std::int64_t>(
                      conn, "SELECT 1 FROM nodes WHERE dedup_key = ? LIMIT 1", *stored_dedup_key));
    if (existing) {
      return qm_base::make_unexpected(VaultError::duplicate_dedup_key(*stored_dedup_key));
    }
  }

  const std::string status = request.status.value_or(std::string(kActiveStatus));
  QM_TRY(detail::execute(
      conn,
      "INSERT INTO nodes (node_id, node_type, node_class, ring, status, payload_encrypted, "
      "payload_hash, created_at, schema_version, source_kind, device_id, dedup_key) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      node_id, request.node_type, request.node_class, request.ring, status, blob,
      sealed.content_hash, created_at, request.schema_version, request.source_kind,
      request.device_id, stored_dedup_key));

  const ByteView wrapped_bytes = qm_base::as_bytes(wrapped);
  QM_TRY(detail::execute(
      conn,
      "INSERT INTO envelopes (envelope_id, node_id, dek_artifact_type, vmk_wrapped, "
      "payload_signature, consent_receipt_hash, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
      envelope_id, node_id, request.node_type, wrapped_bytes, request.payload_signature,
      request.consent_receipt_hash, created_at));

  QM_TRY_ASSIGN(auto previous, read_head_hash(conn));
  const std::string head = compute_head_hash(previous, node_id, sealed.content_hash);
  QM_TRY(write_head_hash(conn, head));
  return node_id;
}

VaultResult<void> insert_revokes_edge(VaultCore::Impl& impl, sql::Connection& conn,
                                      std::string_view from_id, std::string_view to_id) {
  const TimeMs now = now_ms(impl);
  QM_TRY(detail::execute(
      conn,
      "INSERT INTO edges (edge_id, from_node_id, to_node_id, edge_type, created_at, "
      "asserted_time, weight, confidence, metadata_encrypted) "
      "VALUES (?, ?, ?, ?, ?, ?, NULL, NULL, NULL)",
      new_uuid(), from_id, to_id, edge_type_text(EdgeType::Revokes), now, now));
  return {};
}

}  // namespace detail

VaultResult<std::string> VaultCore::insert_node(InsertNodeRequest request) {
  std::lock_guard lock(impl_->store_lock);
  sql::Connection& conn = impl_->conn;
  QM_TRY_ASSIGN(auto tx,
                detail::lift(sql::Transaction::begin(conn, sql::TransactionKind::deferred)));
  QM_TRY_ASSIGN(auto node_id, detail::insert_node_in_tx(
                                  *impl_, conn, std::move(request)));  // the guard rolls back
  QM_TRY(detail::lift(tx.commit()));
  return node_id;
}

namespace {
constexpr std::string_view kEdgeColumns =
    "(edge_id, from_node_id, to_node_id, edge_type, created_at, asserted_time, weight, "
    "confidence, metadata_encrypted) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Edge metadata arrives sealed by the caller under this vault's keys: a handle
// whose VMK is not the vault's may not store it. Edges without metadata seal
// nothing and need no proof.
VaultResult<void> prove_vmk_for_sealed_metadata(VaultCore::Impl& impl,
                                                const InsertEdgeRequest& request) {
  if (!request.metadata_encrypted) return {};
  return detail::prove_vmk_before_write(impl, impl.conn);
}
}  // namespace

VaultResult<std::string> VaultCore::insert_edge(const InsertEdgeRequest& request) {
  std::string edge_id = detail::new_uuid();
  const TimeMs created_at = detail::now_ms(*impl_);
  std::lock_guard lock(impl_->store_lock);
  QM_TRY(prove_vmk_for_sealed_metadata(*impl_, request));
  QM_TRY(detail::execute(impl_->conn, "INSERT INTO edges " + std::string(kEdgeColumns), edge_id,
                         request.from_node_id, request.to_node_id,
                         edge_type_text(request.edge_type), created_at, request.asserted_time,
                         request.weight, request.confidence, request.metadata_encrypted));
  return edge_id;
}

VaultResult<bool> VaultCore::insert_edge_keyed(std::string_view edge_id, TimeMs created_at,
                                               const InsertEdgeRequest& request) {
  std::lock_guard lock(impl_->store_lock);
  QM_TRY(prove_vmk_for_sealed_metadata(*impl_, request));
  QM_TRY_ASSIGN(
      auto changed,
      detail::execute(impl_->conn, "INSERT OR IGNORE INTO edges " + std::string(kEdgeColumns),
                      edge_id, request.from_node_id, request.to_node_id,
                      edge_type_text(request.edge_type), created_at, request.asserted_time,
                      request.weight, request.confidence, request.metadata_encrypted));
  return changed == 1;
}

VaultResult<std::string> VaultCore::dedup_digest(std::string_view plaintext_key) {
  std::lock_guard lock(impl_->store_lock);
  QM_TRY_ASSIGN(auto secret, detail::dedup_secret_for_lookup(*impl_, impl_->conn));
  return qm_vault_core::dedup_digest(secret.span(), plaintext_key);
}

Key32 VaultCore::derive_labelled_secret(std::string_view info) const {
  detail::ensure_sodium();
  const qm_base::SecretBytes vmk = detail::current_vmk(*impl_);
  Key32 secret;
  detail::hkdf_sha256({}, vmk.span(), qm_base::as_bytes(info), secret.span());
  return secret;
}

}  // namespace qm_vault_core
