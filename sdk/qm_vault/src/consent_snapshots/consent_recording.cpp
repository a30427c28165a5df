// Consent snapshots: recording the Terms acceptance, the AI-features consent
// and clinician delegations, and ending snapshots by revocation or withdrawal.
//
// A snapshot is never edited: ending one moves its status to "superseded"
// through a retraction record naming the reason, and a revocation record
// (itself a snapshot that is never in effect) is linked to it by a "revokes"
// edge. Multi-step operations do not roll back what they wrote; a repeated
// call completes a revocation without writing a second record.
#include <set>
#include <utility>

#include "qm_base/time.h"
#include "qm_base/unicode.h"
#include "qm_consent/snapshot.h"
#include "qm_vault/adapter.h"
#include "qm_vault/consent_refs.h"

namespace qm_vault::adapter {

namespace {

using qm_base::Json;
using qm_vault_core::DecryptedNode;
using qm_vault_core::VaultError;
using qm_vault_core::VaultErrorKind;

constexpr std::string_view kSuperseded = "superseded";

bool is_blank(std::string_view text) { return qm_base::trim_white_space(text).empty(); }

bool kind_is(const DecryptedNode& node, std::string_view kind) {
  return qm_consent::consent_kind(node.payload) == kind;
}

bool subject_is(const DecryptedNode& node, std::string_view subject) {
  const auto ref = qm_base::get_str(node.payload, "subject_ref");
  return ref && *ref == subject;
}

VaultError empty_subject() { return VaultError::invalid_input("consent: the subject is empty"); }

template <class E>
VaultError consent_input(const E& error) {
  return VaultError::invalid_input("consent: " + error.message());
}

std::set<std::string, std::less<>> replaced_ids(const std::vector<DecryptedNode>& nodes) {
  std::set<std::string, std::less<>> ids;
  for (const DecryptedNode& node : nodes) {
    const Json* replaces = qm_base::json_pointer(node.payload, "/extensions/replaces");
    if (replaces == nullptr || !replaces->is_array()) continue;
    for (const Json& id : *replaces) {
      if (id.is_string()) ids.insert(id.get<std::string>());
    }
  }
  return ids;
}

}  // namespace

VaultResult<std::optional<std::string>> VaultCoreAdapter::find_revocation_record(
    std::string_view id) const {
  QM_TRY_ASSIGN(const std::vector<DecryptedNode> nodes, consent_snapshots(true));
  for (auto node = nodes.rbegin(); node != nodes.rend(); ++node) {
    if (kind_is(*node, "revocation") && qm_consent::extension_str(node->payload, "revokes") == id) {
      return std::optional<std::string>(node->node_id);
    }
  }
  return std::optional<std::string>{};
}

VaultResult<std::string> VaultCoreAdapter::record_terms_acceptance(
    std::string_view subject, std::string_view terms_version, std::string_view terms_text_sha256,
    std::string_view accepted_at) const {
  if (is_blank(subject)) return qm_base::make_unexpected(empty_subject());
  QM_TRY_ASSIGN(Json payload,
                qm_consent::terms_acceptance_snapshot_payload(subject, terms_version,
                                                              terms_text_sha256, accepted_at),
                consent_input<qm_consent::TermsAcceptanceInputError>);
  const std::string dedup_key =
      terms_acceptance_dedup_key(subject, terms_version, terms_text_sha256);
  QM_TRY_ASSIGN(auto existing, get_node_id_by_dedup_key(dedup_key));
  if (existing) return std::move(*existing);
  auto inserted = insert_consent_snapshot(std::move(payload), dedup_key, std::nullopt);
  if (inserted || inserted.error().kind != VaultErrorKind::DuplicateDedupKey) return inserted;
  // Another write of the same acceptance came first.
  QM_TRY_ASSIGN(auto winner, get_node_id_by_dedup_key(dedup_key));
  if (!winner) return qm_base::make_unexpected(VaultError::node_not_found(dedup_key));
  return std::move(*winner);
}

VaultResult<std::string> VaultCoreAdapter::record_ai_features_consent(
    std::string_view subject, std::string_view consent_text_version,
    std::string_view consent_text_sha256) const {
  if (is_blank(subject)) return qm_base::make_unexpected(empty_subject());
  QM_TRY_ASSIGN(Json payload,
                qm_consent::ai_features_snapshot_payload(subject, now_rfc3339_seconds(),
                                                         consent_text_version, consent_text_sha256),
                consent_input<qm_consent::AiFeaturesConsentInputError>);
  QM_TRY_ASSIGN(const std::vector<DecryptedNode> existing, ai_features_consents_in_effect(subject));
  std::string result;
  if (!existing.empty() &&
      qm_consent::extension_str(existing.front().payload, "consent_text_version") ==
          consent_text_version &&
      qm_consent::extension_str(existing.front().payload, "consent_text_sha256") ==
          consent_text_sha256) {
    result = existing.front().node_id;
  } else {
    Json replaces = Json::array();
    for (const DecryptedNode& node : existing) replaces.push_back(node.node_id);
    payload["extensions"]["replaces"] = std::move(replaces);
    QM_TRY_ASSIGN(result, insert_consent_snapshot(std::move(payload), std::nullopt, std::nullopt));
  }
  for (const DecryptedNode& node : existing) {
    if (node.node_id == result) continue;
    QM_TRY(supersede(node.node_id, kSuperseded, "replaced by a newer agreement", subject));
  }
  return result;
}

VaultResult<std::optional<std::string>> VaultCoreAdapter::revoke_consent_snapshot(
    std::string_view id, std::string_view reason, std::string_view revoking_subject) const {
  QM_TRY_ASSIGN(auto found, vault_->get_node(id));
  if (!found) return qm_base::make_unexpected(VaultError::node_not_found(std::string(id)));
  const DecryptedNode& node = *found;
  if (node.node_type != "ConsentSnapshot") {
    return qm_base::make_unexpected(VaultError::invalid_input("consent: node " + std::string(id) +
                                                              " is not a ConsentSnapshot"));
  }
  if (qm_consent::is_revocation(node.payload)) {
    return qm_base::make_unexpected(
        VaultError::invalid_input("consent: node " + std::string(id) + " is a revocation record"));
  }
  if (kind_is(node, "terms_acceptance")) {
    return qm_base::make_unexpected(VaultError::invalid_input(
        "consent: node " + std::string(id) + " records a Terms acceptance, which is not revoked"));
  }
  if (node.status == qm_vault_core::kActiveStatus) {
    QM_TRY_ASSIGN(const bool superseded, supersede(id, kSuperseded, reason, revoking_subject));
    if (!superseded) return qm_base::make_unexpected(VaultError::node_not_found(std::string(id)));
  }

  QM_TRY_ASSIGN(std::optional<std::string> record, find_revocation_record(id));
  const bool wrote_record = !record.has_value();
  if (wrote_record) {
    QM_TRY_ASSIGN(record, insert_consent_snapshot(qm_consent::revocation_snapshot_payload(
                                                      node.payload, id, revoking_subject,
                                                      now_rfc3339_seconds(), reason),
                                                  std::nullopt, std::nullopt));
  }

  QM_TRY_ASSIGN(const qm_vault_core::VaultTraversal walk, vault_->traverse_edges(*record, 1));
  for (const qm_vault_core::EdgeRecord& edge : walk.edges) {
    if (edge.from_node_id == *record && edge.to_node_id == id &&
        edge.edge_type == qm_vault_core::edge_type_text(qm_vault_core::EdgeType::Revokes)) {
      if (wrote_record) return record;
      return std::optional<std::string>{};
    }
  }
  qm_vault_core::InsertEdgeRequest edge;
  edge.from_node_id = *record;
  edge.to_node_id = std::string(id);
  edge.edge_type = qm_vault_core::EdgeType::Revokes;
  edge.asserted_time = env_->clock().now_unix_millis();
  QM_TRY(vault_->insert_edge(edge));
  return record;
}

VaultResult<std::optional<std::string>> VaultCoreAdapter::withdraw_ai_features_consent(
    std::string_view subject) const {
  std::optional<std::string> first_record;
  if (is_blank(subject)) return first_record;
  const qm_base::UnixTime now = env_->now();
  QM_TRY_ASSIGN(std::vector<DecryptedNode> nodes, consent_snapshots(true));
  std::erase_if(nodes, [&](const DecryptedNode& node) {
    return !kind_is(node, "ai_features") || !subject_is(node, subject);
  });
  const auto replaced = replaced_ids(nodes);
  for (const DecryptedNode& node : nodes) {
    if (!snapshot_in_effect(node, now)) {
      if (node.status == qm_vault_core::kActiveStatus) continue;  // expired, or unreadable expiry
      if (replaced.contains(node.node_id)) continue;
      QM_TRY_ASSIGN(const auto existing, find_revocation_record(node.node_id));
      if (existing) continue;
    }
    QM_TRY_ASSIGN(auto record, revoke_consent_snapshot(node.node_id, "withdrawn", subject));
    if (!first_record && record) first_record = std::move(record);
  }
  return first_record;
}

VaultResult<std::string> VaultCoreAdapter::write_delegation_consent_snapshot(
    const Json& payload, std::string_view consent_receipt_hash) const {
  if (qm_consent::consent_kind(payload) != "clinician_delegation") {
    return qm_base::make_unexpected(
        VaultError::invalid_input("consent: not a clinician delegation snapshot"));
  }
  const std::string grant = qm_consent::extension_str(payload, "grant_id").value_or("");
  const std::string cid = qm_consent::extension_str(payload, "consent_id").value_or("");
  QM_TRY_ASSIGN(const std::vector<DecryptedNode> nodes, consent_snapshots(true));
  for (const DecryptedNode& node : nodes) {
    if (!kind_is(node, "clinician_delegation")) continue;
    if (qm_base::get_object(node.payload, "extensions") == nullptr) continue;
    const bool same_grant =
        !grant.empty() && qm_consent::extension_str(node.payload, "grant_id") == grant;
    const bool same_consent =
        !cid.empty() && qm_consent::extension_str(node.payload, "consent_id") == cid;
    if (same_grant || same_consent) {
      return qm_base::make_unexpected(VaultError::invalid_input(
          "consent: a snapshot for this grant or receipt already exists (" + node.node_id + ")"));
    }
  }
  return insert_consent_snapshot(payload, "consent_snapshot:delegation:" + grant,
                                 std::string(consent_receipt_hash));
}

}  // namespace qm_vault::adapter
