// Observations, medication doses and self-reported facts: their keys,
// payloads and writers, the listing of observations and the reconciliation
// of a category's facts with the person's current selection.
#include "qm_vault/facts.h"

#include <algorithm>
#include <cmath>

#include "qm_base/unicode.h"
#include "qm_protocol/schema_payload_builders.h"
#include "qm_vault/adapter.h"
#include "qm_vault/consent_snapshots.h"
#include "qm_vault/health_event/event_payload.h"
#include "qm_vault/history_union.h"
#include "qm_vault/printable_filters.h"
#include "qm_vault_core/vault.h"

namespace qm_vault {

using qm_base::Json;
using qm_vault_core::DecryptedNode;
using qm_vault_core::VaultError;
using qm_vault_core::VaultErrorKind;

std::string MedicationTaken::dedup_key() const {
  const std::string slot = schedule_ref ? *schedule_ref : qm_base::to_lower(med_name);
  return "lifemoment:med_taken:" + slot + ":" + std::to_string(dose_time_ms);
}

std::string SelfReportedFact::dedup_key() const {
  std::string key = "claim:selfreport:";
  key += fact_category_name(category);
  key += ":" + subject + ":" + label;
  if (supersede_slot) key += ":" + std::to_string(captured_at_ms);
  return key;
}

namespace facts {
namespace {

// Active Claim nodes read per fact write at most.
constexpr std::uint64_t kClaimReadLimit = 20000;

VaultError invalid(std::string text) { return VaultError::invalid_input(std::move(text)); }

VaultResult<std::string> time_text(std::int64_t ms, std::string_view what) {
  auto text = rfc3339_of_ms(ms);
  if (!text) {
    return tl::make_unexpected(
        invalid(std::string(what) + " is not epoch milliseconds within the years 1 to 9999"));
  }
  return std::move(*text);
}

VaultResult<void> finite(const std::optional<double>& value, std::string_view what) {
  if (value && !std::isfinite(*value)) {
    return tl::make_unexpected(invalid(std::string(what) + " is not a finite number"));
  }
  return {};
}

VaultResult<void> require_consent(const adapter::VaultCoreAdapter& adapter,
                                  const std::optional<std::string>& consent_ref,
                                  std::string node_type) {
  std::optional<std::string_view> id;
  if (consent_ref) id = *consent_ref;
  QM_TRY(adapter.require_capture_consent(id, {NodeKindRing{std::move(node_type), "R2"}}),
         [](const CaptureConsentError& e) { return e.to_vault_error(); });
  return {};
}

qm_vault_core::InsertNodeRequest request_for(const adapter::VaultCoreAdapter& adapter,
                                             std::string node_type, std::string node_class,
                                             std::string source_kind, std::string dedup_key,
                                             Json payload) {
  qm_vault_core::InsertNodeRequest request;
  request.node_type = std::move(node_type);
  request.node_class = std::move(node_class);
  request.ring = "R2";
  request.schema_version = "0.1";
  request.source_kind = std::move(source_kind);
  request.device_id = adapter.device_id();
  request.dedup_key = std::move(dedup_key);
  request.wrapped_vmk = placeholder_wrapped_vmk();
  request.payload = std::move(payload);
  return request;
}

// Inserts the node; a taken dedup key is success without an id.
VaultResult<std::optional<std::string>> insert_once(const adapter::VaultCoreAdapter& adapter,
                                                    qm_vault_core::InsertNodeRequest request) {
  auto inserted = adapter.vault()->insert_node(std::move(request));
  if (inserted) return std::optional<std::string>(std::move(*inserted));
  if (inserted.error().kind == VaultErrorKind::DuplicateDedupKey) {
    return std::optional<std::string>{};
  }
  return tl::make_unexpected(std::move(inserted.error()));
}

qm_protocol::MomentKind moment_kind_of(ObservationKind kind) {
  switch (kind) {
    case ObservationKind::Symptom:
      return qm_protocol::MomentKind::symptom_episode;
    case ObservationKind::Mood:
      return qm_protocol::MomentKind::mood;
    case ObservationKind::Activity:
      break;
  }
  return qm_protocol::MomentKind::exercise;
}

std::string_view observation_kind_word(ObservationKind kind) {
  switch (kind) {
    case ObservationKind::Symptom:
      return "symptom";
    case ObservationKind::Mood:
      return "mood";
    case ObservationKind::Activity:
      break;
  }
  return "activity";
}

qm_protocol::ClaimKind claim_kind_of(SelfReportedFactCategory category) {
  switch (category) {
    case SelfReportedFactCategory::ActivityLevel:
      return qm_protocol::ClaimKind::behavior_claim;
    case SelfReportedFactCategory::HealthPriority:
    case SelfReportedFactCategory::HealthGoal:
      return qm_protocol::ClaimKind::goal_claim;
    case SelfReportedFactCategory::FamilyHistory:
      break;
  }
  return qm_protocol::ClaimKind::condition_claim;
}

VaultResult<std::vector<DecryptedNode>> active_claims(const adapter::VaultCoreAdapter& adapter) {
  qm_vault_core::NodeQuery query;
  query.node_type = "Claim";
  query.limit = kClaimReadLimit;
  auto nodes = adapter.vault()->query_nodes(query);
  // A failed read counts as no stored facts.
  if (!nodes) return std::vector<DecryptedNode>{};
  return std::move(*nodes);
}

// Retires an earlier fact as superseded with a retraction record naming
// `reason`. True when the fact changed.
VaultResult<bool> retire_fact(const adapter::VaultCoreAdapter& adapter, const DecryptedNode& node,
                              std::string_view reason, std::string_view subject_ref) {
  return adapter.supersede_linked(node.node_id, "superseded", reason, subject_ref, std::nullopt);
}

VaultResult<void> check_fact(const adapter::VaultCoreAdapter& adapter,
                             const SelfReportedFact& fact) {
  QM_TRY(require_consent(adapter, fact.consent_ref, "Claim"));
  // Keys join subject and label with ":" and no lengths.
  if (fact.subject.find(':') != std::string::npos || fact.label.find(':') != std::string::npos) {
    return tl::make_unexpected(
        invalid("a self-reported fact's subject and label may not contain \":\""));
  }
  QM_TRY(time_text(fact.captured_at_ms, "captured_at_ms"));
  return {};
}

}  // namespace

std::optional<std::string> rfc3339_of_ms(std::int64_t ms) {
  return health_event::rfc3339_at_offset(ms, std::nullopt);
}

std::optional<std::string> fact_label_of(const DecryptedNode& node) {
  if (!node.payload.is_object()) return std::nullopt;
  const auto ext = node.payload.find("extensions");
  if (ext == node.payload.end() || !ext->is_object()) return std::nullopt;
  const auto label = ext->find("fact_label");
  if (label == ext->end() || !label->is_string()) return std::nullopt;
  return label->get<std::string>();
}

MedicationLine medication_line(const DecryptedNode& node) { return medication_row(node); }

VaultResult<std::optional<std::string>> write_observation(
    const adapter::VaultCoreAdapter& adapter, const Observation& observation,
    std::string_view subject_ref, const std::optional<std::string>& consent_ref) {
  QM_TRY(require_consent(adapter, consent_ref, "LifeMoment"));
  QM_TRY_ASSIGN(std::string event_time, time_text(observation.observed_at_ms, "observed_at_ms"));
  QM_TRY_ASSIGN(std::string recorded_time,
                time_text(observation.provenance.captured_at_ms, "captured_at_ms"));
  QM_TRY(finite(observation.valence, "valence"));
  QM_TRY(finite(observation.energy, "energy"));
  QM_TRY(finite(observation.provenance.asr_confidence, "asr_confidence"));

  qm_protocol::LifeMomentPayloadInput input;
  input.event_time = std::move(event_time);
  input.recorded_time = std::move(recorded_time);
  input.subject_ref = std::string(subject_ref);
  input.moment_kind = moment_kind_of(observation.kind);
  input.title = observation.name;
  input.narrative = observation.note;
  input.attributes.severity = observation.severity;
  input.attributes.body_location = observation.body_site;
  if (observation.duration_min) {
    std::int64_t seconds = 0;
    if (__builtin_mul_overflow(*observation.duration_min, std::int64_t{60}, &seconds)) {
      return tl::make_unexpected(invalid("duration_min is out of range"));
    }
    input.attributes.duration_seconds = seconds;
  }
  Json extensions = {{"provenance", write_provenance_json(observation.provenance)},
                     {"observation_kind", std::string(observation_kind_word(observation.kind))}};
  if (observation.valence) extensions["valence"] = *observation.valence;
  if (observation.energy) extensions["energy"] = *observation.energy;
  input.extensions = std::move(extensions);
  Json payload = qm_protocol::build_lifemoment_payload(std::move(input));
  if (consent_ref) payload = stamp_consent_ref(std::move(payload), *consent_ref);
  return insert_once(adapter,
                     request_for(adapter, "LifeMoment", "Event", observation.provenance.source,
                                 health_event::life_moment_id(observation), std::move(payload)));
}

VaultResult<std::vector<Observation>> list_observations(const adapter::VaultCoreAdapter& adapter,
                                                        std::optional<ObservationKind> kind,
                                                        std::uint64_t limit) {
  const std::shared_ptr<HistoryRows> history = adapter.history();
  std::vector<Observation> out;
  qm_vault_core::NodeQuery query;
  query.node_type = "LifeMoment";
  // A store that cannot be read is an error, never an empty list; a record
  // that will not open is passed over.
  QM_TRY_ASSIGN(const auto heads, adapter.vault()->query_node_heads(query));
  for (const qm_vault_core::NodeHead& head : heads) {
    auto node = adapter.vault()->get_node(head.node_id);
    if (!node || !node->has_value()) continue;
    auto observation = observation_from_node(**node);
    if (observation && matches_kind(kind, *observation)) out.push_back(std::move(*observation));
  }
  if (history != nullptr) {
    QM_TRY_ASSIGN(const auto rows, history->rows(query));
    for (const DecryptedNode& node : rows) {
      auto observation = observation_from_node(node);
      if (observation && matches_kind(kind, *observation)) out.push_back(std::move(*observation));
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const Observation& a, const Observation& b) {
    return a.observed_at_ms > b.observed_at_ms;
  });
  if (limit < out.size()) out.resize(limit);
  return out;
}

VaultResult<std::optional<std::string>> assert_medication_taken(
    const adapter::VaultCoreAdapter& adapter, const MedicationTaken& dose,
    std::string_view subject_ref, const std::optional<std::string>& consent_ref) {
  QM_TRY(require_consent(adapter, consent_ref, "LifeMoment"));
  QM_TRY_ASSIGN(std::string scheduled, time_text(dose.dose_time_ms, "dose_time_ms"));
  QM_TRY_ASSIGN(std::string taken, time_text(dose.taken_at_ms, "taken_at_ms"));

  qm_protocol::LifeMomentPayloadInput input;
  input.event_time = scheduled;
  input.recorded_time = taken;
  input.subject_ref = std::string(subject_ref);
  input.moment_kind = qm_protocol::MomentKind::adherence_action;
  input.title =
      dose.dose ? "Took " + dose.med_name + " (" + *dose.dose + ")" : "Took " + dose.med_name;
  Json extensions = {{"adherence_status", "taken"},
                     {"medication_name", dose.med_name},
                     {"scheduled_time", scheduled},
                     {"taken_at", taken},
                     {"source", dose.source}};
  if (dose.dose) extensions["dose"] = *dose.dose;
  if (dose.schedule_ref) extensions["schedule_ref"] = *dose.schedule_ref;
  if (dose.app_build) extensions["app_build"] = *dose.app_build;
  input.extensions = std::move(extensions);
  Json payload = qm_protocol::build_lifemoment_payload(std::move(input));
  if (consent_ref) payload = stamp_consent_ref(std::move(payload), *consent_ref);
  return insert_once(adapter, request_for(adapter, "LifeMoment", "Event", dose.source,
                                          dose.dedup_key(), std::move(payload)));
}

VaultResult<std::optional<std::string>> assert_self_reported_fact(
    const adapter::VaultCoreAdapter& adapter, const SelfReportedFact& fact,
    std::string_view subject_ref) {
  QM_TRY(check_fact(adapter, fact));
  if (fact.supersede_slot) {
    QM_TRY_ASSIGN(std::vector<DecryptedNode> claims, active_claims(adapter));
    const std::vector<DecryptedNode> answers =
        select_slot_answers(std::move(claims), *fact.supersede_slot);
    for (const DecryptedNode& node : answers) {
      if (fact_label_of(node) == fact.label) return std::optional<std::string>{};
    }
    for (const DecryptedNode& node : answers) {
      QM_TRY(retire_fact(adapter, node, "superseded_by_self_report", subject_ref));
    }
  }

  qm_protocol::ClaimPayloadInput input;
  input.subject_ref = std::string(subject_ref);
  input.claim_kind = claim_kind_of(fact.category);
  input.source_kind = qm_protocol::AuthoritySourceKind::patient;
  input.asserted_by_ref = std::string(subject_ref);
  QM_TRY_ASSIGN(input.times.effective_start, time_text(fact.captured_at_ms, "captured_at_ms"));
  input.text = fact.display_text;
  Json extensions = {{"self_reported", true},
                     {"fact_category", std::string(fact_category_name(fact.category))},
                     {"fact_subject", fact.subject},
                     {"fact_label", fact.label},
                     {"source", fact.source}};
  if (fact.supersede_slot) extensions["supersede_slot"] = *fact.supersede_slot;
  if (fact.app_build) extensions["app_build"] = *fact.app_build;
  if (fact.structured) {
    Json structured = Json::object();
    for (const auto& [key, value] : *fact.structured) structured[key] = value;
    extensions["structured"] = std::move(structured);
  }
  input.extensions = std::move(extensions);
  Json payload = qm_protocol::build_claim_payload(std::move(input));
  if (fact.consent_ref) payload = stamp_consent_ref(std::move(payload), *fact.consent_ref);
  return insert_once(adapter, request_for(adapter, "Claim", "Claim", fact.source, fact.dedup_key(),
                                          std::move(payload)));
}

VaultResult<std::uint32_t> reconcile_self_reported_facts(
    const adapter::VaultCoreAdapter& adapter, SelfReportedFactCategory category,
    std::string_view subject, const std::vector<SelfReportedFact>& selected,
    std::string_view subject_ref) {
  for (const SelfReportedFact& fact : selected) QM_TRY(check_fact(adapter, fact));
  QM_TRY_ASSIGN(std::vector<DecryptedNode> claims, active_claims(adapter));
  std::uint32_t retired = 0;
  for (const DecryptedNode& node : select_category_facts(std::move(claims), category, subject)) {
    const std::optional<std::string> label = fact_label_of(node);
    const bool kept =
        label && std::any_of(selected.begin(), selected.end(),
                             [&](const SelfReportedFact& f) { return f.label == *label; });
    if (kept) continue;
    QM_TRY_ASSIGN(const bool changed,
                  retire_fact(adapter, node, "deselected_self_report", subject_ref));
    if (changed) ++retired;
  }
  for (const SelfReportedFact& fact : selected) {
    QM_TRY(assert_self_reported_fact(adapter, fact, subject_ref));
  }
  return retired;
}

}  // namespace facts
}  // namespace qm_vault
