// FHIR R4 Observations into canonical nodes: a laboratory result becomes a
// claim with its value, units and LOINC coding; every other observation a
// signal of a protocol signal kind. A blood-pressure panel carries its
// systolic and diastolic numbers in "component"; they become the signal's
// value.
//
// Thread safety: pure functions.
#pragma once

#include <optional>
#include <string_view>

#include "qm_base/json.h"
#include "qm_ingestion/canonical.h"

namespace qm_ingestion {

// The node of one Observation, or none when "id" is not a JSON string.
std::optional<CanonicalNode> normalize_observation(std::string_view issuer_id,
                                                   std::string_view subject,
                                                   const qm_base::Json& resource);

}  // namespace qm_ingestion
