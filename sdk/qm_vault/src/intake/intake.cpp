// Intake claims: writing the person's intake answers and reading them back.
#include "qm_vault/intake.h"

#include <algorithm>
#include <set>

#include "qm_protocol/schema_payload_builders.h"
#include "qm_vault/adapter.h"
#include "qm_vault/facts.h"

namespace qm_vault::intake {

using qm_base::Json;
using qm_vault_core::DecryptedNode;
using qm_vault_core::VaultError;
using qm_vault_core::VaultErrorKind;
using qm_vault_core::VaultResult;

namespace {

constexpr std::uint64_t kClaimReadLimit = 20000;

Json claim_payload(qm_protocol::ClaimKind kind, std::string_view subject_ref,
                   const std::string& asserted_time, std::string text, Json extensions) {
  qm_protocol::ClaimPayloadInput input;
  input.subject_ref = std::string(subject_ref);
  input.claim_kind = kind;
  input.source_kind = qm_protocol::AuthoritySourceKind::patient;
  input.asserted_by_ref = std::string(subject_ref);
  input.times.asserted_time = asserted_time;
  input.text = std::move(text);
  input.extensions = std::move(extensions);
  return qm_protocol::build_claim_payload(std::move(input));
}

// Writes one claim and returns the id of the node under its key (the new one,
// or the one stored before).
VaultResult<std::pair<bool, std::optional<std::string>>> write_claim(
    const adapter::VaultCoreAdapter& adapter, Json payload, const std::string& key) {
  QM_TRY_ASSIGN(const bool inserted, insert_intake_claim(adapter, std::move(payload), key));
  QM_TRY_ASSIGN(std::optional<DecryptedNode> node, adapter.vault()->get_node_by_dedup_key(key));
  std::optional<std::string> id;
  if (node) id = node->node_id;
  return std::make_pair(inserted, std::move(id));
}

}  // namespace

std::vector<DecryptedNode> active_intake_claims(qm_vault_core::VaultCore& vault) {
  qm_vault_core::NodeQuery query;
  query.node_type = "Claim";
  query.limit = kClaimReadLimit;
  auto nodes = vault.query_nodes(query);
  std::vector<DecryptedNode> out;
  if (!nodes) return out;
  for (DecryptedNode& node : *nodes) {
    if (clinical::intake_field(node)) out.push_back(std::move(node));
  }
  return out;
}

VaultResult<bool> insert_intake_claim(const adapter::VaultCoreAdapter& adapter, Json payload,
                                      std::string dedup_key) {
  qm_vault_core::InsertNodeRequest request;
  request.node_type = "Claim";
  request.node_class = "Claim";
  request.ring = "R2";
  request.schema_version = "0.1";
  request.source_kind = "onboarding-intake";
  request.device_id = adapter.device_id();
  request.dedup_key = std::move(dedup_key);
  request.wrapped_vmk = placeholder_wrapped_vmk();
  request.payload = std::move(payload);
  auto inserted = adapter.vault()->insert_node(std::move(request));
  if (inserted) return true;
  if (inserted.error().kind == VaultErrorKind::DuplicateDedupKey) return false;
  return tl::make_unexpected(std::move(inserted.error()));
}

VaultResult<bool> write_intake_claims(const adapter::VaultCoreAdapter& adapter,
                                      const IntakePreferences& preferences,
                                      std::string_view subject_ref) {
  const std::optional<std::string> asserted = facts::rfc3339_of_ms(preferences.updated_at_ms);
  if (!asserted) {
    return tl::make_unexpected(VaultError::invalid_input(
        "updated_at_ms is not epoch milliseconds within the years 1 to 9999"));
  }
  const std::vector<DecryptedNode> earlier = active_intake_claims(*adapter.vault());
  const std::string at = std::to_string(preferences.updated_at_ms);
  bool any_inserted = false;
  std::set<std::string> current;

  if (preferences.activity_level) {
    Json ext = {{"intake_field", "activity_level"}, {"updated_at_ms", preferences.updated_at_ms}};
    if (preferences.extra_json) ext["extra_json"] = *preferences.extra_json;
    QM_TRY_ASSIGN(auto written,
                  write_claim(adapter,
                              claim_payload(qm_protocol::ClaimKind::behavior_claim, subject_ref,
                                            *asserted, *preferences.activity_level, std::move(ext)),
                              "intake_behavior:activity_level:" + at));
    any_inserted = any_inserted || written.first;
    if (written.second) current.insert(*written.second);
  }
  if (!preferences.health_priorities.empty()) {
    std::string joined;
    for (const std::string& priority : preferences.health_priorities) {
      if (!joined.empty()) joined += ", ";
      joined += priority;
    }
    Json ext = {{"intake_field", "health_priorities"},
                {"updated_at_ms", preferences.updated_at_ms},
                {"priorities", preferences.health_priorities}};
    if (preferences.extra_json) ext["extra_json"] = *preferences.extra_json;
    QM_TRY_ASSIGN(auto written,
                  write_claim(adapter,
                              claim_payload(qm_protocol::ClaimKind::goal_claim, subject_ref,
                                            *asserted, std::move(joined), std::move(ext)),
                              "intake_goal:health_priorities:" + at));
    any_inserted = any_inserted || written.first;
    if (written.second) current.insert(*written.second);
  }

  // Only now that the answers stand are the earlier ones retired; a claim
  // under this write's own keys (a repeated write) stays. Failures here are
  // not reported: the new answers are stored either way.
  for (const DecryptedNode& node : earlier) {
    if (current.contains(node.node_id)) continue;
    (void)adapter.supersede_linked(node.node_id, "superseded", "intake_answers_replaced",
                                   subject_ref, std::nullopt);
  }
  return any_inserted;
}

std::optional<IntakePreferences> read_intake_preferences(const adapter::VaultCoreAdapter& adapter) {
  const std::vector<DecryptedNode> claims = active_intake_claims(*adapter.vault());
  if (claims.empty()) return std::nullopt;
  IntakePreferences out;
  for (const DecryptedNode& node : claims) {
    const std::optional<std::string> field = clinical::intake_field(node);
    const Json& ext = node.payload.at("extensions");
    if (const auto it = ext.find("updated_at_ms"); it != ext.end() && it->is_number_integer()) {
      const std::int64_t value = it->is_number_unsigned()
                                     ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                                           it->get<std::uint64_t>(), INT64_MAX))
                                     : it->get<std::int64_t>();
      out.updated_at_ms = std::max(out.updated_at_ms, value);
    }
    if (field == "activity_level") {
      const auto statement = node.payload.find("statement");
      const Json* text = nullptr;
      if (statement != node.payload.end() && statement->is_object()) {
        const auto t = statement->find("text");
        if (t != statement->end() && t->is_string()) text = &*t;
      }
      out.activity_level =
          text != nullptr ? std::optional<std::string>(text->get<std::string>()) : std::nullopt;
    } else if (field == "health_priorities") {
      const auto priorities = ext.find("priorities");
      if (priorities != ext.end() && priorities->is_array()) {
        out.health_priorities.clear();
        for (const Json& item : *priorities) {
          if (item.is_string()) out.health_priorities.push_back(item.get<std::string>());
        }
      }
    }
    if (!out.extra_json) {
      const auto extra = ext.find("extra_json");
      if (extra != ext.end() && extra->is_string()) out.extra_json = extra->get<std::string>();
    }
  }
  return out;
}

}  // namespace qm_vault::intake
