// Visit transcripts: pre-visit summaries and completed encounters.
#include "qm_ingestion/transcript.h"

#include <gtest/gtest.h>

#include "qm_base/digest.h"
#include "qm_base/testing.h"

namespace qm_ingestion {
namespace {

using qm_base::Json;

constexpr const char* kIssuer = "za-rad";
constexpr const char* kSubject = "local:patient:default";

TEST(PrevisitInterview, EmptyInterviewWorkedExample) {
  const auto nodes = normalize_transcript(kIssuer, kSubject, Json{{"kind", "previsit_interview"}});
  ASSERT_EQ(nodes.size(), 1u);
  const std::string text = R"({"captured_answers":null,"summary":null})";
  const std::string hex = qm_base::sha256_hex(text);
  const CanonicalNode& node = nodes[0];
  EXPECT_EQ(node.id, "za-rad:PreVisitDocument:" + hex);
  EXPECT_EQ(node.time, (CanonicalTime{"1970-01-01T00:00:00Z", "1970-01-01T00:00:00Z"}));
  EXPECT_EQ(node.provenance_level, ProvenanceLevel::Structured);
  const Json& p = node.payload;
  EXPECT_EQ(p["byte_length"], text.size());
  EXPECT_EQ(p["checksum"], "sha256:" + hex);
  EXPECT_EQ(p["storage"]["uri"], "data:application/vnd.zephrane.previsit-summary+json;base64,...");
  EXPECT_EQ(p["extensions"]["attestation_chain"][0]["signer_role"], "patient_self_attested");
  EXPECT_EQ(p["source"], (Json{{"source_kind", "system_generated"}, {"source_system", kIssuer}}));
}

TEST(PrevisitInterview, SameAnswersSameIdWhateverTheTime) {
  Json t{{"kind", "previsit_interview"},
         {"captured_answers", Json{{"pain", 4}}},
         {"synthesis", Json{{"summary", "knee pain"}}},
         {"captured_at", "2024-03-01T09:00:00Z"}};
  const auto a = normalize_transcript(kIssuer, kSubject, t);
  t["captured_at"] = "2024-03-02T09:00:00Z";
  const auto b = normalize_transcript(kIssuer, kSubject, t);
  EXPECT_EQ(a[0].id, b[0].id);
  EXPECT_EQ(a[0].payload["checksum"], b[0].payload["checksum"]);
  EXPECT_NE(a[0].time->event_time, b[0].time->event_time);
}

Json encounter() {
  return Json::parse(R"({
    "kind":"encounter_complete","captured_at":"2024-03-01T10:00:00Z","transcript_hash":"th",
    "synthesis":{
      "note_body":{"hpi":"cough"},
      "atoms":{"diagnoses":[{"display":"Bronchitis","icd10":"J20.9"},"Asthma"],
               "rx_changes":[{"drug":"albuterol","new_dose":"2 puffs","action":"start"}]},
      "encounter_meta":{"encounter_kind":"telehealth","service_type":"primary care","modality":"video",
                        "participants":null},
      "attestation":{"note_checksum":"abc","finalized_at":"2024-03-01T11:00:00Z"}}})");
}

TEST(CompletedEncounter, NodesInOrderWithTheirReferences) {
  const auto nodes = normalize_transcript(kIssuer, kSubject, encounter());
  ASSERT_EQ(nodes.size(), 5u);
  EXPECT_EQ(nodes[0].id, "za-rad:EncounterDocument:abc");
  EXPECT_EQ(nodes[1].id, "za-rad:EncounterClaim:Dx:abc:0");
  EXPECT_EQ(nodes[2].id, "za-rad:EncounterClaim:Dx:abc:1");
  EXPECT_EQ(nodes[3].id, "za-rad:EncounterClaim:Rx:abc:0");
  EXPECT_EQ(nodes[4].id, "za-rad:Encounter:abc");

  const Json& doc = nodes[0].payload;
  EXPECT_EQ(doc["title"], "Encounter note \xC2\xB7 2024-03-01T11:00:00Z");
  EXPECT_EQ(doc["checksum"], "sha256:abc");
  EXPECT_EQ(doc["byte_length"], std::string(R"({"hpi":"cough"})").size());
  EXPECT_EQ(doc["extensions"]["attestation_chain"].size(), 1u);
  EXPECT_EQ(nodes[0].provenance_level, ProvenanceLevel::Clinical);

  EXPECT_EQ(nodes[1].payload["statement"]["text"], "Bronchitis");
  EXPECT_EQ(nodes[1].payload["extensions"], (Json{{"icd10", "J20.9"}}));
  EXPECT_EQ(nodes[2].payload["statement"]["text"], "Asthma");
  EXPECT_FALSE(nodes[2].payload.contains("extensions"));
  EXPECT_EQ(nodes[3].payload["statement"]["text"], "albuterol 2 puffs");
  EXPECT_EQ(nodes[3].subtype, "medication_claim");
  EXPECT_EQ(nodes[1].source_resource_id, nodes[1].id);

  const Json& enc = nodes[4].payload;
  EXPECT_EQ(enc["encounter_kind"], "telehealth");
  EXPECT_EQ(enc["claims_refs"], Json::array({nodes[1].id, nodes[2].id, nodes[3].id}));
  EXPECT_EQ(enc["artifacts_refs"], Json::array({nodes[0].id}));
  EXPECT_EQ(enc["extensions"], (Json{{"modality", "video"}, {"participants", nullptr}}));
  EXPECT_EQ(nodes[4].node_class, "Event");
}

TEST(CompletedEncounter, FallbacksAndKinds) {
  Json t = encounter();
  t["synthesis"]["attestation"].erase("note_checksum");
  EXPECT_EQ(normalize_transcript(kIssuer, kSubject, t)[0].id, "za-rad:EncounterDocument:th");

  t["synthesis"]["atoms"] = Json{{"diagnoses", Json::array({Json::object()})},
                                 {"rx_changes", Json::array({Json{{"new_dose", "5 mg"}}})}};
  t["synthesis"]["encounter_meta"] = Json{{"encounter_kind", "lab"}};
  auto nodes = normalize_transcript(kIssuer, kSubject, t);
  EXPECT_EQ(nodes[1].payload["statement"]["text"], "(unspecified diagnosis)");
  EXPECT_EQ(nodes[2].payload["statement"]["text"], "(rx) 5 mg");
  EXPECT_EQ(nodes[3].payload["encounter_kind"], "other");
  EXPECT_FALSE(nodes[3].payload.contains("extensions"));
  t["synthesis"]["encounter_meta"] = Json{{"encounter_kind", 3}};
  EXPECT_FALSE(normalize_transcript(kIssuer, kSubject, t)[3].payload.contains("encounter_kind"));
}

TEST(CompletedEncounter, NotesWithoutChecksumAreKeyedByContent) {
  Json a{{"kind", "encounter_complete"}, {"synthesis", Json{{"note_body", "first note"}}}};
  Json b{{"kind", "encounter_complete"}, {"synthesis", Json{{"note_body", "second note"}}}};
  const auto na = normalize_transcript(kIssuer, kSubject, a);
  const auto nb = normalize_transcript(kIssuer, kSubject, b);
  const std::string hex = qm_base::sha256_hex(R"("first note")");
  EXPECT_EQ(na[0].id, "za-rad:EncounterDocument:" + hex);
  EXPECT_EQ(na.back().id, "za-rad:Encounter:" + hex);
  EXPECT_EQ(na[0].payload["checksum"], "sha256:" + hex);
  EXPECT_FALSE(na[0].payload["extensions"].contains("attestation_chain"));
  EXPECT_NE(na[0].id, nb[0].id);
  EXPECT_NE(na.back().id, nb.back().id);
}

TEST(NormalizeTranscript, OtherKindsGiveNothing) {
  for (const Json& t : {Json{{"kind", "other"}}, Json{{"kind", 1}}, Json::object(),
                        Json("previsit_interview"), Json::array({1})}) {
    EXPECT_TRUE(normalize_transcript(kIssuer, kSubject, t).empty()) << t.dump();
  }
}

}  // namespace
}  // namespace qm_ingestion
