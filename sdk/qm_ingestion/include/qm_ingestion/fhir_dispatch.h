// The entry points of the FHIR normalisers: the resource type the caller
// passes (compared exactly) chooses the normaliser, and a filter drops nodes
// whose provenance is too weak to be stored (level Unverified).
//
// Thread safety: pure functions.
#pragma once

#include <optional>
#include <string_view>

#include "qm_base/json.h"
#include "qm_ingestion/canonical.h"
#include "qm_ingestion/ingestion_error.h"

namespace qm_ingestion {

// `normalize_resource_with_issuer` with issuer and subject "unknown".
std::optional<CanonicalNode> normalize_resource(std::string_view resource_type,
                                                const qm_base::Json& resource);

// The node of `resource` by its normaliser; none for a resource type outside
// Patient, Observation, Condition, MedicationStatement, AllergyIntolerance,
// Procedure, Immunization, Encounter, DiagnosticReport and DocumentReference,
// or when "id" is not a JSON string.
std::optional<CanonicalNode> normalize_resource_with_issuer(std::string_view issuer_id,
                                                            std::string_view subject,
                                                            std::string_view resource_type,
                                                            const qm_base::Json& resource);

// The node of `normalize_resource_with_issuer` when its level is Structured or
// higher; none otherwise.
std::optional<CanonicalNode> normalize_resource_filtered(std::string_view issuer_id,
                                                         std::string_view subject,
                                                         std::string_view resource_type,
                                                         const qm_base::Json& resource);

// As `normalize_resource_filtered`, with the reason when there is no node:
// UnsupportedResourceType with the type; Normalization "resource has no
// text id" or "provenance level Unverified is below Structured".
IngestionResult<CanonicalNode> normalize_resource_explained(std::string_view issuer_id,
                                                            std::string_view subject,
                                                            std::string_view resource_type,
                                                            const qm_base::Json& resource);

}  // namespace qm_ingestion
