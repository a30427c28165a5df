// Consent snapshots: the snapshot node, the readers, the in-effect rule and the
// capture-consent gate that every write of data the person entered passes.
//
// Snapshots are never edited. Readers decrypt up to the 20000 newest snapshot
// nodes and filter in memory; there is no index by kind or subject.
#include "qm_vault/consent_snapshots.h"

#include <algorithm>
#include <set>
#include <utility>

#include "qm_base/unicode.h"
#include "qm_consent/snapshot.h"
#include "qm_vault/adapter.h"

namespace qm_vault {

namespace {

using qm_base::Json;
using qm_vault_core::DecryptedNode;
using qm_vault_core::VaultError;

constexpr std::uint64_t kSnapshotReadLimit = 20000;

bool is_blank(std::string_view text) { return qm_base::trim_white_space(text).empty(); }

bool subject_is(const DecryptedNode& node, std::string_view subject) {
  const auto ref = qm_base::get_str(node.payload, "subject_ref");
  return ref && *ref == subject;
}

bool kind_is(const DecryptedNode& node, std::string_view kind) {
  return qm_consent::consent_kind(node.payload) == kind;
}

}  // namespace

CaptureConsentError CaptureConsentError::missing_id(Where where) {
  return {CaptureConsentErrorKind::MissingId, {}, where};
}
CaptureConsentError CaptureConsentError::not_found(std::string_view id, Where where) {
  return {CaptureConsentErrorKind::NotFound, std::string(id), where};
}
CaptureConsentError CaptureConsentError::not_a_snapshot(std::string_view id, Where where) {
  return {CaptureConsentErrorKind::NotASnapshot, std::string(id), where};
}
CaptureConsentError CaptureConsentError::not_in_effect(std::string_view id, Where where) {
  return {CaptureConsentErrorKind::NotInEffect, std::string(id), where};
}
CaptureConsentError CaptureConsentError::not_capture_consent(std::string_view id, Where where) {
  return {CaptureConsentErrorKind::NotCaptureConsent, std::string(id), where};
}
CaptureConsentError CaptureConsentError::scope_refused(std::string_view id,
                                                       std::string_view node_type, Where where) {
  return {CaptureConsentErrorKind::ScopeRefused,
          std::string(id) + " does not allow " + std::string(node_type), where};
}
CaptureConsentError CaptureConsentError::vault(VaultError error, Where where) {
  CaptureConsentError out{CaptureConsentErrorKind::Vault, error.message(), where};
  out.vault_error = std::move(error);
  return out;
}

VaultError CaptureConsentError::to_vault_error() const {
  if (kind == CaptureConsentErrorKind::Vault && vault_error) return *vault_error;
  return VaultError::invalid_input("consent: " + message(), where);
}

bool snapshot_in_effect(const DecryptedNode& node, const qm_base::UnixTime& now) {
  if (node.node_type != "ConsentSnapshot") return false;
  if (node.status != qm_vault_core::kActiveStatus) return false;
  if (qm_consent::is_revocation(node.payload)) return false;
  const auto expiry = qm_consent::expiry(node.payload);
  if (!expiry) return false;  // unreadable: never in effect
  return !expiry->has_value() || now < **expiry;
}

Json stamp_consent_ref(Json payload, std::string_view consent_ref) {
  if (payload.is_object()) payload["consent_snapshot_ref"] = std::string(consent_ref);
  return payload;
}

namespace adapter {

std::string VaultCoreAdapter::now_rfc3339_seconds() const {
  return qm_consent::rfc3339_seconds(env_->now());
}

VaultResult<std::string> VaultCoreAdapter::insert_consent_snapshot(
    Json payload, std::optional<std::string> dedup_key,
    std::optional<std::string> consent_receipt_hash) const {
  qm_vault_core::InsertNodeRequest request;
  request.node_type = "ConsentSnapshot";
  request.node_class = "Audit";
  request.ring = "R4";
  request.schema_version = "1.4.0";
  request.source_kind = "APP";
  request.device_id = device_id_;
  request.wrapped_vmk = placeholder_wrapped_vmk();
  request.dedup_key = std::move(dedup_key);
  request.consent_receipt_hash = std::move(consent_receipt_hash);
  request.payload = std::move(payload);
  return vault_->insert_node(std::move(request));
}

VaultResult<std::vector<DecryptedNode>> VaultCoreAdapter::consent_snapshots(
    bool include_inactive) const {
  qm_vault_core::NodeQuery query;
  query.node_type = "ConsentSnapshot";
  query.limit = kSnapshotReadLimit;
  query.include_inactive = include_inactive;
  QM_TRY_ASSIGN(std::vector<DecryptedNode> nodes, vault_->query_nodes(query));
  if (include_inactive) return nodes;
  const qm_base::UnixTime now = env_->now();
  std::erase_if(nodes, [&](const DecryptedNode& node) { return !snapshot_in_effect(node, now); });
  return nodes;
}

qm_base::Result<DecryptedNode, CaptureConsentError> VaultCoreAdapter::consent_snapshot_in_effect(
    std::string_view id) const {
  if (is_blank(id)) return qm_base::make_unexpected(CaptureConsentError::missing_id());
  auto found = vault_->get_node(id);
  if (!found) return qm_base::make_unexpected(CaptureConsentError::vault(found.error()));
  if (!found->has_value()) return qm_base::make_unexpected(CaptureConsentError::not_found(id));
  DecryptedNode node = std::move(**found);
  if (node.node_type != "ConsentSnapshot") {
    return qm_base::make_unexpected(CaptureConsentError::not_a_snapshot(id));
  }
  if (!snapshot_in_effect(node, env_->now())) {
    return qm_base::make_unexpected(CaptureConsentError::not_in_effect(id));
  }
  return node;
}

qm_base::Result<DecryptedNode, CaptureConsentError> VaultCoreAdapter::capture_consent_in_effect(
    std::string_view id) const {
  QM_TRY_ASSIGN(DecryptedNode node, consent_snapshot_in_effect(id));
  if (!qm_consent::is_capture_consent(node.payload)) {
    return qm_base::make_unexpected(CaptureConsentError::not_capture_consent(id));
  }
  return node;
}

qm_base::Result<void, CaptureConsentError> VaultCoreAdapter::require_capture_consent(
    const std::optional<std::string_view>& id, const std::vector<NodeKindRing>& pairs) const {
  if (!id || is_blank(*id)) return qm_base::make_unexpected(CaptureConsentError::missing_id());
  QM_TRY_ASSIGN(const DecryptedNode node, capture_consent_in_effect(*id));
  for (const NodeKindRing& pair : pairs) {
    if (!qm_consent::scopes_allow(node.payload, pair.node_type, pair.ring)) {
      return qm_base::make_unexpected(CaptureConsentError::scope_refused(*id, pair.node_type));
    }
  }
  return {};
}

VaultResult<std::optional<std::string>> VaultCoreAdapter::onboarding_consent_snapshot_id() const {
  QM_TRY_ASSIGN(const std::vector<DecryptedNode> nodes, consent_snapshots(false));
  for (const DecryptedNode& node : nodes) {
    if (kind_is(node, "onboarding_capture")) return std::optional<std::string>(node.node_id);
  }
  return std::optional<std::string>{};
}

VaultResult<std::string> VaultCoreAdapter::mint_onboarding_consent_snapshot(
    std::string_view subject) const {
  QM_TRY_ASSIGN(std::optional<std::string> existing, onboarding_consent_snapshot_id());
  if (existing) return std::move(*existing);
  return insert_consent_snapshot(
      qm_consent::onboarding_snapshot_payload(subject, now_rfc3339_seconds()), std::nullopt,
      std::nullopt);
}

VaultResult<std::vector<TermsAcceptance>> VaultCoreAdapter::terms_acceptances(
    std::string_view subject) const {
  std::vector<TermsAcceptance> out;
  if (is_blank(subject)) return out;
  QM_TRY_ASSIGN(std::vector<DecryptedNode> nodes, consent_snapshots(true));
  for (DecryptedNode& node : nodes) {
    if (!subject_is(node, subject)) continue;
    auto read = qm_consent::terms_acceptance_in(node.payload);
    if (!read) continue;
    // A superseded Terms acceptance no longer counts; Terms fields carried by
    // an AI-features consent count whatever its status.
    if (!read->from_ai_features && node.status != qm_vault_core::kActiveStatus) continue;
    out.push_back(TermsAcceptance{std::move(node), std::move(read->terms_version),
                                  std::move(read->terms_accepted_at),
                                  std::move(read->terms_text_sha256), read->from_ai_features});
  }
  std::stable_sort(out.begin(), out.end(), [](const TermsAcceptance& a, const TermsAcceptance& b) {
    if (a.terms_accepted_at != b.terms_accepted_at) {
      return a.terms_accepted_at > b.terms_accepted_at;
    }
    if (a.recorded_with_ai_features != b.recorded_with_ai_features) {
      return !a.recorded_with_ai_features;
    }
    return a.node.node_id < b.node.node_id;
  });
  return out;
}

VaultResult<std::optional<TermsAcceptance>> VaultCoreAdapter::terms_acceptance(
    std::string_view subject) const {
  QM_TRY_ASSIGN(std::vector<TermsAcceptance> all, terms_acceptances(subject));
  if (all.empty()) return std::optional<TermsAcceptance>{};
  return std::optional<TermsAcceptance>(std::move(all.front()));
}

VaultResult<std::vector<DecryptedNode>> VaultCoreAdapter::ai_features_consents_in_effect(
    std::string_view subject) const {
  std::vector<DecryptedNode> kept;
  if (is_blank(subject)) return kept;
  QM_TRY_ASSIGN(std::vector<DecryptedNode> nodes, consent_snapshots(false));
  for (DecryptedNode& node : nodes) {
    if (kind_is(node, "ai_features") && subject_is(node, subject)) kept.push_back(std::move(node));
  }
  std::set<std::string, std::less<>> replaced;
  for (const DecryptedNode& node : kept) {
    const Json* replaces = qm_base::json_pointer(node.payload, "/extensions/replaces");
    if (replaces == nullptr || !replaces->is_array()) continue;
    for (const Json& id : *replaces) {
      if (id.is_string()) replaced.insert(id.get<std::string>());
    }
  }
  std::stable_partition(kept.begin(), kept.end(), [&](const DecryptedNode& node) {
    return !replaced.contains(node.node_id);
  });
  return kept;
}

VaultResult<std::optional<DecryptedNode>> VaultCoreAdapter::ai_features_consent(
    std::string_view subject) const {
  QM_TRY_ASSIGN(std::vector<DecryptedNode> all, ai_features_consents_in_effect(subject));
  if (all.empty()) return std::optional<DecryptedNode>{};
  return std::optional<DecryptedNode>(std::move(all.front()));
}

VaultResult<bool> VaultCoreAdapter::any_ai_features_consent_in_effect() const {
  QM_TRY_ASSIGN(const std::vector<DecryptedNode> nodes, consent_snapshots(false));
  return std::any_of(nodes.begin(), nodes.end(),
                     [](const DecryptedNode& node) { return kind_is(node, "ai_features"); });
}

}  // namespace adapter
}  // namespace qm_vault
