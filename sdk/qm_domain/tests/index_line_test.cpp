// Tests of building history index lines from vault nodes and of the
// classifiers and statement keys they are built from.
#include "qm_domain/index_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm_domain {
namespace {

using qm_base::Json;

Json parse(std::string_view text) { return Json::parse(text); }

IndexLine build(std::string_view node_type, std::string_view payload, bool with_values = false,
                const LinePlacement* placement = nullptr) {
  LineNode node;
  node.node_id = "node-1";
  node.node_type = node_type;
  node.node_class = "clinical";
  node.payload_hash = "hash";
  return index_line_from_node(node, parse(payload), placement, with_values);
}

TEST(EntryKind, Table) {
  struct Case {
    std::string node_type;
    std::string payload;
    EntryKind expected;
  };
  const std::vector<Case> cases = {
      {"Claim", R"({"claim_kind":" DIAGNOSIS_CLAIM "})", EntryKind::Condition},
      {"Claim", R"({"claim_kind":"vital_claim"})", EntryKind::Measurement},
      {"Claim", R"({"claim_kind":"device_claim"})", EntryKind::Procedure},
      {"Claim", R"({"claim_kind":"goal_claim"})", EntryKind::Unknown},
      {"Claim", R"({"claim_kind":"Allergy_Claim"})", EntryKind::Allergy},
      {"Claim", R"({"claim_kind":"symptom_claim"})", EntryKind::Event},
      {"Claim", R"({"claim_kind":"sdoh_claim"})", EntryKind::Context},
      {"Claim", R"({"category":"Drug allergy"})", EntryKind::Medication},
      {"Claim", R"({"category":"Vital Signs"})", EntryKind::Measurement},
      {"Claim", R"({"category":"","subtype":"lab"})", EntryKind::Unknown},
      {"Claim", R"({"subtype":"lab"})", EntryKind::Lab},
      {"Claim", R"({})", EntryKind::Unknown},
      {"Claim", R"("not an object")", EntryKind::Unknown},
      {"Claim", R"({"claim_kind":"condition_claim","extensions":{"fact_subject":"Family member"}})",
       EntryKind::Context},
      {"Claim", R"({"claim_kind":"condition_claim","category":"Social-History"})",
       EntryKind::Context},
      {"Signal", R"({"extensions":{"fact_subject":"family"}})", EntryKind::Context},
      {"Signal", R"({"category":"Vaccination","extensions":{"fact_subject":"family"}})",
       EntryKind::Immunization},
      {"Signal", R"({"signal_kind":"immunization"})", EntryKind::Immunization},
      {"Signal", R"({"signal_kind":"lab_result"})", EntryKind::Lab},
      {"Signal", R"({"signal_kind":"heart_rate"})", EntryKind::Measurement},
      {"LifeMoment", R"(42)", EntryKind::Event},
      {"Device", R"({})", EntryKind::Procedure},
      {"Encounter", R"({})", EntryKind::Encounter},
      {"Document", R"({"extensions":{"kind":" primora_summary "}})", EntryKind::SummaryDocument},
      {"Document", R"({"extensions":{"kind":"PRIMORA_SUMMARY"}})", EntryKind::Document},
      {"Person", R"({})", EntryKind::Header},
      {"HistoryIndex", R"({})", EntryKind::Header},
      {"claim", R"({"claim_kind":"condition_claim"})", EntryKind::Unknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(entry_kind(c.node_type, parse(c.payload)), c.expected)
        << c.node_type << " " << c.payload;
  }
}

TEST(EntryLabel, SourcesAndLimits) {
  EXPECT_EQ(entry_label("Claim", parse(R"({})")), "Claim");
  EXPECT_EQ(entry_label("Claim", parse(R"({"statement":{"text":"  a \n\t b  "},"title":"T"})")),
            "a b");
  EXPECT_EQ(entry_label("Claim", parse(R"({"statement":" plain ","title":"T"})")), "plain");
  EXPECT_EQ(entry_label("Claim", parse(R"({"statement":{"text":"  "},"title":1,"display":"D"})")),
            "D");
  EXPECT_EQ(entry_label("Claim", parse(R"({"extensions":{"filename":"x.pdf"},"name":"N"})")),
            "x.pdf");
  EXPECT_EQ(entry_label("  Node   type ", parse("null")), "Node type");
  std::string long_text;
  for (int i = 0; i < 100; ++i) long_text += "ab  ";
  const std::string label =
      entry_label("Claim", Json::object({{"statement", Json::object({{"text", long_text}})}}));
  EXPECT_EQ(label.size(), 120u);
  EXPECT_TRUE(label.starts_with("ab ab ab"));
  EXPECT_EQ(entry_label("X", Json::object({{"title", std::string(200, 'e') + "\u00e9"}})),
            std::string(120, 'e'));
}

TEST(DeriveClaimKind, Substrings) {
  EXPECT_EQ(derive_claim_kind(parse(R"({"category":"Drug allergy"})"), "x"), "medication_claim");
  EXPECT_EQ(derive_claim_kind(parse(R"({"subtype":"Food INTOLERANCE"})"), "x"), "allergy_claim");
  EXPECT_EQ(derive_claim_kind(parse(R"({"node_subtype":"Analyte"})"), "x"), "lab_result_claim");
  EXPECT_EQ(derive_claim_kind(parse(R"({"category":"Surgical history"})"), "x"), "procedure_claim");
  EXPECT_EQ(derive_claim_kind(parse(R"({"category":"Problem list"})"), "x"), "condition_claim");
  EXPECT_EQ(derive_claim_kind(parse(R"({"category":7})"), "diagnosis"), "condition_claim");
  EXPECT_FALSE(derive_claim_kind(parse(R"({"category":""})"), "diagnosis"));
  EXPECT_FALSE(derive_claim_kind(parse(R"({})"), "Claim"));
}

TEST(StatementKey, FamiliesAndDoses) {
  EXPECT_EQ(statement_key("Metformin 500 mg tablet, oral.", "medication"), "metformin");
  EXPECT_EQ(statement_key("Type 2 diabetes mellitus.", "condition"), "type 2 diabetes mellitus");
  EXPECT_EQ(statement_key("500 MG", "medication"), "");
  EXPECT_EQ(statement_key("500 MG", "condition"), "500 mg");
  EXPECT_EQ(statement_key("Lisinopril 10mg 0.5 tab ...", "medication"), "lisinopril 10mg");
  EXPECT_EQ(statement_key("St. John's wort..", "medication"), "st john s wort");
  EXPECT_EQ(statement_key("a.b.c", "condition"), "a.b.c");
  EXPECT_EQ(statement_key("Ärger—ÜBER", "condition"), "ärger über");
  EXPECT_EQ(statement_key("", "condition"), "");
}

TEST(StatementDigestKey, Families) {
  EXPECT_EQ(
      statement_digest_key(parse(
          R"({"claim_kind":"condition_claim","statement":{"text":"Type 2 diabetes mellitus."}})")),
      "stmt2:condition:type 2 diabetes mellitus");
  EXPECT_EQ(statement_digest_key(
                parse(R"({"claim_kind":" condition_claim","statement":{"text":"Asthma"}})")),
            "stmt2:condition:asthma");
  EXPECT_EQ(statement_digest_key(parse(
                R"({"claim_kind":"medication_claim","statement":{"text":"Metformin 500 mg"}})")),
            "stmt2:medication:metformin");
  EXPECT_FALSE(statement_digest_key(
      parse(R"({"claim_kind":"medication_claim","statement":{"text":"500 MG"}})")));
  EXPECT_FALSE(statement_digest_key(
      parse(R"({"claim_kind":" medication_claim","statement":{"text":"Metformin"}})")));
  EXPECT_FALSE(statement_digest_key(
      parse(R"({"claim_kind":"allergy_claim","statement":{"text":"Peanut"}})")));
  EXPECT_FALSE(
      statement_digest_key(parse(R"({"claim_kind":"condition_claim","statement":"Asthma"})")));
  EXPECT_FALSE(statement_digest_key(parse(R"({"statement":{"text":"Asthma"}})")));
}

TEST(ClaimFamily, ExactMedicineCaseFreeCondition) {
  EXPECT_EQ(claim_family("medication_claim"), "medication");
  EXPECT_FALSE(claim_family("MEDICATION_CLAIM"));
  EXPECT_EQ(claim_family(" Problem_Claim "), "condition");
  EXPECT_FALSE(claim_family("allergy_claim"));
  EXPECT_EQ(own_status_field("medication_claim"), "fhir_status");
  EXPECT_FALSE(own_status_field("MEDICATION_CLAIM"));
  EXPECT_EQ(own_status_field("PROBLEM_CLAIM"), "clinical_status");
}

TEST(LinePlacementOf, DeclaredPlacement) {
  const auto placement = NqmPlacement::from_ids("cardio", std::nullopt, {"breathing", "movement"});
  ASSERT_TRUE(placement);
  const LinePlacement line = line_placement(*placement);
  EXPECT_EQ(line.domain, "cardio");
  EXPECT_FALSE(line.place);
  EXPECT_EQ(line.secondary, (std::vector<std::string>{"breathing", "movement"}));
}

TEST(IndexLineFromNode, CopiesRowFactsAndCodings) {
  LineNode node{"n", "Encounter", "cls", "ph", "dk", "digest"};
  const Json payload = parse(R"({
    "identity_sans_date":"  id  ", "title":"Check-up",
    "statement":{"codings":[{"system":" sys ","code":"1"},{"system":"sys","code":" "},"x",{"system":"s2","code":"2"}]},
    "codings":[{"system":"sys","code":"1"},{"system":"s3","code":"3"}],
    "extensions":{"clinical_status":"  ","fhir_status":" finished ","source_document":" doc-1 "},
    "time":{"end":" 2020-02-02 "}})");
  const LinePlacement placement{"cardio", std::nullopt, {}};
  const IndexLine line = index_line_from_node(node, payload, &placement, true);
  EXPECT_EQ(line.node_id, "n");
  EXPECT_EQ(line.node_type, "Encounter");
  EXPECT_EQ(line.node_class, "cls");
  EXPECT_EQ(line.payload_hash, "ph");
  EXPECT_EQ(line.dedup_key, "dk");
  EXPECT_EQ(line.identity_sans_date, "id");
  EXPECT_EQ(line.kind, EntryKind::Encounter);
  EXPECT_EQ(line.label, "Check-up");
  EXPECT_EQ(line.end, "2020-02-02");
  EXPECT_EQ(line.status_src, "finished");
  EXPECT_EQ(line.source_document, "doc-1");
  EXPECT_EQ(line.codings, (std::vector<LineCoding>{{"sys", "1"}, {"s2", "2"}, {"s3", "3"}}));
  EXPECT_EQ(line.placement, placement);
  EXPECT_FALSE(line.claim);
  EXPECT_FALSE(line.value);
}

TEST(IndexLineFromNode, Claim) {
  LineNode node{"c1", "Claim", "clinical", "ph", std::nullopt, "stmt2:condition:asthma"};
  const Json payload = parse(R"({
    "claim_kind":"condition_claim", "statement":{"text":"Asthma","codings":[{"system":"icd","code":"J45"}]},
    "codings":[{"system":"snomed","code":"195967001"}],
    "extensions":{"verification_status":" confirmed ","self_reported":true,"fhir_status":"",
                  "clinical_status":" active "},
    "time":{"effective_end":"2023"}})");
  const IndexLine line = index_line_from_node(node, payload, nullptr, false);
  ASSERT_TRUE(line.claim);
  const LineClaim& claim = *line.claim;
  EXPECT_EQ(claim.claim_kind, "condition_claim");
  EXPECT_EQ(claim.verification_status, " confirmed ");
  EXPECT_TRUE(claim.self_reported);
  EXPECT_EQ(claim.statement_digest, "stmt2:condition:asthma");
  EXPECT_EQ(claim.effective_end, "2023");
  EXPECT_FALSE(claim.fhir_status);
  EXPECT_EQ(claim.status_own, " active ");
  EXPECT_EQ(claim.statement_codings, (std::vector<LineCoding>{{"icd", "J45"}}));
  EXPECT_EQ(line.status_src, "active");
  EXPECT_EQ(line.kind, EntryKind::Condition);
  EXPECT_EQ(line.label, "Asthma");
  EXPECT_EQ(line.codings.size(), 2u);

