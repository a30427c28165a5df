// FHIR R4 resources that the record keeps as claims about the person:
// Condition, AllergyIntolerance, Immunization, MedicationStatement and
// Procedure. Each becomes one "Claim" node with a claim payload whose
// statement is the resource's main concept.
//
// Each function returns the node, or none when "id" is not a JSON string.
// Thread safety: pure functions.
#pragma once

#include <optional>
#include <string_view>

#include "qm_base/json.h"
#include "qm_ingestion/canonical.h"

namespace qm_ingestion {

std::optional<CanonicalNode> normalize_condition(std::string_view issuer_id,
                                                 std::string_view subject,
                                                 const qm_base::Json& resource);
std::optional<CanonicalNode> normalize_allergy(std::string_view issuer_id, std::string_view subject,
                                               const qm_base::Json& resource);
std::optional<CanonicalNode> normalize_immunization(std::string_view issuer_id,
                                                    std::string_view subject,
                                                    const qm_base::Json& resource);
std::optional<CanonicalNode> normalize_medication(std::string_view issuer_id,
                                                  std::string_view subject,
                                                  const qm_base::Json& resource);
std::optional<CanonicalNode> normalize_procedure(std::string_view issuer_id,
                                                 std::string_view subject,
                                                 const qm_base::Json& resource);

}  // namespace qm_ingestion
