// Dispatch of FHIR resources to their normalisers and the provenance filter.
#include "qm_ingestion/fhir_dispatch.h"

#include <utility>

#include "qm_ingestion/fhir_claims.h"
#include "qm_ingestion/fhir_observation.h"
#include "qm_ingestion/fhir_records.h"

namespace qm_ingestion {
namespace {

using Normalizer = std::optional<CanonicalNode> (*)(std::string_view, std::string_view,
                                                    const qm_base::Json&);

Normalizer normalizer_of(std::string_view resource_type) {
  static constexpr std::pair<std::string_view, Normalizer> kTable[] = {
      {"Patient", &normalize_patient},
      {"Observation", &normalize_observation},
      {"Condition", &normalize_condition},
      {"MedicationStatement", &normalize_medication},
      {"AllergyIntolerance", &normalize_allergy},
      {"Procedure", &normalize_procedure},
      {"Immunization", &normalize_immunization},
      {"Encounter", &normalize_encounter},
      {"DiagnosticReport", &normalize_diagnostic},
      {"DocumentReference", &normalize_document_ref},
  };
  for (const auto& [name, normalizer] : kTable) {
    if (name == resource_type) return normalizer;
  }
  return nullptr;
}

}  // namespace

std::optional<CanonicalNode> normalize_resource(std::string_view resource_type,
                                                const qm_base::Json& resource) {
  return normalize_resource_with_issuer("unknown", "unknown", resource_type, resource);
}

std::optional<CanonicalNode> normalize_resource_with_issuer(std::string_view issuer_id,
                                                            std::string_view subject,
                                                            std::string_view resource_type,
                                                            const qm_base::Json& resource) {
  const Normalizer normalizer = normalizer_of(resource_type);
  if (normalizer == nullptr) return std::nullopt;
  return normalizer(issuer_id, subject, resource);
}

std::optional<CanonicalNode> normalize_resource_filtered(std::string_view issuer_id,
                                                         std::string_view subject,
                                                         std::string_view resource_type,
                                                         const qm_base::Json& resource) {
  auto node = normalize_resource_explained(issuer_id, subject, resource_type, resource);
  if (!node) return std::nullopt;
  return std::move(*node);
}

IngestionResult<CanonicalNode> normalize_resource_explained(std::string_view issuer_id,
                                                            std::string_view subject,
                                                            std::string_view resource_type,
                                                            const qm_base::Json& resource) {
  const Normalizer normalizer = normalizer_of(resource_type);
  if (normalizer == nullptr) {
    return qm_base::make_unexpected(IngestionError::unsupported_resource_type(resource_type));
  }
  std::optional<CanonicalNode> node = normalizer(issuer_id, subject, resource);
  if (!node) {
    return qm_base::make_unexpected(IngestionError::normalization("resource has no text id"));
  }
  if (node->provenance_level < ProvenanceLevel::Structured) {
    return qm_base::make_unexpected(IngestionError::normalization(
        "provenance level " + std::string(as_str(node->provenance_level)) +
        " is below Structured"));
  }
  return std::move(*node);
}

}  // namespace qm_ingestion
