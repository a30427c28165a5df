// Visit transcripts from the mobile app: a pre-visit interview becomes one
// Document node; a completed encounter becomes its note Document, one Claim
// per diagnosis and per prescription change, and the Encounter node.
//
// Encounter ids are keyed by the note's checksum (the attestation's, else
// the transcript hash). A note that carries neither is keyed by the SHA-256
// of its compact JSON body, so two such notes never share ids.
//
// Thread safety: pure function.
#pragma once

#include <string_view>
#include <vector>

#include "qm_base/json.h"
#include "qm_ingestion/canonical.h"

namespace qm_ingestion {

inline constexpr std::string_view kPrevisitSummaryMime =
    "application/vnd.zephrane.previsit-summary+json";
inline constexpr std::string_view kEncounterNoteMime =
    "application/vnd.zephrane.encounter-note+json";

// The transcript's nodes in storing order; empty for any other "kind".
std::vector<CanonicalNode> normalize_transcript(std::string_view issuer_id,
                                                std::string_view subject_ref,
                                                const qm_base::Json& transcript);

}  // namespace qm_ingestion
