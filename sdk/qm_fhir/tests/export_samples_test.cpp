// Writes realistic exported bundles into $QM_FHIR_EXPORT_DIR for the schema
// check (tests/schema_check.sh); skipped when the variable is not set.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "qm_base/testing.h"
#include "qm_fhir/encounter_bundle.h"
#include "qm_fhir/vault_bundles.h"

namespace qm_fhir {
namespace {

constexpr const char* kEnvelope = R"({
  "identified": true,
  "person": {"display_name": "Ann Lee", "date_of_birth": "1980-02-03", "sex_at_birth": "F",
             "extensions": {"blood_type": "O+"}},
  "redact_names": ["Ann Lee"],
  "signals": [
    {"payload": {"signal_kind": "heart_rate", "values": [{"v": 72, "t": "2024-01-02T08:00:00Z", "unit": "/min"}]}},
    {"payload": {"signal_kind": "steps", "values": [{"v": 8432, "t": "2024-01-02"}]}},
    {"payload": {"signal_kind": "sleep_minutes", "values": [{"v": 431.5, "t": "2024-01-02T07:00:00+01:00", "unit": "min"}]}}
  ],
  "claims": [
    {"status": "active", "payload": {"claim_kind": "lab_result_claim",
      "statement": {"text": "Potassium", "value": 4.2, "units": "mmol/L",
                    "codings": [{"system": "LOINC", "code": "2823-3", "display": "Potassium [Moles/volume] in Serum or Plasma"}]},
      "extensions": {"ref_range": "3.5-5.0"}, "time": {"effective_start": "2024-03-01T09:30:00Z"}}},
    {"status": "active", "payload": {"claim_kind": "vital_claim", "statement": {"text": "Blood pressure 120/80"},
      "time": {"recorded_time": "2024-03-01"}}},
    {"status": "active", "payload": {"claim_kind": "allergy_claim",
      "statement": {"text": "Penicillin", "codings": [{"system": "RxNorm", "code": "7980", "display": "Penicillin G"}]},
      "extensions": {"criticality": "severe", "reaction": "Hives"}}},
    {"status": "active", "payload": {"claim_kind": "condition_claim",
      "statement": {"text": "Asthma", "codings": [{"system": "SNOMED", "code": "195967001"}]},
      "time": {"asserted_time": "2019-05-04"}}},
    {"status": "active", "payload": {"claim_kind": "diagnosis_claim",
      "statement": {"text": "Seasonal allergic rhinitis", "codings": [{"system": "ICD10", "code": "J30.2"}]}}},
    {"status": "active", "payload": {"claim_kind": "medication_claim",
      "statement": {"text": "Salbutamol inhaler", "codings": [{"system": "RXNORM", "code": "435"}]},
      "extensions": {"sig": "2 puffs as needed"}}},
    {"status": "superseded", "payload": {"claim_kind": "medication_claim",
      "statement": {"text": "Cetirizine"}, "extensions": {"fhir_status": "stopped"}}}
  ]
})";

constexpr const char* kEncounterNote = R"({
  "attestation": {"note_checksum": "5f2b9c0e", "finalized_at": "2025-03-01T14:22:05.123+00:00"},
  "note_body": {
    "encounter_meta": {"encounter_kind": "outpatient", "service_type": "Family medicine"},
    "subjective": {"cc": "headache for 3 days", "onset": "gradual"},
    "objective": {"vitals": {"bp": "128/82", "hr": 76, "temp_c": 36.8}, "neuro": "normal"},
    "assessment": {"text": "Tension-type headache <likely>", "differential": ["Migraine", {"display": "Sinusitis", "icd10": "J32.9"}]},
    "plan": ["Hydration", "Follow up in 2 weeks"],
    "atoms": {
      "diagnoses": [{"display": "Tension-type headache", "icd10": "G44.209", "snomed": "398057008"}, 7],
      "rx_changes": [
        {"drug": "Ibuprofen 400 mg tablet", "action": "start", "new_dose": "400 mg every 8 hours as needed", "rxnorm": "197806"},
        {"drug": "Sumatriptan", "action": "D/C", "prior_dose": "50 mg"}
      ]
    }
  }
})";

void write(const std::filesystem::path& dir, const char* name,
           const FhirResult<std::string>& text) {
  ASSERT_OK(text);
  std::ofstream(dir / name, std::ios::binary) << *text;
}

TEST(ExportSamples, WriteForSchemaCheck) {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): nothing in this program sets the environment
  const char* dir = std::getenv("QM_FHIR_EXPORT_DIR");
  if (dir == nullptr || *dir == '\0') GTEST_SKIP() << "QM_FHIR_EXPORT_DIR not set";
  const std::filesystem::path out(dir);
  write(out, "vitals.json", vault_bundles::build_vitals_fhir_bundle(kEnvelope));
  write(out, "clinical.json", vault_bundles::build_clinical_fhir_bundle(kEnvelope));
  write(out, "emergency.json", vault_bundles::build_emergency_fhir_bundle(kEnvelope));
  write(out, "encounter.json", encounter_bundle::build_encounter_document_bundle(kEncounterNote));
  std::string deidentified = kEnvelope;
  deidentified.replace(deidentified.find("true"), 4, "false");
  write(out, "clinical-deidentified.json", vault_bundles::build_clinical_fhir_bundle(deidentified));
}

}  // namespace
}  // namespace qm_fhir
