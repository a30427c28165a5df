// The payload builders: which keys appear when, nesting, and byte-stable output.
#include "qm_protocol/schema_payload_builders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qm_base/json.h"

namespace qm_protocol {
namespace {

using qm_base::Json;
using qm_base::json_text;

TEST(ClaimPayload, MinimalAndTimes) {
  ClaimPayloadInput input;
  input.subject_ref = "person:1";
  input.claim_kind = ClaimKind::symptom_claim;
  input.source_kind = AuthoritySourceKind::patient;
  input.text = "";
  EXPECT_EQ(json_text(build_claim_payload(input)),
            R"({"authority":{"source_kind":"patient"},"claim_kind":"symptom_claim",)"
            R"("statement":{"text":""},"status":"active","subject_ref":"person:1"})");

  input.times.recorded_time = "2024-01-01T00:00:00Z";
  const Json with_time = build_claim_payload(input);
  EXPECT_EQ(with_time["time"], Json({{"recorded_time", "2024-01-01T00:00:00Z"}}));
}

TEST(ClaimPayload, FullStatement) {
  ClaimPayloadInput input;
  input.status = PayloadStatus::corrected;
  input.subject_ref = "s";
  input.claim_kind = ClaimKind::lab_result_claim;
  input.source_kind = AuthoritySourceKind::clinician;
  input.asserted_by_ref = "dr";
  input.text = "Glucose";
  input.codings = {{"loinc", "2345-7", "Glucose"}, {"local", "g", std::nullopt}};
  input.value = Json(97.5);
  input.units = "mg/dL";
  input.polarity = ClaimPolarity::affirmed;
  input.confidence = std::numeric_limits<double>::quiet_NaN();
  input.evidence_refs = {"e1", "e1"};
  input.extensions = Json(nullptr);
  EXPECT_EQ(json_text(build_claim_payload(input)),
            R"({"authority":{"asserted_by_ref":"dr","source_kind":"clinician"},)"
            R"("claim_kind":"lab_result_claim","confidence":null,"evidence_refs":["e1","e1"],)"
            R"("extensions":null,"statement":{"codings":[{"code":"2345-7","display":"Glucose",)"
            R"("system":"loinc"},{"code":"g","system":"local"}],"polarity":"affirmed",)"
            R"("text":"Glucose","units":"mg/dL","value":97.5},"status":"corrected",)"
            R"("subject_ref":"s"})");
}

TEST(PersonPayload, DidDecidesIdentifiers) {
  PersonPayloadInput input;
  input.issued_at = "2024-01-01";
  EXPECT_EQ(json_text(build_person_payload(input)), R"({"status":"active"})");

  input.issued_at.reset();
  input.did = "did:key:z6";
  input.roles = {PersonRole::patient, PersonRole::payer_rep};
  input.sex_at_birth = SexAtBirth::unknown;
  EXPECT_EQ(json_text(build_person_payload(input)),
            R"({"identifiers":[{"system":"did","value":"did:key:z6"}],)"
            R"("identity_bindings":[{"did":"did:key:z6","kind":"did"}],)"
            R"("roles":["patient","payer_rep"],"sex_at_birth":"unknown","status":"active"})");

  input.issued_at = "2024-01-01";
  EXPECT_EQ(build_person_payload(input)["identifiers"][0]["issued_at"], "2024-01-01");
}

TEST(SignalPayload, SourceValuesAndKeyOrder) {
  SignalPayloadInput input;
  input.event_time = "t0";
  input.subject_ref = "s";
  input.signal_kind = SignalKind::activity_energy;
  input.storage = StoragePointer::inline_storage();
  EXPECT_EQ(json_text(build_signal_payload(input)),
            R"({"payload":{"storage":{"kind":"inline","uri":"inline"}},)"
            R"("signal_kind":"activity_energy","status":"active","subject_ref":"s",)"
            R"("time":{"event_time":"t0"}})");

  input.source = SignalSource{};
  EXPECT_EQ(build_signal_payload(input)["source"], Json::object());

  input.extensions = Json{{"k", 1}};
  input.granularity = SignalGranularity::instant;
  input.values = {{"t0", Json(nullptr), "bpm", 0.5}};
  input.related_encounters_refs = {"enc:1"};
  input.units = "bpm";
  input.end_time = "t1";
  const Json payload = build_signal_payload(input);
  std::vector<std::string> keys;
  for (const auto& [key, value] : payload.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"extensions", "granularity", "payload",
                                            "related_encounters_refs", "signal_kind", "source",
                                            "status", "subject_ref", "time", "units"}));
  EXPECT_EQ(json_text(payload["payload"]["values"]),
            R"([{"confidence":0.5,"t":"t0","unit":"bpm","v":null}])");
  EXPECT_EQ(json_text(payload["time"]), R"({"end_time":"t1","event_time":"t0"})");
  // Built twice from the same facts: the same bytes.
  EXPECT_EQ(json_text(payload), json_text(build_signal_payload(input)));
}

