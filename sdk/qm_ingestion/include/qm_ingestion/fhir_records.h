// FHIR R4 resources that become records other than claims and signals: the
// person (Patient), visits (Encounter), report documents (DiagnosticReport)
// and document references (DocumentReference).
//
// Each function returns the node, or none when "id" is not a JSON string.
// Encounter and DocumentReference nodes carry the level Unverified.
// Thread safety: pure functions.
#pragma once

#include <optional>
#include <string_view>

#include "qm_base/json.h"
#include "qm_ingestion/canonical.h"

namespace qm_ingestion {

std::optional<CanonicalNode> normalize_patient(std::string_view issuer_id, std::string_view subject,
                                               const qm_base::Json& resource);
std::optional<CanonicalNode> normalize_encounter(std::string_view issuer_id,
                                                 std::string_view subject,
                                                 const qm_base::Json& resource);
std::optional<CanonicalNode> normalize_diagnostic(std::string_view issuer_id,
                                                  std::string_view subject,
                                                  const qm_base::Json& resource);
std::optional<CanonicalNode> normalize_document_ref(std::string_view issuer_id,
                                                    std::string_view subject,
                                                    const qm_base::Json& resource);

}  // namespace qm_ingestion
