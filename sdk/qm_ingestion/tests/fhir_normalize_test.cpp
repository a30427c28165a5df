// FHIR normalisers and their dispatch: the reading rules shared by all, the
// observation paths, the five claim resources, patients, encounters and
// documents, and the provenance filter.
#include <gtest/gtest.h>

#include "qm_base/testing.h"
#include "qm_ingestion/fhir_claims.h"
#include "qm_ingestion/fhir_dispatch.h"
#include "qm_ingestion/fhir_observation.h"
#include "qm_ingestion/fhir_records.h"

namespace qm_ingestion {
namespace {

using qm_base::Json;

constexpr const char* kIssuer = "ep1";
constexpr const char* kSubject = "patient-7";

CanonicalNode must(std::optional<CanonicalNode> node) {
  if (!node) throw std::runtime_error("expected a node");
  return std::move(*node);
}

Json vital(const char* category, const char* code, Json value) {
  return Json{
      {"id", "o1"},
      {"category", Json::array({Json{{"coding", Json::array({Json{{"code", category}}})}}})},
      {"code",
       Json{{"coding", Json::array({Json{{"system", "http://loinc.org"}, {"code", code}}})}}},
      {"valueQuantity", std::move(value)},
      {"effectiveDateTime", "2024-03-01T08:00:00Z"}};
}

// --- shared reading rules -------------------------------------------------

TEST(FhirReading, ConceptTextAndCodings) {
  // "text" of the wrong kind counts as absent; only the first coding's display.
  Json condition{
      {"id", "c"},
      {"code", Json{{"text", 5}, {"coding", Json::array({Json{{"display", "Asthma"}}})}}}};
  EXPECT_EQ(must(normalize_condition(kIssuer, kSubject, condition)).payload["statement"]["text"],
            "Asthma");
  condition["code"] =
      Json{{"coding", Json::array({Json{{"code", "x"}}, Json{{"display", "Asthma"}}})}};
  EXPECT_EQ(must(normalize_condition(kIssuer, kSubject, condition)).payload["statement"]["text"],
            "(no description)");

  // A coding without system is left out; a numeric display is dropped.
  condition["code"] =
      Json{{"text", "t"},
           {"coding", Json::array({Json{{"system", "a"}, {"code", "1"}, {"display", 3}},
                                   Json{{"code", "2"}}, Json{{"system", "c"}, {"code", "3"}}})}};
  EXPECT_EQ(must(normalize_condition(kIssuer, kSubject, condition)).payload["statement"]["codings"],
            Json::parse(R"([{"code":"1","system":"a"},{"code":"3","system":"c"}])"));
}

TEST(FhirReading, ExtensionsAreOrderedByKey) {
  const Json med{{"id", "m"}, {"status", "active"}, {"dosage", Json::array({{{"text", "1/d"}}})}};
  const CanonicalNode node = must(normalize_medication(kIssuer, kSubject, med));
  EXPECT_EQ(qm_base::json_text(node.payload["extensions"]),
            R"({"dosage":"1/d","fhir_status":"active"})");
  const Json condition{
      {"id", "c"},
      {"clinicalStatus", Json{{"coding", Json::array({Json{{"code", "active"}}})}}},
      {"verificationStatus", Json{{"coding", Json::array({Json{{"code", "confirmed"}}})}}}};
  EXPECT_EQ(qm_base::json_text(
                must(normalize_condition(kIssuer, kSubject, condition)).payload["extensions"]),
            R"({"clinical_status":"active","verification_status":"confirmed"})");
}

// --- observations -----------------------------------------------------------

TEST(FhirObservation, HeartRateVitalSign) {
  const CanonicalNode node = must(normalize_observation(
      kIssuer, kSubject, vital("vital-signs", "8867-4", Json{{"value", 72}, {"unit", "/min"}})));
  EXPECT_EQ(node.id, "ep1:Observation:o1");
  EXPECT_EQ(node.node_type, "Signal");
  EXPECT_EQ(node.ring, "R1");
  EXPECT_EQ(node.subtype, "vital_sign");
  EXPECT_EQ(node.provenance_level, ProvenanceLevel::Verified);
  ASSERT_TRUE(node.time);
  EXPECT_EQ(node.time->event_time, "2024-03-01T08:00:00Z");
  EXPECT_EQ(node.time->clinical_date, "2024-03-01T08:00:00Z");
  EXPECT_EQ(node.payload["signal_kind"], "heart_rate");
  EXPECT_EQ(node.payload["granularity"], "instant");
  EXPECT_EQ(node.payload["units"], "/min");
  EXPECT_EQ(qm_base::json_text(node.payload["payload"]),
            R"({"storage":{"kind":"inline","uri":"inline"},)"
            R"("values":[{"t":"2024-03-01T08:00:00Z","unit":"/min","v":72.0}]})");
  EXPECT_EQ(node.payload["extensions"]["category"], "vital-signs");
  EXPECT_EQ(node.payload["extensions"]["code_value"], "8867-4");
  EXPECT_EQ(node.payload["source"], Json({{"app", "ep1"}}));

  // Another category, or "Laboratory" with a capital L: a plain observation.
  for (const char* category : {"exam", "Laboratory"}) {
    const CanonicalNode other = must(normalize_observation(
        kIssuer, kSubject, vital(category, "8867-4", Json{{"value", 72}, {"unit", "/min"}})));
    EXPECT_EQ(other.subtype, "observation") << category;
    EXPECT_EQ(other.node_type, "Signal") << category;
    EXPECT_EQ(other.provenance_level, ProvenanceLevel::Clinical) << category;
    EXPECT_EQ(other.payload["signal_kind"], "heart_rate") << category;
  }
}

TEST(FhirObservation, LaboratoryClaim) {
  Json lab = vital("laboratory", "2345-7", Json{{"value", 5.4}, {"unit", "mmol/L"}});
  lab["code"]["coding"][0]["display"] = "Glucose";
  lab["referenceRange"] = Json::array({Json{{"text", "3.9-5.5"}}});
  lab["interpretation"] = Json::array({Json{{"coding", Json::array({Json{{"code", "N"}}})}}});
  lab["status"] = "final";
  const CanonicalNode node = must(normalize_observation(kIssuer, kSubject, lab));
  EXPECT_EQ(node.node_type, "Claim");
  EXPECT_EQ(node.ring, "R3");
  EXPECT_EQ(node.subtype, "lab_result");
  EXPECT_EQ(node.provenance_level, ProvenanceLevel::Verified);
  EXPECT_EQ(qm_base::json_text(node.payload),
            R"({"authority":{"source_kind":"clinician"},"claim_kind":"lab_result_claim",)"
            R"("extensions":{"abnormal_flag":"N","fhir_status":"final","ref_range":"3.9-5.5"},)"
            R"("statement":{"codings":[{"code":"2345-7","display":"Glucose","system":"LOINC"}],)"
            R"("text":"Glucose","units":"mmol/L","value":5.4},"status":"active",)"
            R"("subject_ref":"patient-7","time":{"effective_start":"2024-03-01T08:00:00Z"}})");

  // The LOINC OID mentions no "loinc": no codings; "LOINC" in capitals does.
  lab["code"]["coding"][0]["system"] = "urn:oid:2.16.840.1.113883.6.1";
  EXPECT_FALSE(
      must(normalize_observation(kIssuer, kSubject, lab)).payload["statement"].contains("codings"));
  lab["code"]["coding"][0]["system"] = "LOINC";
  lab["code"]["coding"][0].erase("display");
  const CanonicalNode no_text = must(normalize_observation(kIssuer, kSubject, lab));
  EXPECT_EQ(no_text.payload["statement"]["text"], "lab result");
  EXPECT_EQ(no_text.payload["statement"]["codings"],
            Json::parse(R"([{"code":"2345-7","system":"LOINC"}])"));
}

TEST(FhirObservation, ValuesUnitsAndTimes) {
  // A string "value" gives no value; a quantity with only "code" gives the
  // sample unit but no top-level unit.
  Json obs = vital("vital-signs", "8867-4", Json{{"value", "72"}});
  EXPECT_FALSE(
      must(normalize_observation(kIssuer, kSubject, obs)).payload["payload"].contains("values"));
  obs["valueQuantity"] = Json{{"value", 60}, {"code", "/min"}};
  CanonicalNode node = must(normalize_observation(kIssuer, kSubject, obs));
  EXPECT_EQ(node.payload["payload"]["values"][0]["unit"], "/min");
  EXPECT_FALSE(node.payload.contains("units"));

  // A numeric value wins over "valueString".
  obs["valueString"] = "sixty";
  node = must(normalize_observation(kIssuer, kSubject, obs));
  ASSERT_EQ(node.payload["payload"]["values"].size(), 1u);
  EXPECT_EQ(node.payload["payload"]["values"][0]["v"], 60.0);

  // Only "issued": the payload has its time, the node none.
  const Json issued{{"id", "o2"}, {"issued", "2024-01-02T03:04:05Z"}};
  node = must(normalize_observation(kIssuer, kSubject, issued));
  EXPECT_EQ(node.payload["time"]["event_time"], "2024-01-02T03:04:05Z");
  EXPECT_FALSE(node.time);

  // Nothing but an id: an "other" signal at the epoch, category "unknown".
  node = must(normalize_observation(kIssuer, kSubject, Json{{"id", "o3"}}));
  EXPECT_EQ(node.payload["signal_kind"], "other");
  EXPECT_EQ(node.payload["time"]["event_time"], "1970-01-01T00:00:00Z");
  EXPECT_EQ(node.payload["extensions"], Json({{"category", "unknown"}}));
  EXPECT_EQ(node.provenance_level, ProvenanceLevel::Clinical);

  // A first category without coding hides a later "vital-signs".
  Json second{
      {"id", "o4"},
      {"category",
       Json::array({Json::object(), Json{{"coding", Json::array({{{"code", "vital-signs"}}})}}})}};
  node = must(normalize_observation(kIssuer, kSubject, second));
  EXPECT_EQ(node.subtype, "observation");
  EXPECT_EQ(node.payload["extensions"]["category"], "unknown");
}

// A blood-pressure panel carries its numbers in "component": they become
// the signal's value instead of being dropped.
TEST(FhirObservation, BloodPressurePanelReadsComponents) {
  auto component = [](const char* code, double value) {
    return Json{
        {"code",
         Json{{"coding", Json::array({Json{{"system", "http://loinc.org"}, {"code", code}}})}}},
        {"valueQuantity", Json{{"value", value}, {"unit", "mmHg"}, {"code", "mm[Hg]"}}}};
  };
  Json panel = vital("vital-signs", "85354-9", Json());
  panel.erase("valueQuantity");
  panel["component"] = Json::array({component("8480-6", 107), component("8462-4", 60)});
  const CanonicalNode node = must(normalize_observation(kIssuer, kSubject, panel));
  EXPECT_EQ(node.payload["signal_kind"], "blood_pressure");
  EXPECT_EQ(
      qm_base::json_text(node.payload["payload"]["values"]),
      R"([{"t":"2024-03-01T08:00:00Z","unit":"mmHg","v":{"diastolic":60.0,"systolic":107.0}}])");
  EXPECT_EQ(node.payload["units"], "mmHg");

  // A panel with only a diastolic component still carries it.
  panel["component"] = Json::array({component("8462-4", 60)});
  EXPECT_EQ(
      must(normalize_observation(kIssuer, kSubject, panel)).payload["payload"]["values"][0]["v"],
      Json({{"diastolic", 60.0}}));

  // Components of another observation are not read.
  Json other = panel;
  other["code"]["coding"][0]["code"] = "1234-5";
  EXPECT_FALSE(
      must(normalize_observation(kIssuer, kSubject, other)).payload["payload"].contains("values"));
}

// --- clinical claims -----------------------------------------------------------

TEST(FhirClaims, ConditionWorkedExample) {
  const Json condition{
      {"id", "c1"},
      {"code", Json{{"coding", Json::array({Json{{"system", "http://snomed.info/sct"},
                                                 {"code", "195967001"},
                                                 {"display", "Asthma"}}})}}},
      {"clinicalStatus", Json{{"coding", Json::array({Json{{"code", "active"}}})}}},
      {"onsetDateTime", "2019-05"}};
  const CanonicalNode node = must(normalize_condition(kIssuer, kSubject, condition));
  EXPECT_EQ(node.id, "ep1:Condition:c1");
  EXPECT_EQ(node.subtype, "condition_claim");
  EXPECT_EQ(node.provenance_level, ProvenanceLevel::Clinical);
  EXPECT_EQ(node.time, (CanonicalTime{"2019-05", "2019-05"}));
  EXPECT_EQ(
      qm_base::json_text(node.payload),
      R"({"authority":{"source_kind":"clinician"},"claim_kind":"condition_claim",)"
      R"("extensions":{"clinical_status":"active"},"statement":{"codings":[{"code":)"
      R"("195967001","display":"Asthma","system":"http://snomed.info/sct"}],"text":"Asthma"},)"
      R"("status":"active","subject_ref":"patient-7","time":{"effective_start":"2019-05"}})");

  // Only a recorded date: asserted time and node time, no effective start.
  const CanonicalNode recorded = must(
      normalize_condition(kIssuer, kSubject, Json{{"id", "c2"}, {"recordedDate", "2020-01-01"}}));
  EXPECT_EQ(recorded.payload["time"], Json({{"asserted_time", "2020-01-01"}}));
  EXPECT_EQ(recorded.time, (CanonicalTime{"2020-01-01", "2020-01-01"}));
  EXPECT_EQ(recorded.payload["statement"], Json({{"text", "(no description)"}}));
  EXPECT_FALSE(recorded.payload.contains("extensions"));
}

TEST(FhirClaims, AllergyImmunizationMedicationProcedure) {
  const Json allergy{
      {"id", "a1"},
      {"criticality", "high"},
      {"category", Json::array({"food", "medication"})},
      {"reaction",
       Json::array(
           {Json{{"manifestation",
                  Json::array({Json{{"text", "Hives"}},
                               Json{{"coding", Json::array({{{"display", "Wheezing"}}})}}})}},
            Json{{"severity", "mild"}},
            Json{{"manifestation", Json::array({Json{{"text", "Nausea"}}})}}})}};
  CanonicalNode node = must(normalize_allergy(kIssuer, kSubject, allergy));
  EXPECT_EQ(
      qm_base::json_text(node.payload["extensions"]),
      R"({"category":["food","medication"],"criticality":"high","reaction":"Hives, Wheezing, Nausea"})");
  EXPECT_EQ(node.payload["statement"]["text"], "(unspecified allergy)");
  Json no_text = allergy;
  no_text["reaction"] = Json::array({Json{{"manifestation", Json::array({Json::object()})}}});
  EXPECT_FALSE(must(normalize_allergy(kIssuer, kSubject, no_text))
                   .payload["extensions"]
                   .contains("reaction"));

  Json immunization{{"id", "i1"}, {"primarySource", "true"}, {"lotNumber", 7}};
  node = must(normalize_immunization(kIssuer, kSubject, immunization));
  EXPECT_FALSE(node.payload.contains("extensions"));
  EXPECT_EQ(node.payload["statement"]["text"], "(unspecified vaccine)");
  EXPECT_EQ(node.provenance_level, ProvenanceLevel::Verified);
  immunization["primarySource"] = true;
  EXPECT_EQ(must(normalize_immunization(kIssuer, kSubject, immunization)).payload["extensions"],
            Json({{"primary_source", true}}));

  Json medication{{"id", "m1"},
                  {"dosage", Json::array()},
                  {"dosageInstruction", Json::array({{{"text", "twice daily"}}})}};
  EXPECT_FALSE(
      must(normalize_medication(kIssuer, kSubject, medication)).payload.contains("extensions"));
  medication.erase("dosage");
  EXPECT_EQ(
      must(normalize_medication(kIssuer, kSubject, medication)).payload["extensions"]["dosage"],
      "twice daily");

  const Json procedure{{"id", "p1"}, {"performedPeriod", Json{{"start", "2020-01-01"}}}};
  node = must(normalize_procedure(kIssuer, kSubject, procedure));
  EXPECT_FALSE(node.time);
  EXPECT_FALSE(node.payload.contains("time"));
  EXPECT_EQ(node.provenance_level, ProvenanceLevel::Structured);
  EXPECT_TRUE(normalize_resource_filtered(kIssuer, kSubject, "Procedure", procedure));
}

// --- patients, encounters, documents -----------------------------------------------

TEST(FhirRecords, Patient) {
  Json patient{
      {"id", "p"},
      {"name", Json::array({Json{{"given", Json::array({"Alpha"})}, {"family", "Gamma"}}})},
      {"birthDate", "1980-02-03"},
      {"gender", "female"}};
  CanonicalNode node = must(normalize_patient(kIssuer, kSubject, patient));
  EXPECT_EQ(node.node_type, "Person");
  EXPECT_EQ(node.node_class, "Entity");
  EXPECT_EQ(node.ring, "R0");
  EXPECT_EQ(node.provenance_level, ProvenanceLevel::Structured);
  EXPECT_EQ(node.time, (CanonicalTime{"1980-02-03", "1980-02-03"}));
  EXPECT_EQ(qm_base::json_text(node.payload),
            R"({"active":null,"date_of_birth":"1980-02-03","display_name":"Alpha Gamma",)"
            R"("roles":["patient"],"sex_at_birth":"female"})");

  const struct {
    Json name;
    Json display;
  } cases[] = {
      {Json{{"text", "  Dr. A  "}, {"given", Json::array({"X"})}}, "  Dr. A  "},
      {Json{{"given", Json::array({"Alpha", 3, "Beta"})}, {"family", "Gamma"}}, "Alpha Beta Gamma"},
      {Json{{"given", Json::array({"Alpha"})}}, "Alpha"},
      {Json{{"family", "Gamma"}}, "Gamma"},
      {Json::object(), ""},
  };
  for (const auto& c : cases) {
    patient["name"] = Json::array({c.name});
    EXPECT_EQ(must(normalize_patient(kIssuer, kSubject, patient)).payload["display_name"],
              c.display)
        << c.name.dump();
  }
  node = must(normalize_patient(kIssuer, kSubject, Json{{"id", "q"}, {"active", true}}));
  EXPECT_TRUE(node.payload["display_name"].is_null());
  EXPECT_EQ(node.payload["active"], true);
  EXPECT_FALSE(node.time);
}

TEST(FhirRecords, EncounterKindsAndFilter) {
  const struct {
    Json cls;
    std::optional<std::string> kind;
  } cases[] = {
      {Json{{"code", "AMB"}}, "outpatient"}, {Json{{"code", "amb"}}, "other"},
      {Json{{"code", "EMER"}}, "emergency"}, {Json{{"code", "VR"}}, "telehealth"},
      {Json{{"code", "HH"}}, "home_visit"},  {Json("AMB"), std::nullopt},
  };
  for (const auto& c : cases) {
    const Json encounter{{"id", "e1"}, {"class", c.cls}};
    const CanonicalNode node = must(normalize_encounter(kIssuer, kSubject, encounter));
    if (c.kind) {
      EXPECT_EQ(node.payload["encounter_kind"], *c.kind) << c.cls.dump();
      EXPECT_EQ(node.payload["extensions"]["fhir_class"], c.cls["code"]);
    } else {
      EXPECT_FALSE(node.payload.contains("encounter_kind"));
      EXPECT_FALSE(node.payload.contains("extensions"));
    }
    EXPECT_EQ(node.time, (CanonicalTime{"1970-01-01T00:00:00Z", "1970-01-01T00:00:00Z"}));
  }
  const Json encounter{{"id", "e1"}};
  EXPECT_TRUE(normalize_resource_with_issuer(kIssuer, kSubject, "Encounter", encounter));
  EXPECT_FALSE(normalize_resource_filtered(kIssuer, kSubject, "Encounter", encounter));
  EXPECT_ERROR(normalize_resource_explained(kIssuer, kSubject, "Encounter", encounter),
               IngestionErrorKind::Normalization,
               "Ingestion: normalization error: provenance level Unverified is below Structured");
}

TEST(FhirRecords, DiagnosticReportAndDocumentReference) {
  CanonicalNode node = must(normalize_diagnostic(kIssuer, kSubject, Json{{"id", "r1"}}));
  EXPECT_EQ(qm_base::json_text(node.payload),
            R"({"checksum":"sha256:fhir-diag-r1","document_kind":"other","extensions":)"
            R"({"subtype":"diagnostic_report"},"source":{"source_kind":"provider_portal",)"
            R"("source_system":"ep1"},"status":"active","storage":{"kind":"uri",)"
            R"("uri":"fhir:DiagnosticReport/r1"},"subject_ref":"patient-7"})");
  EXPECT_FALSE(node.time);
  EXPECT_EQ(node.provenance_level, ProvenanceLevel::Verified);

  node = must(normalize_diagnostic(
      kIssuer, kSubject,
      Json{{"id", "r2"}, {"effectiveDateTime", "2024-01-01"}, {"issued", "2024-01-02T00:00:00Z"}}));
  EXPECT_EQ(node.time->event_time, "2024-01-01");
  EXPECT_EQ(node.payload["extensions"]["issued"], "2024-01-02T00:00:00Z");
  EXPECT_EQ(node.payload["extensions"]["effective_date"], "2024-01-01");

  const Json reference{{"id", "d1"},
                       {"type", Json{{"coding", Json::array({{{"display", "Note"}}})}}}};
  node = must(normalize_document_ref(kIssuer, kSubject, reference));
  EXPECT_FALSE(node.payload.contains("title"));
  EXPECT_FALSE(node.payload.contains("extensions"));
  EXPECT_EQ(node.payload["checksum"], "sha256:fhir-ref-d1");
  EXPECT_EQ(node.payload["storage"]["uri"], "fhir:DocumentReference/d1");
  EXPECT_EQ(node.provenance_level, ProvenanceLevel::Unverified);
}

// --- dispatch ------------------------------------------------------------------------

TEST(FhirDispatch, TypesIdsAndDefaults) {
  const Json with_id{{"id", "x"}};
  EXPECT_FALSE(normalize_resource_with_issuer(kIssuer, kSubject, "observation", with_id));
  EXPECT_FALSE(normalize_resource_with_issuer(kIssuer, kSubject, "Observation", Json::object()));
  EXPECT_FALSE(normalize_resource_with_issuer(kIssuer, kSubject, "Observation", Json{{"id", 42}}));
  EXPECT_FALSE(normalize_resource_with_issuer(kIssuer, kSubject, "Observation", Json::array()));
  EXPECT_ERROR(normalize_resource_explained(kIssuer, kSubject, "Basic", with_id),
               IngestionErrorKind::UnsupportedResourceType,
               "Ingestion: unsupported resource type: Basic");
  EXPECT_ERROR(normalize_resource_explained(kIssuer, kSubject, "Patient", Json{{"id", 42}}),
               IngestionErrorKind::Normalization,
               "Ingestion: normalization error: resource has no text id");

  const CanonicalNode node = must(normalize_resource("Condition", with_id));
  EXPECT_EQ(node.issuer_id, "unknown");
  EXPECT_EQ(node.subject_ref, "unknown");
  EXPECT_EQ(node.id, "unknown:Condition:x");
}

}  // namespace
}  // namespace qm_ingestion