TEST(DocumentPayload, TwoByteLengths) {
  DocumentPayloadInput input;
  input.document_kind = DocumentKind::pdf;
  input.storage = StoragePointer::content_addressed("ab");
  input.storage.byte_length = 10;
  input.checksum = "ab";
  input.byte_length = 12;
  input.source = DocumentSource{};
  input.related_encounter_ref = "enc:1";
  EXPECT_EQ(json_text(build_document_payload(input)),
            R"({"byte_length":12,"checksum":"ab","document_kind":"pdf",)"
            R"("related_encounter_ref":"enc:1","source":{},"status":"active",)"
            R"("storage":{"byte_length":10,"kind":"content_addressed","uri":"sha256:ab"}})");
}

TEST(EncounterPayload, ListsOnlyWhenFilled) {
  EncounterPayloadInput input;
  input.event_time = "t";
  input.subject_ref = "s";
  input.signals_refs = {"sig:1"};
  input.encounter_kind = EncounterKind::other;
  input.recorded_time = "r";
  EXPECT_EQ(json_text(build_encounter_payload(input)),
            R"({"encounter_kind":"other","signals_refs":["sig:1"],"status":"active",)"
            R"("subject_ref":"s","time":{"event_time":"t","recorded_time":"r"}})");
}

TEST(LifeMomentPayload, Attributes) {
  LifeMomentPayloadInput input;
  input.event_time = "t";
  input.subject_ref = "s";
  input.moment_kind = MomentKind::symptom_episode;
  EXPECT_FALSE(build_lifemoment_payload(input).contains("attributes"));

  input.attributes.quality = {"sharp"};
  EXPECT_EQ(build_lifemoment_payload(input)["attributes"], Json({{"quality", {"sharp"}}}));

  input.attributes.severity = 7;
  input.attributes.body_location = "chest";
  input.attributes.duration_seconds = -5;
  EXPECT_EQ(json_text(build_lifemoment_payload(input)["attributes"]),
            R"({"body_location":{"text":"chest"},"duration_seconds":-5,"quality":["sharp"],)"
            R"("severity":7})");
}

TEST(DerivedArtifactPayload, SourceRefsAlwaysAndModel) {
  DerivedArtifactPayloadInput input;
  input.derived_kind = DerivedKind::summary;
  input.generated_at = "g";
  EXPECT_EQ(json_text(build_derived_artifact_payload(input)),
            R"({"derived_kind":"summary","generated_at":"g","source_refs":[],"status":"active"})");
  input.producer = "wiki";
  input.confidence = 0.25;
  EXPECT_EQ(json_text(build_derived_artifact_payload(input)),
            R"({"confidence":0.25,"derived_kind":"summary","generated_at":"g",)"
            R"("model":{"producer":"wiki"},"source_refs":[],"status":"active"})");
}

}  // namespace
}  // namespace qm_protocol
