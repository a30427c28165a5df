// The encounter document bundle: failures, identifiers, sections, Conditions
// and MedicationRequests, and the written form.
#include "qm_fhir/encounter_bundle.h"

#include <gtest/gtest.h>

#include <string>

#include "qm_base/digest.h"
#include "qm_base/json.h"
#include "qm_base/testing.h"
#include "qm_fhir/vault_bundles.h"

namespace qm_fhir::encounter_bundle {
namespace {

using qm_base::Json;
using vault_bundles::urn_uuid;

const qm_base::FixedClock kClock(qm_base::UnixTime{1'740'838'925, 123'000'000});
constexpr const char* kNow = "2025-03-01T14:22:05.123+00:00";

Json build(std::string_view envelope, const qm_base::Clock& clock = kClock) {
  auto text = build_encounter_document_bundle(envelope, clock);
  EXPECT_TRUE(text.has_value()) << (text ? "" : text.error().message());
  if (!text) return Json();
  auto parsed = qm_base::parse_json(*text);
  EXPECT_TRUE(parsed.has_value());
  return parsed ? *parsed : Json();
}

const Json& resource(const Json& bundle, std::size_t i) { return bundle["entry"][i]["resource"]; }

Json section_titled(const Json& bundle, std::string_view title) {
  for (const Json& s : resource(bundle, 0)["section"]) {
    if (s["title"] == title) return s;
  }
  return Json();
}

std::string div(std::string_view text) {
  return "<div xmlns=\"http://www.w3.org/1999/xhtml\">" + std::string(text) + "</div>";
}

TEST(EncounterBundle, RefusesWhatIsNotANote) {
  EXPECT_ERROR(build_encounter_document_bundle("{note", kClock), FhirErrorKind::Deserialization,
               "FHIR: deserialization error");
  EXPECT_ERROR_KIND(build_encounter_document_bundle(R"({"note_body":{}} x)", kClock),
                    FhirErrorKind::Deserialization);
  for (const char* text : {"[]", "{}", R"({"note_body":null})"}) {
    const auto r = build_encounter_document_bundle(text, kClock);
    EXPECT_ERROR(r, FhirErrorKind::InvalidResource, "FHIR: invalid resource") << text;
    if (!r) {
      EXPECT_EQ(r.error().detail, "encounter note envelope missing note_body");
    }
  }
  const auto nested = [](std::size_t levels) {
    return R"({"note_body":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  ASSERT_OK(build_encounter_document_bundle(nested(127), kClock));
  EXPECT_ERROR_KIND(build_encounter_document_bundle(nested(128), kClock),
                    FhirErrorKind::Deserialization);
}

TEST(EncounterBundle, EmptyNoteBodyGivesThreeEntriesSeededByTheEnvelopeDigest) {
  const std::string envelope = R"({"note_body":{}})";
  ASSERT_OK_AND_ASSIGN(const std::string text, build_encounter_document_bundle(envelope, kClock));
  const std::string seed = qm_base::sha256_hex(envelope);
  // The written form: pretty, sorted, no trailing newline.
  EXPECT_TRUE(text.starts_with("{\n  \"entry\": [\n    {\n      \"fullUrl\": \"" +
                               urn_uuid(seed + ":composition") + "\",\n"))
      << text;
  EXPECT_TRUE(
      text.ends_with("\"timestamp\": \"" + std::string(kNow) + "\",\n  \"type\": \"document\"\n}"))
      << text;
  EXPECT_NE(text.find("\"section\": []"), std::string::npos);

  const Json bundle = build(envelope);
  ASSERT_EQ(bundle["entry"].size(), 3u);
  const Json& composition = resource(bundle, 0);
  EXPECT_EQ(composition["title"], "Encounter Note");
  EXPECT_FALSE(composition["attester"][0].contains("extension"));
  EXPECT_EQ(composition["date"], kNow);
  EXPECT_EQ(composition["subject"]["reference"], urn_uuid(seed + ":patient"));
  EXPECT_EQ(composition["encounter"]["reference"], urn_uuid(seed + ":encounter"));
  EXPECT_EQ(
      qm_base::json_text(resource(bundle, 1)),
      R"({"id":"patient","meta":{"security":[{"code":"R","display":"restricted","system":"http://terminology.hl7.org/CodeSystem/v3-Confidentiality"}]},"resourceType":"Patient"})");
  EXPECT_EQ(
      qm_base::json_text(resource(bundle, 2)["class"]),
      R"({"code":"AMB","display":"ambulatory","system":"http://terminology.hl7.org/CodeSystem/v3-ActCode"})");
  EXPECT_EQ(bundle["entry"][1]["fullUrl"], urn_uuid(seed + ":patient"));

  // Built again later: same identifiers, new time stamps.
  const qm_base::FixedClock later(qm_base::UnixTime{1'740'838'999, 0});
  const Json again = build(envelope, later);
  EXPECT_EQ(again["entry"][0]["fullUrl"], bundle["entry"][0]["fullUrl"]);
  EXPECT_EQ(again["timestamp"], "2025-03-01T14:23:19+00:00");
}

TEST(EncounterBundle, ChecksumSeedsIdentifiersAndIsCarriedOnTheAttester) {
  const Json a = build(
      R"({"note_body":{"plan":"rest"},"attestation":{"note_checksum":"abc123","finalized_at":"2024-05-06"}})");
  const Json b =
      build(R"({"note_body":{"subjective":"other"},"attestation":{"note_checksum":"abc123"}})");
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(a["entry"][i]["fullUrl"], b["entry"][i]["fullUrl"]);
  EXPECT_EQ(a["entry"][0]["fullUrl"], urn_uuid("abc123:composition"));
  EXPECT_EQ(
      qm_base::json_text(resource(a, 0)["attester"]),
      R"j([{"extension":[{"url":"https://zephrane.com/fhir/StructureDefinition/note-checksum","valueString":"abc123"}],"mode":"professional","party":{"display":"Clinician (attested)"},"time":"2024-05-06"}])j");
  // A bare date is written unchanged into every time member.
  EXPECT_EQ(a["timestamp"], "2024-05-06");
  EXPECT_EQ(resource(a, 0)["date"], "2024-05-06");
  EXPECT_EQ(resource(a, 2)["period"]["start"], "2024-05-06");
  EXPECT_EQ(build(R"({"note_body":{},"attestation":{"finalized_at":""}})")["timestamp"], kNow);
}

TEST(EncounterBundle, DiagnosesAndDifferentials) {
  const Json bundle = build(R"({"note_body":{
      "atoms":{"diagnoses":["Migraine",{"display":"  ","icd10":"G43.909"},7,
                            {"display":"Asthma","icd10":"J45.909","snomed":"195967001"}]},
      "assessment":{"differential":["Tension headache"],"differentials":["ignored"]}},
    "atoms":{"diagnoses":["hidden"]}})");
  ASSERT_EQ(bundle["entry"].size(), 8u);
  const Json& first = resource(bundle, 3);
  EXPECT_EQ(first["id"], "condition-0");
  EXPECT_EQ(qm_base::json_text(first["code"]), R"({"text":"Migraine"})");
  EXPECT_EQ(
      qm_base::json_text(first["verificationStatus"]),
      R"({"coding":[{"code":"confirmed","system":"http://terminology.hl7.org/CodeSystem/condition-ver-status"}]})");
  EXPECT_EQ(
      qm_base::json_text(first["category"]),
      R"([{"coding":[{"code":"encounter-diagnosis","display":"Encounter Diagnosis","system":"http://terminology.hl7.org/CodeSystem/condition-category"}]}])");
  EXPECT_EQ(first["recordedDate"], kNow);
  EXPECT_EQ(
      qm_base::json_text(resource(bundle, 4)["code"]),
      R"({"coding":[{"code":"G43.909","display":"G43.909","system":"http://hl7.org/fhir/sid/icd-10-cm"}],"text":"G43.909"})");
  // An item with no text at all: no empty strings are written.
  EXPECT_EQ(qm_base::json_text(resource(bundle, 5)["code"]), "{}");
  EXPECT_EQ(
      qm_base::json_text(resource(bundle, 6)["code"]["coding"]),
      R"([{"code":"J45.909","display":"Asthma","system":"http://hl7.org/fhir/sid/icd-10-cm"},{"code":"195967001","display":"Asthma","system":"http://snomed.info/sct"}])");
  const Json& differential = resource(bundle, 7);
  EXPECT_EQ(differential["id"], "differential-0");
  EXPECT_EQ(differential["verificationStatus"]["coding"][0]["code"], "differential");
  // The Assessment lists every reference and, without text, reads its title.
  const Json assessment = section_titled(bundle, "Assessment");
  ASSERT_EQ(assessment["entry"].size(), 5u);
  EXPECT_EQ(assessment["entry"][4]["reference"], bundle["entry"][7]["fullUrl"]);
  EXPECT_EQ(assessment["text"]["div"], div("Assessment"));

  // A differential that is not an array hides the other spelling; atoms set
  // to null hide the envelope's atoms.
  const Json none =
      build(R"({"note_body":{"atoms":null,"assessment":{"differential":"x","differentials":["y"]}},
                              "atoms":{"diagnoses":["hidden"],"rx_changes":[{"drug":"x"}]}})");
  EXPECT_EQ(none["entry"].size(), 3u);
}

TEST(EncounterBundle, MedicationChanges) {
  const std::string envelope =
      R"({"attestation":{"note_checksum":"n1"},"note_body":{"atoms":{"rx_changes":[
      {"drug":" ","action":"start"},
      {"drug":"Metoprolol","action":"D/C","prior_dose":"50 mg","rxnorm":"866924"},
      {"drug":"Ibuprofen","action":"Hold","prior_dose":"   ","new_dose":"  "},
      {"drug":"Lisinopril","action":" stop","new_dose":"10 mg daily"},
      {"drug":"Aspirin"}]}}})";
  const Json bundle = build(envelope);
  ASSERT_EQ(bundle["entry"].size(), 7u);
  const Json& stopped = resource(bundle, 3);
  EXPECT_EQ(bundle["entry"][3]["fullUrl"], urn_uuid("n1:medreq:1"));
  EXPECT_EQ(
      qm_base::json_text(stopped),
      R"({"encounter":{"reference":")" + urn_uuid("n1:encounter") +
          R"("},"id":"medreq-1","intent":"order","medicationCodeableConcept":{"coding":[{"code":"866924","display":"Metoprolol","system":"http://www.nlm.nih.gov/research/umls/rxnorm"}],"text":"Metoprolol"},)"
          R"("note":[{"text":"action: D/C; prior dose: 50 mg"}],"resourceType":"MedicationRequest","status":"stopped","subject":{"reference":")" +
          urn_uuid("n1:patient") + R"("}})");
  const Json& held = resource(bundle, 4);
  EXPECT_EQ(held["status"], "on-hold");
  EXPECT_FALSE(held.contains("dosageInstruction"));
  EXPECT_EQ(held["note"][0]["text"], "action: Hold");
  const Json& active = resource(bundle, 5);
  EXPECT_EQ(active["status"], "active");
  EXPECT_EQ(active["note"][0]["text"], "action:  stop");
  EXPECT_EQ(active["dosageInstruction"][0]["text"], "10 mg daily");
  EXPECT_FALSE(resource(bundle, 6).contains("note"));
  EXPECT_FALSE(resource(bundle, 6)["medicationCodeableConcept"].contains("coding"));

