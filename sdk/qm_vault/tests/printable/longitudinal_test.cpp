// The longitudinal registry projection.
#include "qm_vault/longitudinal.h"

#include <gtest/gtest.h>

#include "qm_base/json.h"
#include "qm_base/testing.h"

namespace qm_vault::longitudinal {
namespace {

using qm_base::Json;
using qm_vault_core::VaultErrorKind;

Json project(const Json& nodes, std::string_view edges = "[]") {
  auto text = project_longitudinal_registry(nodes.dump(), edges, {});
  EXPECT_TRUE(text.has_value());
  if (!text) return Json();
  auto doc = qm_base::parse_json(*text);
  EXPECT_TRUE(doc.has_value());
  return doc ? *doc : Json();
}

Json input(std::string id, std::string cls, Json payload, Json extra = Json::object()) {
  Json n = {{"node_id", id}, {"node_class", cls}, {"payload_json", payload.dump()}};
  for (auto& [k, v] : extra.items()) n[k] = v;
  return n;
}

TEST(Longitudinal, EmptyInputsAndTheEmptyDocument) {
  ASSERT_OK_AND_ASSIGN(const std::string text, project_longitudinal_registry("[]", "[]", {}));
  EXPECT_EQ(
      text,
      R"({"analysis":{},"registry":{"citations":[],"collections":[],"contract":"nqm/registry-v1","counts":{"citations":0,"collections":0,"nodes":0,"provenance_records":0},"model":"NQM","nodes":[],"provenance_records":[],"subject":""}})");
  EXPECT_EQ(empty_registry_document().size(), 225u);
  EXPECT_NE(text, empty_registry_document());
}

TEST(Longitudinal, RefusesNodesThatAreNoArrayAndIgnoresBadEdges) {
  EXPECT_ERROR_KIND(project_longitudinal_registry("{}", "[]", {}), VaultErrorKind::InvalidInput);
  auto r = project_longitudinal_registry(R"([{"node_class":"Claim"}])", "[]", {});
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().message().find("Invalid input: nodes payload not a node array: "),
            std::string::npos)
      << r.error().message();
  EXPECT_OK(project_longitudinal_registry(R"([{"node_id":"a"}])", "not json", {}));
}

TEST(Longitudinal, DispatchLevelsRingsAndSubject) {
  const Json nodes = Json::array({
      input("t", "Thread", Json::object(), {{"node_type", "Collection"}}),
      input("c", "Claim", {{"subject_ref", ""}},
            {{"node_type", "Collection"},
             {"status", "DERIVED"},
             {"source_kind", "lab"},
             {"ring", " r1 "}}),
      input("lower", "claim", {{"subject_ref", "patient:9"}}),
      input("w", "Signal", {{"value", 5}}, {{"source_kind", "Wearable"}, {"ring", "R5"}}),
      input("s", "Signal", {{"value", "high"}}),
      input("a", "Audit", Json::object()),
      input("p", "Claim", {{"time", {{"effective_start", 0}}}, {"effective_start", "2024-01-01"}}),
  });
  const Json doc = project(nodes);
  const Json& reg = doc["registry"];
  EXPECT_EQ(reg["subject"], "patient:9");
  ASSERT_EQ(reg["collections"].size(), 1u);
  EXPECT_EQ(reg["collections"][0]["label"], "Collection");
  ASSERT_EQ(reg["nodes"].size(), 4u);
  EXPECT_EQ(reg["counts"]["citations"], 4);
  const Json& claim = reg["nodes"][0];
  EXPECT_EQ(claim["provenance_level"], "Derived");
  EXPECT_EQ(claim["ring"], "R1");
  EXPECT_EQ(claim["claim_kind"], "other");
  const Json& wearable = reg["nodes"][1];
  EXPECT_EQ(wearable["provenance_level"], "Verified");
  EXPECT_EQ(wearable["ring"], "R2");
  EXPECT_EQ(wearable["value"]["numeric"], 5.0);
  EXPECT_TRUE(wearable["value"]["text"].is_null());
  const Json& high = reg["nodes"][2];
  EXPECT_TRUE(high["value"]["numeric"].is_null());
  EXPECT_EQ(high["value"]["text"], "high");
  EXPECT_EQ(high["provenance_level"], "Reported");
  EXPECT_EQ(high["authority"]["source_kind"], "unknown");
  EXPECT_TRUE(reg["nodes"][3]["time"]["effective_start"].is_null());
  EXPECT_EQ(reg["provenance_records"][0]["produced_at"], "@0");
  EXPECT_EQ(reg["citations"][2]["observedAt"], "undated");
}

TEST(Longitudinal, CollectionMembersAndNumbers) {
  const Json nodes = Json::array({
      input("col", "Collection", {{"indexes", {"b", 3, "b"}}}),
      input("sig", "Signal", {{"value", {{"numeric", 72}}}}),
  });
  const std::string edges =
      R"([{"from_node_id":"col","to_node_id":"b","edge_type":"contains"},
          {"from_node_id":"col","to_node_id":"c","edge_type":"contains"},
          {"from_node_id":"col","to_node_id":"d","edge_type":"memberOf"},
          {"from_node_id":"x","to_node_id":"e","edge_type":"contains"}])";
  ASSERT_OK_AND_ASSIGN(const std::string text,
                       project_longitudinal_registry(nodes.dump(), edges, {}));
  EXPECT_NE(text.find(R"("indexes":["b","b","c"])"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("numeric":72.0)"), std::string::npos) << text;
}

}  // namespace
}  // namespace qm_vault::longitudinal
