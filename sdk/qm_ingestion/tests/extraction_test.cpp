// Extraction to claims: anchors, gathered attributes, diagnostics and the
// entity path.
#include "qm_ingestion/extraction.h"

#include <gtest/gtest.h>

#include "qm_base/testing.h"
#include "qm_ingestion/extraction_taxonomy.h"

namespace qm_ingestion {
namespace {

using qm_base::Json;

const auto kClock = qm_base::FixedClock::at_unix_millis(1709251200000);
constexpr const char* kDoc = "patient_upload:doc:abc";

ExtractionSpan span(std::string id, std::string type, std::string text = "t", double score = 0.8) {
  return ExtractionSpan{std::move(id), std::move(text), std::move(type), score, 0, 0};
}

ExtractionResult run(const std::vector<ExtractionSpan>& spans,
                     const std::vector<ExtractionRelation>& relations) {
  return create_claims_from_extraction(kDoc, "", spans, relations, 0.5, "patient_upload",
                                       "local:patient:default", kClock);
}

TEST(ExtractionTaxonomy, Classes) {
  EXPECT_EQ(classify("MEDICATION"), EntityClass::Anchor);
  EXPECT_EQ(classify("LAB_VALUE"), EntityClass::Attribute);
  EXPECT_EQ(classify("NPI"), EntityClass::Context);
  EXPECT_EQ(classify("medication"), EntityClass::Unknown);
  EXPECT_EQ(predicate_role("treats"), PredicateRole::CrossClaim);
  EXPECT_EQ(predicate_role("has_unit"), PredicateRole::Attribute);
  EXPECT_TRUE(is_single_valued("ordered_by"));
  EXPECT_FALSE(is_single_valued("performed_by"));
  EXPECT_FALSE(is_single_valued("treats"));
  EXPECT_EQ(entity_to_claim_kind("LAB_ANALYTE"), qm_protocol::ClaimKind::lab_result_claim);
}

TEST(CreateClaimsFromExtraction, NoSpansStillCountsWeakRelations) {
  const auto r = run({}, {{"a", "has_value", "b", 0.1}});
  EXPECT_TRUE(r.claims.empty());
  EXPECT_TRUE(r.edges.empty());
  EXPECT_EQ(r.diagnostics, (ExtractionDiagnostics{0, 0, 1, {}}));
}

TEST(CreateClaimsFromExtraction, MedicationWithDosageFrequencyAndDate) {
  const auto r = run({span("s0", "MEDICATION", "metformin", 0.95), span("s1", "DOSAGE", "500 mg"),
                      span("s2", "FREQUENCY", "twice daily"), span("s3", "DATE", "2024-02-01")},
                     {{"s0", "has_dosage", "s1", 0.9},
                      {"s0", "has_frequency", "s2", 0.9},
                      {"s0", "occurred_on", "s3", 0.9}});
  ASSERT_EQ(r.claims.size(), 1u);
  const CanonicalNode& claim = r.claims[0];
  EXPECT_EQ(claim.id, std::string(kDoc) + ":claim:0");
  EXPECT_EQ(claim.subtype, "medication");
  ASSERT_TRUE(claim.time.has_value());
  EXPECT_EQ(claim.time->event_time, "2024-02-01");
  EXPECT_EQ(claim.time->clinical_date, "2024-02-01");
  const Json& p = claim.payload;
  EXPECT_EQ(p["claim_kind"], "medication_claim");
  EXPECT_EQ(p["authority"], (Json{{"source_kind", "patient"}}));
  EXPECT_EQ(p["time"], (Json{{"effective_start", "2024-02-01"}}));
  EXPECT_EQ(p["extensions"]["dosage"], "500 mg");
  EXPECT_EQ(p["extensions"]["frequency"], "twice daily");
  EXPECT_EQ(p["extensions"]["extraction"],
            (Json{{"model_ner", "gliner-relex"}, {"ner_score", 0.95}}));
  EXPECT_FALSE(p["extensions"].contains("cross_claim_relations"));
  EXPECT_EQ(p["evidence_refs"], Json::array({kDoc}));
  EXPECT_EQ(r.diagnostics.orphan_attribute_count, 0u);
  ASSERT_EQ(r.edges.size(), 1u);
  EXPECT_EQ(r.edges[0], (DocumentEdge{kDoc, claim.id, "derived_from", std::nullopt}));
}

TEST(CreateClaimsFromExtraction, IdsFollowSpanPositionsAndConflictsResolveByScore) {
  const auto r = run(
      {span("x", "CONDITION"), span("a", "LAB_ANALYTE"), span("v1", "LAB_VALUE", "7.2"),
       span("b", "VITAL_SIGN"), span("v2", "LAB_VALUE", "7.9 mg"), span("v3", "LAB_VALUE", "inf"),
       span("d", "medication"), span("e", "medication"), span("f", "WEIRD")},
      {{"a", "has_value", "v2", 0.7},
       {"a", "has_value", "v1", 0.9},
       {"b", "has_value", "v3", 0.5},
       {"b", "has_value", "v2", 0.5},
       {"x", "has_value", "v2", 0.49},
       {"x", "mystery", "v2", 0.9}});
  ASSERT_EQ(r.claims.size(), 3u);
  EXPECT_EQ(r.claims[1].id, std::string(kDoc) + ":claim:1");
  EXPECT_EQ(r.claims[2].id, std::string(kDoc) + ":claim:3");
  EXPECT_EQ(r.claims[1].payload["statement"]["value"], 7.2);
  // Equal scores: the first stays, and a non-finite number is null.
  EXPECT_TRUE(r.claims[2].payload["statement"]["value"].is_null());
  EXPECT_FALSE(r.claims[0].payload["statement"].contains("value"));
  EXPECT_EQ(r.diagnostics.conflicting_relations_count, 2u);
  EXPECT_EQ(r.diagnostics.low_score_relations_dropped, 1u);
  // v2 lost both times.
  EXPECT_EQ(r.diagnostics.orphan_attribute_count, 1u);
  EXPECT_EQ(r.diagnostics.unmapped_entity_types, (std::vector<std::string>{"medication", "WEIRD"}));

  const auto text_value = run({span("a", "LAB_ANALYTE"), span("v", "LAB_VALUE", "7.9 mg")},
                              {{"a", "has_value", "v", 0.5}});
  EXPECT_EQ(text_value.claims[0].payload["statement"]["value"], "7.9 mg");
}

TEST(CreateClaimsFromExtraction, ProvidersAndCrossClaims) {
  const auto r = run({span("m", "MEDICATION"), span("n1", "NPI", "111"), span("n2", "NPI", "222"),
                      span("p", "PROVIDER", "Dr Vale"), span("c", "CONDITION"), span("d", "DATE")},
                     {{"m", "performed_by", "n2", 0.9},
                      {"m", "ordered_by", "n1", 0.9},
                      {"m", "performed_by", "p", 0.8},
                      {"m", "treats", "c", 0.7},
                      {"m", "treats", "d", 0.7}});
  ASSERT_EQ(r.claims.size(), 2u);
  const Json& p = r.claims[0].payload;
  EXPECT_EQ(p["extensions"]["asserted_by_npi"], "111");
  EXPECT_EQ(p["extensions"]["asserted_by_name"], "Dr Vale");
  EXPECT_EQ(p["authority"]["source_kind"], "clinician");
  EXPECT_EQ(p["extensions"]["cross_claim_relations"],
            Json::parse(R"([{"predicate":"treats","score":0.7,"target_span_id":"c"}])"));
}

TEST(CreateClaimNodes, OneClaimPerEntityWithItsOwnIds) {
  const std::vector<ExtractionEntity> entities = {
      {"medication_claim",
       "metformin",
       500.0,
       "mg",
       "2024-02-01",
       {Json{{"system", "rxnorm"}, {"code", "860975"}, {"display", "Metformin"}},
        Json{{"system", "x"}}, Json{{"system", "x"}, {"code", 5}}, Json("junk")},
       0.9},
      {"made_up_kind", "thing", std::nullopt, std::nullopt, std::nullopt, {}, 0.5},
      {"vital_claim", "pulse", std::nan(""), std::nullopt, std::nullopt, {}, 0.5},
  };
  const auto nodes = create_claim_nodes(kDoc, entities, "patient_upload", "s", kClock);
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0].id, std::string(kDoc) + ":claim:entity:0");
  EXPECT_EQ(nodes[2].id, std::string(kDoc) + ":claim:entity:2");
  EXPECT_EQ(nodes[0].payload["statement"]["codings"],
            Json::parse(R"([{"code":"860975","display":"Metformin","system":"rxnorm"}])"));
  EXPECT_EQ(nodes[0].payload["authority"],
            (Json{{"asserted_by_ref", kDoc}, {"source_kind", "ai"}}));
  EXPECT_EQ(nodes[0].time->event_time, "2024-02-01");
  EXPECT_EQ(nodes[1].payload["claim_kind"], "other");
  EXPECT_EQ(nodes[1].subtype, "made_up_kind");
  EXPECT_FALSE(nodes[1].payload["statement"].contains("codings"));
  EXPECT_EQ(nodes[1].time->event_time, "2024-03-01T00:00:00+00:00");
  EXPECT_FALSE(nodes[1].time->clinical_date.has_value());
  EXPECT_TRUE(nodes[2].payload["statement"]["value"].is_null());

  // Both paths over one document never share an id.
  const auto spans = run({span("a", "MEDICATION")}, {});
  EXPECT_NE(spans.claims[0].id, nodes[0].id);
}

TEST(ExtractionRecords, StrictJsonForms) {
  EXPECT_ERROR_TEXT(
      qm_base::read_json_text<ExtractionEntity>(R"({"kind":"a","text":"b","codings":[]})"),
      "missing field `confidence`");
  ASSERT_OK_AND_ASSIGN(
      const auto spans,
      qm_base::read_json_text<std::vector<ExtractionSpan>>(
          R"([{"id":"a","text":"t","entity_type":"DATE","score":1,"char_start":0,"char_end":1}])"));
  EXPECT_EQ(spans[0].entity_type, "DATE");
  EXPECT_EQ(
      qm_base::to_json_text(ExtractionDiagnostics{1, 2, 3, {"X"}}),
      R"({"orphan_attribute_count":1,"conflicting_relations_count":2,"low_score_relations_dropped":3,"unmapped_entity_types":["X"]})");
}

}  // namespace
}  // namespace qm_ingestion
