// The FHIR R4 document Bundle of one finished encounter note: a Composition
// with the note's sections as narrative, a minimal (restricted) Patient, the
// Encounter, one Condition per diagnosis and per differential, and one
// MedicationRequest per medication change.
//
// The input is the encounter note envelope ("note_body", "attestation",
// "atoms") as JSON text. Identifiers derive from the note's checksum, or from
// the SHA-256 of the envelope text when the note has none, so one note always
// yields the same identifiers. The output is pretty JSON (two spaces per
// level, members sorted by name, no trailing newline).
//
// Thread safety: a pure function of its input and, for a note without a
// finalization time, the clock.
#pragma once

#include <string>
#include <string_view>

#include "qm_base/time.h"
#include "qm_fhir/error.h"

namespace qm_fhir::encounter_bundle {

// The extension on the attester that carries the note's checksum.
inline constexpr std::string_view kNoteChecksumExtensionUrl =
    "https://zephrane.com/fhir/StructureDefinition/note-checksum";

// Returns the Bundle text, or Deserialization (not one JSON value, or nested
// 128 levels deep or more) or InvalidResource ("encounter note envelope
// missing note_body": no note_body, a null one, or an envelope that is not an
// object).
FhirResult<std::string> build_encounter_document_bundle(
    std::string_view envelope, const qm_base::Clock& clock = qm_base::SystemClock::instance());

}  // namespace qm_fhir::encounter_bundle
