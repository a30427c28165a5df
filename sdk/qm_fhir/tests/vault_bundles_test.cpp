// Collection bundles of vault records: envelope reading, identifiers,
// Patient, vitals, clinical and emergency mappings, scrubbing.
#include "qm_fhir/vault_bundles.h"

#include <gtest/gtest.h>

#include <string>

#include "qm_base/digest.h"
#include "qm_base/json.h"
#include "qm_base/testing.h"

namespace qm_fhir::vault_bundles {
namespace {

using qm_base::Json;

const qm_base::FixedClock kClock(qm_base::UnixTime{1'735'689'600, 123'000'000});

using Builder = FhirResult<std::string> (*)(std::string_view, const qm_base::Clock&);

Json build(Builder builder, std::string_view envelope) {
  auto text = builder(envelope, kClock);
  EXPECT_TRUE(text.has_value()) << (text ? "" : text.error().message());
  if (!text) return Json();
  auto parsed = qm_base::parse_json(*text);
  EXPECT_TRUE(parsed.has_value());
  return parsed ? *parsed : Json();
}

// The resources of the entries after the Patient.
std::vector<Json> resources(const Json& bundle) {
  std::vector<Json> out;
  for (std::size_t i = 1; i < bundle["entry"].size(); ++i)
    out.push_back(bundle["entry"][i]["resource"]);
  return out;
}

std::string stem_of(std::string_view envelope, std::string_view kind) {
  return qm_base::sha256_hex(envelope).substr(0, 16) + ":" + std::string(kind);
}

TEST(UrnUuid, MatchesTheWorkedExample) {
  EXPECT_EQ(urn_uuid("abc"), "urn:uuid:ba7816bf-8f01-4cfe-9141-40de5dae2223");
}

TEST(VaultBundles, EmptyEnvelopeGivesTheDeidentifiedPatientAlone) {
  for (Builder b :
       {&build_vitals_fhir_bundle, &build_clinical_fhir_bundle, &build_emergency_fhir_bundle}) {
    ASSERT_OK_AND_ASSIGN(const std::string text, b("{}", kClock));
    const Json bundle = build(b, "{}");
    EXPECT_EQ(bundle["resourceType"], "Bundle");
    EXPECT_EQ(bundle["type"], "collection");
    EXPECT_EQ(bundle["timestamp"], "2025-01-01T00:00:00.123+00:00");
    ASSERT_EQ(bundle["entry"].size(), 1u);
    EXPECT_EQ(
        qm_base::json_text(bundle["entry"][0]["resource"]),
        R"({"meta":{"security":[{"code":"R","display":"restricted","system":"http://terminology.hl7.org/CodeSystem/v3-Confidentiality"}]},"resourceType":"Patient"})");
    // Compact, sorted text.
    EXPECT_TRUE(text.starts_with(R"({"entry":[{"fullUrl":"urn:uuid:)")) << text;
  }
  const std::string stem = stem_of("{}", "vitals");
  const Json bundle = build(&build_vitals_fhir_bundle, "{}");
  EXPECT_EQ(bundle["id"], urn_uuid(stem + ":bundle").substr(9));
  EXPECT_EQ(bundle["entry"][0]["fullUrl"], urn_uuid(stem + ":patient"));
}

TEST(VaultBundles, OnlyTheEnvelopeItselfFails) {
  EXPECT_ERROR(build_clinical_fhir_bundle("[]", kClock), FhirErrorKind::InvalidResource,
               "FHIR: invalid resource");
  {
    const auto r = build_vitals_fhir_bundle("[]", kClock);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().detail, "envelope is not an object");
  }
  EXPECT_ERROR(build_emergency_fhir_bundle("{not json", kClock), FhirErrorKind::Deserialization,
               "FHIR: deserialization error");
  EXPECT_ERROR_KIND(build_vitals_fhir_bundle("{\"redact_names\":[\"\xff\"]}", kClock),
                    FhirErrorKind::Deserialization);
  // Nesting is bounded: 127 levels inside the envelope object read, 128 are
  // refused before anything recursive sees them.
  const auto nested = [](std::size_t levels) {
    return R"({"person":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  ASSERT_OK(build_emergency_fhir_bundle(nested(127), kClock));
  EXPECT_ERROR_KIND(build_emergency_fhir_bundle(nested(128), kClock),
                    FhirErrorKind::Deserialization);
  EXPECT_ERROR_KIND(build_clinical_fhir_bundle(nested(100000), kClock),
                    FhirErrorKind::Deserialization);
}

TEST(VaultBundles, SameEnvelopeSameIdentifiersAndOneByteChangesThemAll) {
  const std::string a =
      R"({"claims":[{"payload":{"claim_kind":"allergy_claim","statement":{"text":"Peanut"}}}]})";
  std::string b = a;
  b[b.find("Peanut")] = 'X';
  ASSERT_OK_AND_ASSIGN(const std::string first, build_clinical_fhir_bundle(a, kClock));
  ASSERT_OK_AND_ASSIGN(const std::string again, build_clinical_fhir_bundle(a, kClock));
  EXPECT_EQ(first, again);
  const Json x = build(&build_clinical_fhir_bundle, a);
  const Json y = build(&build_clinical_fhir_bundle, b);
  EXPECT_NE(x["id"], y["id"]);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_NE(x["entry"][i]["fullUrl"], y["entry"][i]["fullUrl"]);
  EXPECT_EQ(x["entry"][1]["fullUrl"], urn_uuid(stem_of(a, "clinical") + ":allergy:0"));
}

TEST(VaultBundles, IdentifiedPatient) {
  struct Case {
    const char* envelope;
    const char* patient;
  };
  const Case cases[] = {
      {R"({"identified":true,"person":null})",
       R"({"meta":{"security":[{"code":"R","display":"restricted","system":"http://terminology.hl7.org/CodeSystem/v3-Confidentiality"}]},"resourceType":"Patient"})"},
      {R"({"identified":true,"person":{}})", R"({"resourceType":"Patient"})"},
      {R"({"identified":true,"person":"Ann"})", R"({"resourceType":"Patient"})"},
      {R"({"identified":false,"person":{"display_name":"Ann"}})",
       R"({"meta":{"security":[{"code":"R","display":"restricted","system":"http://terminology.hl7.org/CodeSystem/v3-Confidentiality"}]},"resourceType":"Patient"})"},
      {R"({"identified":true,"person":{"display_name":" ","legal_name":"Ann Lee ","date_of_birth":"","birth_date":"1980-02-03","gender":"M"}})",
       R"({"birthDate":"1980-02-03","gender":"male","name":[{"text":"Ann Lee "}],"resourceType":"Patient"})"},
      {R"({"identified":true,"person":{"name":[{"text":"Bo"}],"sex_at_birth":"Intersex","gender":"female"}})",
       R"({"gender":"other","name":[{"text":"Bo"}],"resourceType":"Patient"})"},
      {R"({"identified":true,"person":{"sex_at_birth":" male"}})",
       R"({"gender":"unknown","resourceType":"Patient"})"},
      {R"({"identified":true,"person":{"gender":"F"}})",
       R"({"gender":"female","resourceType":"Patient"})"},
  };
  for (const Case& c : cases) {
    const Json bundle = build(&build_emergency_fhir_bundle, c.envelope);
    EXPECT_EQ(qm_base::json_text(bundle["entry"][0]["resource"]), c.patient) << c.envelope;
  }
}

TEST(VitalsBundle, KeepsTheLatestValuePerKindInKindOrder) {
  const std::string envelope = R"({"signals":[
    {"payload":{"signal_kind":"heart_rate","values":[
        {"v":72,"t":"2024-01-02T08:00:00Z","unit":"bpm"},{"v":60,"t":"2024-01-01T08:00:00Z","unit":"bpm"}]}},
    {"signal_kind":"Heart_Rate","values":[{"v":1.5,"unit":"   "}]},
    {"payload":{"signal_kind":"steps","values":[{"v":8432,"t":"2024-01-01"},{"v":9000,"t":"2024-01-01"},{"v":"x","t":"2025"}]}},
    {"payload":{"signal_kind":"weight","values":[{"v":70,"t":"2024-01-01"},{"v":71,"t":"2024-01-03","unit":"kg"}]}},
    {"payload":{"signal_kind":"daily_summary","values":[{"v":1}]}},
    {"payload":{"signal_kind":"insight","values":[{"v":1}]}},
    {"payload":{"signal_kind":"temperature","values":[]}},
    {"payload":{"signal_kind":7,"values":[{"v":1}]}}]})";
  const Json bundle = build(&build_vitals_fhir_bundle, envelope);
  const std::vector<Json> obs = resources(bundle);
  ASSERT_EQ(obs.size(), 4u);  // Heart_Rate, heart_rate, steps, weight (byte order)
  const std::string stem = stem_of(envelope, "vitals");
  for (std::size_t i = 0; i < obs.size(); ++i) {
    EXPECT_EQ(bundle["entry"][i + 1]["fullUrl"], urn_uuid(stem + ":obs:" + std::to_string(i)));
  }
  EXPECT_EQ(
      qm_base::json_text(obs[0]),
      R"({"category":[{"coding":[{"code":"vital-signs","display":"Vital Signs","system":"http://terminology.hl7.org/CodeSystem/observation-category"}]}],)"
      R"("code":{"coding":[{"code":"Heart_Rate","display":"Wearable signal","system":"https://zephrane.com/fhir/signal"}],"text":"Heart_Rate"},)"
      R"("resourceType":"Observation","status":"final","subject":{"reference":")" +
          urn_uuid(stem + ":patient") + R"("},"valueQuantity":{"value":1.5}})");
  EXPECT_EQ(
      qm_base::json_text(obs[1]["code"]),
      R"({"coding":[{"code":"8867-4","display":"Heart rate","system":"http://loinc.org"}],"text":"Heart rate"})");
  EXPECT_EQ(qm_base::json_text(obs[1]["valueQuantity"]), R"({"unit":"bpm","value":72.0})");
  EXPECT_EQ(obs[1]["effectiveDateTime"], "2024-01-02T08:00:00Z");
  EXPECT_EQ(qm_base::json_text(obs[2]["valueQuantity"]),
            R"({"value":8432.0})");  // equal times keep the first
  EXPECT_EQ(obs[3]["valueQuantity"]["value"], 71.0);

  // A kind that is an empty text writes no empty strings.
  const Json unnamed =
      build(&build_vitals_fhir_bundle, R"({"signals":[{"signal_kind":"","values":[{"v":1}]}]})");
  EXPECT_EQ(
      qm_base::json_text(resources(unnamed)[0]["code"]),
      R"({"coding":[{"display":"Wearable signal","system":"https://zephrane.com/fhir/signal"}]})");

  // The 2 January value wins in either order.
  const Json reversed = build(&build_vitals_fhir_bundle,
                              R"({"signals":[{"payload":{"signal_kind":"heart_rate","values":[
      {"v":60,"t":"2024-01-01T08:00:00Z"},{"v":72,"t":"2024-01-02T08:00:00Z"},{"v":99}]}}]})");
  EXPECT_EQ(resources(reversed)[0]["valueQuantity"]["value"], 72.0);
}