  const Json plan = section_titled(bundle, "Plan");
  ASSERT_EQ(plan["entry"].size(), 4u);
  EXPECT_EQ(plan["entry"][0]["reference"], urn_uuid("n1:medreq:1"));
  EXPECT_EQ(plan["text"]["div"], div("Plan"));
}

TEST(EncounterBundle, SectionsAndNarrative) {
  const Json bundle = build(R"({"note_body":{
      "encounter_meta":{"encounter_kind":"emergency","service_type":"Cardiology"},
      "subjective":{"onset":"2 days","cc":"chest pain"},
      "objective":{"vitals":{"hr":72,"bp":"120/80"},"exam":"clear","abdomen":true},
      "assessment":{"narrative":"<likely> GERD & \"reflux\"\nor 'angina'"},
      "plan":["PPI","",3,"   "]}})");
  ASSERT_OK_AND_ASSIGN(const std::string text, build_encounter_document_bundle(R"({"note_body":{
      "subjective":{"cc":"pain\u0001 \"now\"","x":"y"}}})",
                                                                               kClock));
  // Non-ASCII stays UTF-8; only quotation marks, backslashes and controls are escaped.
  EXPECT_NE(text.find("cc: pain\\u0001 &quot;now&quot; \xC2\xB7 x: y"), std::string::npos) << text;

  const Json& composition = resource(bundle, 0);
  EXPECT_EQ(composition["title"], "Emergency Encounter Note");
  EXPECT_EQ(resource(bundle, 2)["class"]["code"], "EMER");
  EXPECT_EQ(qm_base::json_text(resource(bundle, 2)["serviceType"]), R"({"text":"Cardiology"})");
  ASSERT_EQ(composition["section"].size(), 4u);
  EXPECT_EQ(composition["section"][0]["title"], "Subjective");
  EXPECT_EQ(composition["section"][0]["text"]["div"], div("cc: chest pain \xC2\xB7 onset: 2 days"));
  EXPECT_EQ(composition["section"][0]["text"]["status"], "generated");
  EXPECT_EQ(composition["section"][1]["text"]["div"],
            div("Vitals: bp 120/80, hr 72 \xC2\xB7 abdomen: true \xC2\xB7 exam: clear"));
  EXPECT_EQ(composition["section"][2]["text"]["div"],
            div("&lt;likely&gt; GERD &amp; &quot;reflux&quot;\nor &apos;angina&apos;"));
  EXPECT_FALSE(composition["section"][2].contains("entry"));
  EXPECT_EQ(composition["section"][3]["text"]["div"], div("PPI; 3"));

  const Json odd = build(R"({"note_body":{"encounter_meta":{"encounter_kind":"Inpatient"},
      "objective":{"vitals":"stable"},"subjective":"  ","assessment":"  ","plan":7}})");
  const Json& c = resource(odd, 0);
  EXPECT_EQ(c["title"], "Encounter Note");
  EXPECT_EQ(resource(odd, 2)["class"]["code"], "AMB");
  // Objective with only a non-object vitals, and a blank subjective: none.
  // A whitespace assessment is non-empty text and builds the section.
  ASSERT_EQ(c["section"].size(), 2u);
  EXPECT_EQ(c["section"][0]["title"], "Assessment");
  EXPECT_EQ(c["section"][0]["text"]["div"], div("Assessment"));
  EXPECT_EQ(c["section"][1]["text"]["div"], div("7"));
}

}  // namespace
}  // namespace qm_fhir::encounter_bundle
