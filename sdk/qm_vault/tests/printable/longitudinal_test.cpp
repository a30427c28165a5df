// The longitudinal registry projection.
#include "qm_vault/longitudinal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "edge_resolution/edge_test_util.h"
#include "qm_base/json.h"
#include "qm_base/log.h"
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

Json input(std::string id, std::string cls, const Json& payload, Json extra = Json::object()) {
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
  EXPECT_EQ(high["ring"], "R2");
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

// ---- the registry read from a vault ----

using qm_vault_core::EdgeType;

std::vector<std::string> ids_at(const Json& list, const char* key) {
  std::vector<std::string> ids;
  for (const Json& entry : list) ids.push_back(entry.at(key).get<std::string>());
  return ids;
}

std::set<std::string> id_set(const Json& list, const char* key = "id") {
  const std::vector<std::string> ids = ids_at(list, key);
  return {ids.begin(), ids.end()};
}

class VaultRegistry : public testing::EdgeFixture {
 protected:
  void SetUp() override { attach(); }

  std::string claim(const std::string& text, std::optional<std::string> status = std::nullopt) {
    return put({.node_type = "Claim",
                .node_class = "Claim",
                .payload = Json::object(
                    {{"claim_kind", "medication"}, {"statement", Json::object({{"text", text}})}}),
                .status = std::move(status)});
  }

  Json registry() {
    const std::string text = project_vault_registry(adapter);
    auto doc = qm_base::parse_json(text);
    EXPECT_TRUE(doc.has_value()) << text;
    return doc ? (*doc)["registry"] : Json();
  }
};

TEST_F(VaultRegistry, ListsWhatReadersSeeAndCollectionsByCurrentMembers) {
  const std::string asthma =
      put({.node_type = "Claim",
           .node_class = "Claim",
           .payload = Json::object({{"claim_kind", "condition"}, {"subject_ref", "patient:1"}}),
           .source_kind = "clinician"});
  const std::string pulse = put({.payload = Json::object({{"label", "Heart rate"},
                                                          {"observed_at", "2024-03-05T08:00:00Z"},
                                                          {"value", {{"numeric", 61}}}}),
                                 .source_kind = "wearable"});
  const std::string lab_source = put({
      .node_type = "ProvenanceRecord",
      .node_class = "Provenance",
      .payload = Json::object({{"source", {{"source_system", "lab-x"}}}}),
  });
  // A member replaced after it was filed, and one without any current version.
  const std::string old_dose = claim("Metformin 500 mg");
  const std::string new_dose = claim("Metformin 1000 mg");
  replace(old_dose, new_dose);
  const std::string orphan = claim("Dropped", "superseded");
  const std::string meds = put({.node_type = "Collection",
                                .node_class = "Collection",
                                .payload = Json::object({{"label", "Medications"}})});
  edge(meds, pulse, EdgeType::Indexes);
  edge(meds, pulse, EdgeType::Indexes);
  edge(meds, old_dose, EdgeType::Indexes);
  edge(meds, new_dose, EdgeType::Indexes);
  edge(meds, orphan, EdgeType::Indexes);
  edge(meds, asthma, EdgeType::RelatedTo);  // an edge, but not a membership
  edge(pulse, asthma, EdgeType::Indexes);   // starts elsewhere
  // Kinds a reader never sees, and a device's hourly samples.
  put({.node_type = "PrimoraRestoreSecret", .node_class = "Signal"});
  put({.node_type = "DerivedArtifact", .node_class = "Signal", .source_kind = "attention_mark"});
  put({.node_type = "DerivedArtifact", .node_class = "Signal", .source_kind = "device_build"});
  put({.payload = Json::object(
           {{"granularity", "sampled_series"}, {"extensions", {{"series", "hourly"}}}})});
  // Near misses that stay.
  const std::string insight = put(
      {.node_type = "DerivedArtifact", .node_class = "Signal", .source_kind = "insight-engine"});
  const std::string daily = put({.payload = Json::object({{"granularity", "sampled_series"},
                                                          {"extensions", {{"series", "daily"}}}})});
  const std::string hourly_instant =
      put({.payload =
               Json::object({{"granularity", "instant"}, {"extensions", {{"series", "hourly"}}}})});
  // A row of the history store.
  const std::string imported = history_row("imported");
  index_node({imported});

  const Json reg = registry();
  EXPECT_EQ(id_set(reg["nodes"]), (std::set<std::string>{asthma, pulse, new_dose, insight, daily,
                                                         hourly_instant, imported}));
  EXPECT_EQ(ids_at(reg["citations"], "nodeId"), ids_at(reg["nodes"], "id"));
  const std::set<std::string> provenance = id_set(reg["provenance_records"]);
  EXPECT_TRUE(provenance.contains(lab_source));
  EXPECT_EQ(provenance.size(), 2u) << "the one written and the replacement's audit record";
  ASSERT_EQ(reg["collections"].size(), 1u);
  const Json& collection = reg["collections"][0];
  EXPECT_EQ(collection["id"], meds);
  EXPECT_EQ(collection["label"], "Medications");
  EXPECT_EQ(collection["indexes"], Json::array({pulse, new_dose}));
  const Json& counts = reg["counts"];
  EXPECT_EQ(counts["nodes"], reg["nodes"].size());
  EXPECT_EQ(counts["citations"], reg["citations"].size());
  EXPECT_EQ(counts["provenance_records"], reg["provenance_records"].size());
  EXPECT_EQ(counts["collections"], 1);
  EXPECT_EQ(reg["contract"], "nqm/registry-v1");
  for (const Json& entry : reg["nodes"]) {
    if (entry["id"] == pulse) {
      EXPECT_EQ(entry["value"]["numeric"], 61.0);
      EXPECT_EQ(entry["provenance_level"], "Verified");
    }
    if (entry["id"] == asthma) {
      EXPECT_EQ(entry["provenance_level"], "Clinical");
    }
  }
}

TEST_F(VaultRegistry, AFailedReadAnswersTheEmptyDocumentAndLogsOnlyItsCode) {
  // An empty vault projects to a document of its own, not the fallback.
  EXPECT_NE(project_vault_registry(adapter), empty_registry_document());
  EXPECT_EQ(registry()["counts"]["nodes"], 0);

  const std::string meds = put({.node_type = "Collection", .node_class = "Collection"});
  edge(meds, claim("Secret text"), EdgeType::Indexes);
  struct Case {
    const char* name;
    const char* damage;
  };
  for (const Case& c : {Case{"edges unreadable", "DROP TABLE edges"},
                        Case{"nodes unreadable", "ALTER TABLE nodes RENAME TO nodes_elsewhere"}}) {
    SCOPED_TRACE(c.name);
    vault_sql(c.damage);
    std::vector<std::string> lines;
    const qm_base::ScopedLogSink sink(
        [&](qm_base::LogLevel, std::string_view component, std::string_view message) {
          lines.push_back(std::string(component) + " " + std::string(message));
        });
    EXPECT_EQ(project_vault_registry(adapter), empty_registry_document());
    EXPECT_EQ(lines, std::vector<std::string>{"vault/longitudinal registry not projected: sqlite"});
  }
}

}  // namespace
}  // namespace qm_vault::longitudinal
