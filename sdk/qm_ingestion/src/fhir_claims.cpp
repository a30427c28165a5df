// The five FHIR claim resources. They share one shape and differ in the keys
// read, the placeholder statement, the claim kind, the extensions kept, the
// time taken and the provenance level.
#include "qm_ingestion/fhir_claims.h"

#include <utility>

#include "fhir_reading.h"

namespace qm_ingestion {
namespace {

using fhir::Json;
using qm_protocol::ClaimKind;

struct ClaimShape {
  std::string_view resource_type;
  std::string_view concept_key;
  std::string_view placeholder;
  ClaimKind kind;
  std::string_view subtype;
  std::optional<std::string_view> asserted_key;
  std::string_view effective_key;
  // The node time falls back to the asserted time (Condition, allergy).
  bool time_falls_back_to_asserted;
  ProvenanceLevel level;
};

CanonicalNode build_claim(const ClaimShape& shape, std::string_view issuer_id,
                          std::string_view subject, const std::string& id, const Json& resource,
                          fhir::Extensions extensions) {
  const Json& cc = fhir::member_or_null(resource, shape.concept_key);
  qm_protocol::ClaimPayloadInput claim;
  claim.subject_ref = std::string(subject);
  claim.claim_kind = shape.kind;
  claim.source_kind = qm_protocol::AuthoritySourceKind::clinician;
  claim.text = fhir::codeable_text(cc).value_or(std::string(shape.placeholder));
  claim.codings = fhir::collect_codings(fhir::member_or_null(cc, "coding"));
  if (shape.asserted_key) claim.times.asserted_time = fhir::text_at(resource, *shape.asserted_key);
  claim.times.effective_start = fhir::text_at(resource, shape.effective_key);
  claim.extensions = std::move(extensions).take();

  std::optional<std::string> time = claim.times.effective_start;
  if (!time && shape.time_falls_back_to_asserted) time = claim.times.asserted_time;
  CanonicalNode node = fhir::base_node(issuer_id, subject, shape.resource_type, id, time);
  node.payload = qm_protocol::build_claim_payload(std::move(claim));
  node.node_type = "Claim";
  node.node_class = "Claim";
  node.ring = "R3";
  node.subtype = std::string(shape.subtype);
  node.provenance_level = shape.level;
  return node;
}

std::optional<std::string> status_code(const Json& resource, std::string_view key) {
  return fhir::first_coding_code(fhir::member_or_null(resource, key));
}

// The manifestation texts of every reaction, joined by ", ".
std::optional<std::string> reaction_text(const Json& resource) {
  const Json::array_t* reactions = qm_base::get_array(resource, "reaction");
  if (reactions == nullptr) return std::nullopt;
  std::optional<std::string> joined;
  for (const Json& reaction : *reactions) {
    const Json::array_t* manifestations = qm_base::get_array(reaction, "manifestation");
    if (manifestations == nullptr) continue;
    for (const Json& manifestation : *manifestations) {
      auto text = fhir::codeable_text(manifestation);
      if (!text) continue;
      if (joined) {
        *joined += ", ";
        *joined += *text;
      } else {
        joined = std::move(text);
      }
    }
  }
  return joined;
}

// The first dosage's text: from "dosage", or from "dosageInstruction" only
// when there is no "dosage" key at all.
std::optional<std::string> dosage_text(const Json& resource) {
  const Json* dosage = qm_base::get_member(resource, "dosage");
  if (dosage == nullptr) dosage = qm_base::get_member(resource, "dosageInstruction");
  if (dosage == nullptr) return std::nullopt;
  const Json::array_t* array = qm_base::as_array(*dosage);
  if (array == nullptr || array->empty()) return std::nullopt;
  return fhir::text_at(array->front(), "text");
}

}  // namespace

std::optional<CanonicalNode> normalize_condition(std::string_view issuer_id,
                                                 std::string_view subject, const Json& resource) {
  static constexpr ClaimShape kShape{"Condition",
                                     "code",
                                     "(no description)",
                                     ClaimKind::condition_claim,
                                     "condition_claim",
                                     "recordedDate",
                                     "onsetDateTime",
                                     true,
                                     ProvenanceLevel::Clinical};
  const auto id = fhir::text_at(resource, "id");
  if (!id) return std::nullopt;
  fhir::Extensions extensions;
  extensions.put("clinical_status", status_code(resource, "clinicalStatus"));
  extensions.put("verification_status", status_code(resource, "verificationStatus"));
  return build_claim(kShape, issuer_id, subject, *id, resource, std::move(extensions));
}

std::optional<CanonicalNode> normalize_allergy(std::string_view issuer_id, std::string_view subject,
                                               const Json& resource) {
  static constexpr ClaimShape kShape{
      "AllergyIntolerance",     "code",         "(unspecified allergy)", ClaimKind::allergy_claim,
      "allergy_claim",          "recordedDate", "onsetDateTime",         true,
      ProvenanceLevel::Clinical};
  const auto id = fhir::text_at(resource, "id");
  if (!id) return std::nullopt;
  fhir::Extensions extensions;
  extensions.put("clinical_status", status_code(resource, "clinicalStatus"));
  extensions.put("criticality", fhir::text_at(resource, "criticality"));
  if (const Json* category = qm_base::get_member(resource, "category")) {
    extensions.put_json("category", *category);
  }
  extensions.put("reaction", reaction_text(resource));
  return build_claim(kShape, issuer_id, subject, *id, resource, std::move(extensions));
}

std::optional<CanonicalNode> normalize_immunization(std::string_view issuer_id,
                                                    std::string_view subject,
                                                    const Json& resource) {
  static constexpr ClaimShape kShape{"Immunization",           "vaccineCode",
                                     "(unspecified vaccine)",  ClaimKind::immunization_claim,
                                     "immunization_claim",     std::nullopt,
                                     "occurrenceDateTime",     false,
                                     ProvenanceLevel::Verified};
  const auto id = fhir::text_at(resource, "id");
  if (!id) return std::nullopt;
  fhir::Extensions extensions;
  extensions.put("fhir_status", fhir::text_at(resource, "status"));
  extensions.put("lot_number", fhir::text_at(resource, "lotNumber"));
  if (auto primary = qm_base::get_bool(resource, "primarySource")) {
    extensions.put_json("primary_source", Json(*primary));
  }
  return build_claim(kShape, issuer_id, subject, *id, resource, std::move(extensions));
}

std::optional<CanonicalNode> normalize_medication(std::string_view issuer_id,
                                                  std::string_view subject, const Json& resource) {
  static constexpr ClaimShape kShape{"MedicationStatement",      "medicationCodeableConcept",
                                     "(unspecified medication)", ClaimKind::medication_claim,
                                     "medication_claim",         "dateAsserted",
                                     "effectiveDateTime",        false,
                                     ProvenanceLevel::Clinical};
  const auto id = fhir::text_at(resource, "id");
  if (!id) return std::nullopt;
  fhir::Extensions extensions;
  extensions.put("fhir_status", fhir::text_at(resource, "status"));
  extensions.put("dosage", dosage_text(resource));
  return build_claim(kShape, issuer_id, subject, *id, resource, std::move(extensions));
}

std::optional<CanonicalNode> normalize_procedure(std::string_view issuer_id,
                                                 std::string_view subject, const Json& resource) {
  static constexpr ClaimShape kShape{"Procedure",
                                     "code",
                                     "(unspecified procedure)",
                                     ClaimKind::procedure_claim,
                                     "procedure_claim",
                                     std::nullopt,
                                     "performedDateTime",
                                     false,
                                     ProvenanceLevel::Structured};
  const auto id = fhir::text_at(resource, "id");
  if (!id) return std::nullopt;
  fhir::Extensions extensions;
  extensions.put("fhir_status", fhir::text_at(resource, "status"));
  return build_claim(kShape, issuer_id, subject, *id, resource, std::move(extensions));
}

}  // namespace qm_ingestion