  EXPECT_FALSE(build("Signal", R"({"claim_kind":"condition_claim"})").claim);
  const IndexLine bare = build("Claim", R"({"extensions":{"self_reported":"yes"}})");
  ASSERT_TRUE(bare.claim);
  EXPECT_EQ(*bare.claim, LineClaim{});
}

TEST(IndexLineFromNode, Values) {
  const std::string lab =
      R"({"signal_kind":"lab_result","statement":{"text":"Glucose","value":"5.5","units":" mmol/L "},)"
      R"("values":[{"v":5,"unit":"mg"}],"extensions":{"flag":" H "}})";
  const IndexLine with = build("Signal", lab, true);
  EXPECT_EQ(with.kind, EntryKind::Lab);
  EXPECT_EQ(with.value, 5.0);
  EXPECT_EQ(with.unit, "mmol/L");
  EXPECT_EQ(with.flag, "H");
  const IndexLine without = build("Signal", lab, false);
  EXPECT_FALSE(without.value);
  EXPECT_FALSE(without.unit);
  EXPECT_FALSE(without.flag);
  const IndexLine no_value = build(
      "Signal",
      R"({"signal_kind":"lab_result","statement":{"units":"mg"},"extensions":{"flag":"H"}})", true);
  EXPECT_FALSE(no_value.value);
  EXPECT_FALSE(no_value.unit);
  EXPECT_FALSE(no_value.flag);
  const IndexLine reading =
      build("Signal", R"({"signal_kind":"heart_rate","values":[{"v":61.5,"unit":"bpm"}]})", true);
  EXPECT_EQ(reading.value, 61.5);
  EXPECT_EQ(reading.unit, "bpm");
  EXPECT_FALSE(build("Encounter", R"({"statement":{"value":1}})", true).value);
}

