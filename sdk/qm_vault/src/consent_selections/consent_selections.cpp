// Consent snapshot selections and the consent-bound release of query results.
#include "qm_vault/consent_selections.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "qm_consent/snapshot.h"

namespace qm_vault {
namespace {

using qm_vault_core::DecryptedNode;

std::optional<std::string> top_text(const qm_base::Json& payload, std::string_view key) {
  if (!payload.is_object()) return std::nullopt;
  auto found = payload.find(key);
  if (found == payload.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

template <class Keep>
std::vector<DecryptedNode> keep_if(std::vector<DecryptedNode> nodes, Keep keep) {
  std::vector<DecryptedNode> kept;
  for (DecryptedNode& node : nodes) {
    if (keep(node)) kept.push_back(std::move(node));
  }
  return kept;
}

}  // namespace

std::vector<DecryptedNode> select_snapshots_in_effect(std::vector<DecryptedNode> nodes,
                                                      const qm_base::UnixTime& now) {
  return keep_if(std::move(nodes),
                 [&](const DecryptedNode& node) { return snapshot_in_effect(node, now); });
}

std::vector<DecryptedNode> select_ai_features_consents(std::vector<DecryptedNode> nodes,
                                                       std::string_view subject) {
  return keep_if(std::move(nodes), [&](const DecryptedNode& node) {
    return qm_consent::is_ai_features_consent(node.payload) &&
           top_text(node.payload, "subject_ref") == subject;
  });
}

std::optional<DecryptedNode> find_onboarding_capture_snapshot(std::vector<DecryptedNode> nodes) {
  for (DecryptedNode& node : nodes) {
    if (qm_consent::consent_kind(node.payload) == "onboarding_capture") return std::move(node);
  }
  return std::nullopt;
}

std::vector<TermsAcceptance> select_terms_acceptances(std::vector<DecryptedNode> nodes,
                                                      std::string_view subject) {
  std::vector<TermsAcceptance> entries;
  for (DecryptedNode& node : nodes) {
    if (top_text(node.payload, "subject_ref") != subject) continue;
    auto terms = qm_consent::terms_acceptance_in(node.payload);
    if (!terms) continue;
    if (!terms->from_ai_features && node.status != "active") continue;
    entries.push_back(TermsAcceptance{
        std::move(node), std::move(terms->terms_version), std::move(terms->terms_accepted_at),
        std::move(terms->terms_text_sha256), terms->from_ai_features});
  }
  return entries;
}

qm_vault_core::VaultResult<ConsentMap> collect_capture_snapshots(
    const VaultCoreAdapter& adapter, const std::vector<std::string>& snapshot_ids) {
  ConsentMap consents;
  for (const std::string& id : snapshot_ids) {
    auto snapshot = adapter.capture_consent_in_effect(id);
    if (!snapshot) {
      if (snapshot.error().kind == CaptureConsentErrorKind::Vault) {
        return tl::make_unexpected(snapshot.error().to_vault_error());
      }
      continue;
    }
    consents.insert_or_assign(snapshot->node_id, std::move(snapshot->payload));
  }
  return consents;
}

std::vector<DecryptedNode> release_consented_nodes(std::vector<DecryptedNode> nodes,
                                                   const ConsentMap& consents, std::size_t limit) {
  std::vector<DecryptedNode> released;
  if (consents.empty()) return released;
  for (DecryptedNode& node : nodes) {
    if (released.size() >= limit) break;
    auto ref = top_text(node.payload, "consent_snapshot_ref");
    if (!ref || ref->empty()) continue;
    auto snapshot = consents.find(*ref);
    if (snapshot == consents.end()) continue;
    if (!qm_consent::scopes_allow(snapshot->second, node.node_type, node.ring)) continue;
    released.push_back(std::move(node));
  }
  return released;
}

}  // namespace qm_vault
