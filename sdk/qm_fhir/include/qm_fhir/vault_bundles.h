// FHIR R4 collection bundles of decrypted vault records: the vitals bundle
// (the latest value of each wearable signal), the clinical bundle (every
// claim of a supported kind) and the emergency bundle (allergies, active
// medications and conditions, blood type).
//
// The caller gathers the decrypted nodes into one JSON object, the envelope
// ("identified", "person", "claims", "signals", "redact_names"), and passes
// its bytes. Every identifier in a bundle derives from the SHA-256 of those
// bytes, so one envelope always yields the same identifiers; only the
// Bundle's "timestamp" changes between calls. Only the envelope itself can
// fail a build: a record inside it that cannot be mapped is skipped. Free
// texts are scrubbed of the person's names (and other identifiers) when the
// envelope is not "identified".
//
// The output is compact JSON with every object's members sorted by name.
//
// Thread safety: pure functions of their input and the clock.
#pragma once

#include <string>
#include <string_view>

#include "qm_base/time.h"
#include "qm_fhir/error.h"

namespace qm_fhir::vault_bundles {

// Code systems written into FHIR output.
inline constexpr std::string_view kLoincUri = "http://loinc.org";
inline constexpr std::string_view kSnomedUri = "http://snomed.info/sct";
inline constexpr std::string_view kRxNormUri = "http://www.nlm.nih.gov/research/umls/rxnorm";
inline constexpr std::string_view kIcd10Uri = "http://hl7.org/fhir/sid/icd-10";
inline constexpr std::string_view kIcd10CmUri = "http://hl7.org/fhir/sid/icd-10-cm";
inline constexpr std::string_view kHl7CodeSystems = "http://terminology.hl7.org/CodeSystem/";
// Our own code systems: codings that name no system, and signal kinds that
// have no LOINC code.
inline constexpr std::string_view kOwnCodeSystemUri = "https://zephrane.com/fhir/code";
inline constexpr std::string_view kOwnSignalSystemUri = "https://zephrane.com/fhir/signal";

// The Patient and one vital-sign Observation per signal kind (its latest
// value). Returns the Bundle JSON text, or Deserialization (bytes that are not
// JSON, or nested 128 levels deep or more) or InvalidResource ("envelope is
// not an object").
FhirResult<std::string> build_vitals_fhir_bundle(
    std::string_view envelope, const qm_base::Clock& clock = qm_base::SystemClock::instance());

// The Patient and one resource per claim of a supported kind (vital, lab
// result, allergy, condition, diagnosis, medication). Errors as above.
FhirResult<std::string> build_clinical_fhir_bundle(
    std::string_view envelope, const qm_base::Clock& clock = qm_base::SystemClock::instance());

// The Patient, every allergy, the active medications and conditions, and
// the blood type. Errors as above.
FhirResult<std::string> build_emergency_fhir_bundle(
    std::string_view envelope, const qm_base::Clock& clock = qm_base::SystemClock::instance());

// "urn:uuid:" and a version-4-shaped UUID made from the SHA-256 of `stem`:
// "abc" gives "urn:uuid:ba7816bf-8f01-4cfe-9141-40de5dae2223".
std::string urn_uuid(std::string_view stem);

// The current time as the bundles write it: RFC 3339 in UTC with the offset
// "+00:00" and a fraction of 3, 6 or 9 digits only when needed.
std::string bundle_time(const qm_base::Clock& clock);

}  // namespace qm_fhir::vault_bundles