TEST(IndexLineFromNode, Series) {
  const IndexLine measurement =
      build("Signal", R"({"signal_kind":" heart_rate ","title":"Resting heart rate"})");
  EXPECT_EQ(measurement.series, "heart_rate|resting heart rate");
  EXPECT_EQ(build("Signal", R"({"signal_kind":"vital","title":"Resting heart rate"})").series,
            "resting heart rate");
  EXPECT_EQ(build("Signal", R"({"signal_kind":"steps","title":" - "})").series, "steps");

  EXPECT_EQ(
      build("Claim",
            R"({"claim_kind":"medication_claim","identity_sans_date":" met-500 ","title":"X"})")
          .series,
      "met-500");
  EXPECT_EQ(
      build("Claim", R"({"claim_kind":"medication_claim","statement":{"text":"Metformin 500 MG"}})")
          .series,
      "metformin 500 mg");

  const IndexLine flu =
      build("Claim", R"({"claim_kind":"immunization_claim","statement":{"text":"Influenza"}})");
  EXPECT_EQ(flu.kind, EntryKind::Immunization);
  EXPECT_EQ(flu.series, "influenza");
  EXPECT_TRUE(flu.series_also.empty());

  const IndexLine glucose =
      build("Claim", R"({"claim_kind":"lab_result_claim","statement":{"text":"Glucose, serum"}})");
  EXPECT_EQ(glucose.kind, EntryKind::Lab);
  EXPECT_EQ(glucose.series, "glucose:serum");

  EXPECT_FALSE(build("Encounter", R"({"title":"Visit"})").series);
}

TEST(IndexLineFromNode, Dates) {
  EXPECT_EQ(build("Signal", R"({"signal_kind":"steps","extensions":{"observed_at_ms":0}})").date,
            "1970-01-01");
  EXPECT_FALSE(
      build("Signal", R"({"signal_kind":"steps","extensions":{"observed_at_ms":0.0}})").date);
  EXPECT_FALSE(
      build("Signal", R"({"signal_kind":"steps","extensions":{"observed_at_ms":1e300}})").date);
  EXPECT_FALSE(
      build("Signal",
            R"({"signal_kind":"steps","extensions":{"observed_at_ms":-9223372036854775808}})")
          .date);
  EXPECT_FALSE(build("Encounter", R"({})").date);
}

}  // namespace
}  // namespace qm_domain