TEST(ClinicalBundle, MapsEachSupportedClaimAndNumbersByPosition) {
  const std::string envelope = R"({"identified":false,"redact_names":["Ann Lee",5],"claims":[
    {"payload":{"claim_kind":"note_claim","statement":{"text":"x"}}},
    {"payload":{"claim_kind":"lab_result_claim","statement":{"text":"Potassium for Ann","value":4.2,"units":"mmol/L",
        "codings":[{"system":"loinc","code":"2823-3","display":"Potassium Lee"}]},
        "extensions":{"ref_range":" 3.5 - 5.0 "},"time":{"effective_start":"2024-03-01","recorded_time":"2024-03-02"}}},
    {"status":"active","payload":{"claim_kind":"vital_claim","statement":{"text":"BP high"},"time":{"recorded_time":""}}},
    {"payload":{"claim_kind":"allergy_claim","statement":{"text":"Penicillin","codings":[{"system":"","code":"P1"}, 5]},
        "extensions":{"criticality":"SEVERE","reaction":"Hives seen by Ann"}}},
    {"status":"retracted","payload":{"claim_kind":"condition_claim","statement":{"text":"Asthma",
        "codings":[{"system":"snomed-ct","code":"195967001"},{"system":"snomed ct","code":"1"}]},"time":{"asserted_time":"2020"}}},
    {"payload":{"claim_kind":"diagnosis_claim","statement":{"codings":[{"system":"ICD10","code":"J45"}]}}},
    {"payload":{"claim_kind":"medication_claim","statement":{"text":"Salbutamol"},
        "extensions":{"sig":" ","dosage":"2 puffs, Ann","fhir_status":"stopped"}}},
    {"nopayload":true}]})";
  const Json bundle = build(&build_clinical_fhir_bundle, envelope);
  const std::string stem = stem_of(envelope, "clinical");
  const std::vector<Json> r = resources(bundle);
  ASSERT_EQ(r.size(), 6u);
  const char* suffixes[] = {":obs:1",       ":vital:2",     ":allergy:3",
                            ":condition:4", ":condition:5", ":medstmt:6"};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(bundle["entry"][i + 1]["fullUrl"], urn_uuid(stem + suffixes[i]));
  }
  const std::string subject = R"({"reference":")" + urn_uuid(stem + ":patient") + R"("})";

  EXPECT_EQ(
      qm_base::json_text(r[0]),
      R"({"category":[{"coding":[{"code":"laboratory","display":"Laboratory","system":"http://terminology.hl7.org/CodeSystem/observation-category"}]}],)"
      R"("code":{"coding":[{"code":"2823-3","display":"Potassium [name]","system":"http://loinc.org"}],"text":"Potassium for [name]"},)"
      R"("effectiveDateTime":"2024-03-01",)"
      R"("referenceRange":[{"high":{"unit":"mmol/L","value":5.0},"low":{"unit":"mmol/L","value":3.5}}],)"
      R"("resourceType":"Observation","status":"final","subject":)" +
          subject + R"(,"valueQuantity":{"unit":"mmol/L","value":4.2}})");
  EXPECT_EQ(r[1]["category"][0]["coding"][0]["code"], "vital-signs");
  EXPECT_EQ(r[1]["valueString"], "BP high");
  EXPECT_FALSE(r[1].contains("effectiveDateTime"));  // an empty first time text wins

  EXPECT_EQ(
      qm_base::json_text(r[2]),
      R"({"clinicalStatus":{"coding":[{"code":"active","system":"http://terminology.hl7.org/CodeSystem/allergyintolerance-clinical"}]},)"
      R"("code":{"coding":[{"code":"P1","display":"Penicillin","system":"https://zephrane.com/fhir/code"},)"
      R"({"display":"Penicillin","system":"https://zephrane.com/fhir/code"}],"text":"Penicillin"},)"
      R"("criticality":"high","patient":)" +
          subject +
          R"(,"reaction":[{"manifestation":[{"text":"Hives seen by [name]"}]}],"resourceType":"AllergyIntolerance"})");

  EXPECT_EQ(r[3]["clinicalStatus"]["coding"][0]["code"], "inactive");
  EXPECT_EQ(r[3]["verificationStatus"]["coding"][0]["code"], "confirmed");
  EXPECT_EQ(r[3]["code"]["coding"][0]["system"], "http://snomed.info/sct");
  EXPECT_EQ(r[3]["code"]["coding"][1]["system"], "snomed ct");
  EXPECT_EQ(r[3]["recordedDate"], "2020");
  EXPECT_EQ(
      qm_base::json_text(r[4]["verificationStatus"]),
      R"({"coding":[{"code":"provisional","system":"http://terminology.hl7.org/CodeSystem/condition-ver-status"}]})");
  EXPECT_EQ(qm_base::json_text(r[4]["code"]),
            R"({"coding":[{"code":"J45","system":"http://hl7.org/fhir/sid/icd-10"}]})");
  EXPECT_EQ(r[4]["clinicalStatus"]["coding"][0]["code"], "active");

  EXPECT_EQ(r[5]["status"], "stopped");
  EXPECT_EQ(qm_base::json_text(r[5]["dosage"]), R"([{"text":"2 puffs, [name]"}])");
  EXPECT_EQ(r[5]["medicationCodeableConcept"]["text"], "Salbutamol");
}

TEST(ClinicalBundle, IdentifiedEnvelopeIsNotScrubbed) {
  const Json bundle =
      build(&build_clinical_fhir_bundle, R"({"identified":true,"redact_names":["Ann"],
    "claims":[{"payload":{"claim_kind":"allergy_claim","statement":{"text":"Ann's cat"},"extensions":{"reaction":"Ann sneezes"}}}]})");
  EXPECT_EQ(bundle["entry"][1]["resource"]["code"]["text"], "Ann's cat");
  EXPECT_EQ(bundle["entry"][1]["resource"]["reaction"][0]["manifestation"][0]["text"],
            "Ann sneezes");
}

TEST(LabObservation, ReferenceRangesAndCriticality) {
  const auto lab = [](std::string_view extensions) {
    const Json bundle = build(
        &build_clinical_fhir_bundle,
        R"({"claims":[{"payload":{"claim_kind":"lab_result_claim","statement":{"value":1},"extensions":)" +
            std::string(extensions) + "}}]}");
    return bundle["entry"][1]["resource"];
  };
  EXPECT_EQ(qm_base::json_text(lab(R"({"ref_range":"3.5-5.0"})")["referenceRange"]),
            R"([{"high":{"value":5.0},"low":{"value":3.5}}])");
  for (const char* none : {"<5", "5", "-1-2", "a-2", ""}) {
    EXPECT_FALSE(lab(std::string(R"({"ref_range":")") + none + "\"}").contains("referenceRange"))
        << none;
  }
  const auto crit = [](std::string_view text) {
    const Json bundle = build(
        &build_clinical_fhir_bundle,
        R"({"claims":[{"payload":{"claim_kind":"allergy_claim","extensions":{"criticality":")" +
            std::string(text) + "\"}}}]}");
    return bundle["entry"][1]["resource"].value("criticality", "<none>");
  };
  EXPECT_EQ(crit("SEVERE"), "high");
  EXPECT_EQ(crit("Mild"), "low");
  EXPECT_EQ(crit("low"), "low");
  EXPECT_EQ(crit("moderate"), "unable-to-assess");
  EXPECT_EQ(crit(" "), "<none>");
  // A claim with neither codings nor text has an empty code.
  const Json bundle = build(&build_clinical_fhir_bundle,
                            R"({"claims":[{"payload":{"claim_kind":"condition_claim"}}]})");
  EXPECT_EQ(qm_base::json_text(bundle["entry"][1]["resource"]["code"]), "{}");
}

