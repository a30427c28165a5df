// Lab results and draws read from claim and signal nodes.
#include "qm_vault/lab_results.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "qm_base/testing.h"

namespace qm_vault {
namespace {

using qm_base::Json;
using qm_vault_core::DecryptedNode;

DecryptedNode node(Json payload, std::string type = "Claim") {
  DecryptedNode n;
  n.node_id = "node-1";
  n.node_type = std::move(type);
  n.status = "active";
  n.payload = std::move(payload);
  n.created_at = 99;
  n.source_kind = "fhir";
  return n;
}

Json claim(Json statement) {
  return {{"claim_kind", "lab_result_claim"}, {"statement", std::move(statement)}};
}

TEST(LabResultTest, ClaimValuesAndKeys) {
  EXPECT_FALSE(lab_result_from_claim(node(claim({{"value", "5.4"}, {"text", "A1c"}}))).has_value());
  auto a1c = lab_result_from_claim(
      node(claim({{"value", 5.4}, {"text", "  HbA1c (%) "}, {"units", "%"}})));
  ASSERT_TRUE(a1c.has_value());
  EXPECT_EQ(a1c->analyte_key, "hba1c");
  EXPECT_EQ(a1c->value, 5.4);
  EXPECT_EQ(a1c->unit, std::optional<std::string>("%"));
  EXPECT_EQ(a1c->source_ref, "node-1");
  EXPECT_EQ(a1c->taken_at_ms, 0);

  struct Case {
    const char* name;
    Json codings;
    std::optional<std::string> loinc;
    std::string key;
  };
  const std::vector<Case> cases = {
      {"snomed then loinc",
       Json::array(
           {{{"system", "SNOMED"}, {"code", "1"}}, {{"system", "LOINC"}, {"code", "4548-4"}}}),
       "4548-4", "4548-4"},
      {"capitals inside a longer system",
       Json::array(
           {{{"system", "urn:LOINC"}, {"code", "1"}}, {{"system", "urn:loinc"}, {"code", "2"}}}),
       "2", "2"},
      {"numeric code ends the search",
       Json::array(
           {{{"system", "http://loinc.org"}, {"code", 7}}, {{"system", "loinc"}, {"code", "3"}}}),
       std::nullopt, "vitamin_d_25_oh"},
      // A blank code no longer hides the value: the name gives its key.
      {"empty code falls back to the name",
       Json::array({{{"system", "http://loinc.org"}, {"code", ""}}}), "", "vitamin_d_25_oh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = lab_result_from_claim(
        node(claim({{"value", 30}, {"text", "Vitamin D, 25-OH"}, {"codings", c.codings}})));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->loinc, c.loinc);
    EXPECT_EQ(read->analyte_key, c.key);
  }
  EXPECT_FALSE(lab_result_from_claim(node(claim({{"value", 1}, {"text", "(%)"}}))).has_value());
  EXPECT_FALSE(lab_result_from_claim(
                   node(claim({{"value", 1},
                               {"text", "-"},
                               {"codings", Json::array({{{"system", "LOINC"}, {"code", ""}}})}})))
                   .has_value());
}

TEST(LabResultTest, TimesAndFlags) {
  EXPECT_EQ(time_text_to_epoch_ms("2024-03-05"), 1709596800000);
  EXPECT_EQ(time_text_to_epoch_ms("2024-03-05T10:00:00+02:00"), 1709596800000 + 8 * 3600000LL);
  EXPECT_EQ(time_text_to_epoch_ms("2024-03-05T10:00:00"), 0);
  EXPECT_EQ(time_text_to_epoch_ms("2024-03-05 and more"), 0);

  Json payload = claim({{"value", 1}, {"text", "K"}});
  payload["time"] = {{"effective_start", "   "}, {"recorded_time", "2024-03-05"}};
  payload["flag"] = " H ";
  auto read = lab_result_from_claim(node(payload));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->taken_at_ms, 1709596800000);
  EXPECT_EQ(read->abnormal_flag, std::optional<std::string>("H"));

  payload["extensions"] = {{"abnormal_flag", ""}, {"ref_range", "3.5-5.0"}};
  read = lab_result_from_claim(node(payload));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->abnormal_flag, std::optional<std::string>(""));
  EXPECT_EQ(read->reference_range, std::optional<std::string>("3.5-5.0"));

  Json dated = claim({{"value", 1}, {"text", "K"}});
  dated["clinical_date"] = "2024-03-05";
  read = lab_result_from_claim(node(dated));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->taken_at_ms, 1709596800000);
}

TEST(LabResultTest, Signals) {
  const Json signal = {
      {"category", "lab"},
      {"statement", {{"text", "Glucose"}, {"units", "mg/dL"}}},
      {"values", Json::array({{{"v", 90}, {"unit", nullptr}, {"t", "2024-03-05"}}})}};
  auto read = lab_result_from_signal(node(signal, "Signal"));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->unit, std::nullopt);  // a null unit on the value wins over the statement's
  EXPECT_EQ(read->taken_at_ms, 1709596800000);
  EXPECT_EQ(read->analyte_key, "glucose");

  Json no_unit_member = signal;
  no_unit_member["values"][0].erase("unit");
  read = lab_result_from_signal(node(no_unit_member, "Signal"));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->unit, std::optional<std::string>("mg/dL"));

  EXPECT_FALSE(lab_result_from_signal(node(signal, "Claim")).has_value());
  Json not_lab = signal;
  not_lab["category"] = "vitals";
  EXPECT_FALSE(lab_result_from_signal(node(not_lab, "Signal")).has_value());
  Json no_values = signal;
  no_values["values"] = Json::array();
  EXPECT_FALSE(lab_result_from_signal(node(no_values, "Signal")).has_value());
}

TEST(LabResultTest, Draws) {
  Json payload = claim({{"value", 2}, {"text", "Ferritin"}});
  payload["extensions"] = {
      {"derived_from", "doc-2"}, {"normalized_value", 4.5}, {"normalized_unit", "ng/mL"}};
  payload["evidence_refs"] = Json::array({"doc-3"});
  payload["authority"] = {{"source_kind", "lab"}};
  payload["values"] = Json::array({{{"t", "2024-01-02"}}});
  const DecryptedNode n = node(payload);
  auto result = lab_result_from_claim(n);
  ASSERT_TRUE(result.has_value());
  const LabDraw draw = lab_draw_from_result(n, *result);
  EXPECT_EQ(draw.node_id, "node-1");
  EXPECT_EQ(draw.document_ref, std::optional<std::string>("doc-2"));
  EXPECT_EQ(draw.effective_time, std::optional<std::string>("2024-01-02"));
  EXPECT_EQ(draw.normalized_value, 4.5);
  EXPECT_EQ(draw.normalized_unit, std::optional<std::string>("ng/mL"));
  EXPECT_EQ(draw.authority, std::optional<std::string>("lab"));
  EXPECT_EQ(draw.source_kind, std::optional<std::string>("fhir"));
  EXPECT_EQ(draw.ingested_at_ms, 99);
  EXPECT_EQ(draw.analyte_key, "ferritin");

  payload["extensions"].erase("derived_from");
  const LabDraw evidence = lab_draw_from_result(node(payload), *result);
  EXPECT_EQ(evidence.document_ref, std::optional<std::string>("doc-3"));
}

}  // namespace
}  // namespace qm_vault