TEST(EmergencyBundle, TakesAllergiesActiveMedicationsAndConditionsThenBloodType) {
  const std::string envelope = R"({"identified":true,"person":{"display_name":"Ann"},"claims":[
    {"status":"active","payload":{"claim_kind":"condition_claim","statement":{"text":"Asthma"}}},
    {"status":"retracted","payload":{"claim_kind":"allergy_claim","statement":{"text":"Latex"}}},
    {"payload":{"claim_kind":"medication_claim","statement":{"text":"Old"},"extensions":{"fhir_status":"stopped"}}},
    {"payload":{"claim_kind":"medication_claim","statement":{"text":"Inhaler"}}},
    {"payload":{"claim_kind":"diagnosis_claim","statement":{"text":"Maybe"}}},
    {"status":"inactive","payload":{"claim_kind":"condition_claim","statement":{"text":"Gone"}}}],
    "signals":[{"payload":{"signal_kind":"blood_type","values":[{"v":"A+"},{"v":" "}]}},
               {"payload":{"signal_kind":"blood_type","values":[{"v":"B-"},{"v":"O+"}]}}]})";
  const Json bundle = build(&build_emergency_fhir_bundle, envelope);
  const std::string stem = stem_of(envelope, "emergency");
  const std::vector<Json> r = resources(bundle);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0]["code"]["text"], "Latex");
  EXPECT_EQ(r[1]["medicationCodeableConcept"]["text"], "Inhaler");
  EXPECT_EQ(r[2]["code"]["text"], "Asthma");
  EXPECT_EQ(bundle["entry"][1]["fullUrl"], urn_uuid(stem + ":allergy:0"));
  EXPECT_EQ(bundle["entry"][2]["fullUrl"], urn_uuid(stem + ":medstmt:1"));
  EXPECT_EQ(bundle["entry"][3]["fullUrl"], urn_uuid(stem + ":condition:2"));
  EXPECT_EQ(bundle["entry"][4]["fullUrl"], urn_uuid(stem + ":bloodtype"));
  EXPECT_EQ(
      qm_base::json_text(r[3]),
      R"({"category":[{"coding":[{"code":"laboratory","display":"Laboratory","system":"http://terminology.hl7.org/CodeSystem/observation-category"}]}],)"
      R"("code":{"coding":[{"code":"883-9","display":"ABO and Rh group","system":"http://loinc.org"}],"text":"Blood type"},)"
      R"("resourceType":"Observation","status":"final","subject":{"reference":")" +
          urn_uuid(stem + ":patient") + R"("},"valueString":"O+"})");

  // The person's own blood type wins; without any there is no entry.
  const Json own = build(&build_emergency_fhir_bundle,
                         R"({"identified":true,"person":{"extensions":{"blood_type":"AB- "}},
                             "signals":[{"signal_kind":"blood_type","values":[{"v":"O+"}]}]})");
  EXPECT_EQ(own["entry"].back()["resource"]["valueString"], "AB- ");
  const Json none = build(&build_emergency_fhir_bundle,
                          R"({"signals":[{"signal_kind":"blood_type","values":[{"v":5}]}]})");
  EXPECT_EQ(none["entry"].size(), 1u);
}

}  // namespace
}  // namespace qm_fhir::vault_bundles
