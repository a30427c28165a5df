#include "qm_vault/clinical_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qm_base/testing.h"
#include "qm_vault/adapter.h"

namespace qm_vault {
namespace {

using qm_base::Json;
using qm_vault_core::DecryptedNode;

DecryptedNode with_payload(Json payload, std::optional<std::string> source_kind = std::nullopt) {
  DecryptedNode node;
  node.node_id = "n1";
  node.node_type = "DerivedArtifact";
  node.status = "active";
  node.payload = std::move(payload);
  node.source_kind = std::move(source_kind);
  return node;
}

Json wiki_object() {
  return {{"id", "w1"},
          {"domain", "sleep"},
          {"title", "Sleep"},
          {"body", "Text"},
          {"evidence_refs", {"r1"}},
          {"producer", "wiki-pass"},
          {"confidence", 1},
          {"generated_at_ms", 1700000000000}};
}

TEST(ClinicalRecordsTest, WikiReadsFromExtensions) {
  Json extra = wiki_object();
  extra["unknown"] = {{"deep", true}};
  auto wiki = HealthWiki::from_decrypted(with_payload({{"extensions", {{"wiki", extra}}}}));
  ASSERT_TRUE(wiki.has_value());
  EXPECT_EQ(wiki->producer, "wiki-pass");
  EXPECT_EQ(wiki->confidence, 1.0);
  EXPECT_EQ(wiki->evidence_refs, std::vector<std::string>{"r1"});

  Json no_producer = wiki_object();
  no_producer.erase("producer");
  Json fractional_time = wiki_object();
  fractional_time["generated_at_ms"] = 1.5;
  for (const Json& bad : {no_producer, fractional_time, Json(nullptr), Json(3)}) {
    SCOPED_TRACE(bad.dump());
    const auto node = with_payload({{"extensions", {{"wiki", bad}}}});
    EXPECT_FALSE(HealthWiki::from_decrypted(node).has_value());
    EXPECT_TRUE(is_wiki_node(node));
  }
  for (const Json& payload : {Json::object(), Json{{"extensions", Json::array()}}, Json(1)}) {
    EXPECT_FALSE(is_wiki_node(with_payload(payload))) << payload.dump();
  }
}

TEST(ClinicalRecordsTest, WikiWriterSortsMembersAndNullsNonFinite) {
  ASSERT_OK_AND_ASSIGN(auto wiki, qm_base::read_json_value<HealthWiki>(wiki_object()));
  EXPECT_EQ(qm_base::json_text(write_health_wiki_json(wiki)),
            R"({"body":"Text","confidence":1.0,"domain":"sleep","evidence_refs":["r1"],)"
            R"("generated_at_ms":1700000000000,"id":"w1","producer":"wiki-pass","title":"Sleep"})");
  wiki.confidence = std::numeric_limits<double>::infinity();
  const Json stored = write_health_wiki_json(wiki);
  EXPECT_TRUE(stored["confidence"].is_null());
  EXPECT_FALSE(HealthWiki::from_decrypted(with_payload({{"extensions", {{"wiki", stored}}}})));
}

TEST(ClinicalRecordsTest, IntakeFieldAndRetractionReasons) {
  struct Case {
    const char* source_kind;
    Json field;
    std::optional<std::string> expected;
  };
  for (const Case& c : {Case{"onboarding-intake", "activity_level", "activity_level"},
                        Case{"onboarding-intake", "health_priorities", "health_priorities"},
                        Case{"onboarding-intake", "sleep", std::nullopt},
                        Case{"onboarding-intake", "Activity_Level", std::nullopt},
                        Case{"app", "activity_level", std::nullopt}}) {
    SCOPED_TRACE(c.field.dump());
    EXPECT_EQ(clinical::intake_field(
                  with_payload({{"extensions", {{"intake_field", c.field}}}}, c.source_kind)),
              c.expected);
  }
  for (const char* yes :
       {"primora_reconcile_", "primora_reconcile_merge", "person_status_correction"}) {
    EXPECT_TRUE(retracts_earlier_version(yes)) << yes;
  }
  for (const char* no : {"primora_reconcile", "Person_status_correction", ""}) {
    EXPECT_FALSE(retracts_earlier_version(no)) << no;
  }
}

TEST(ClinicalRecordsTest, RecordsReadBothForms) {
  ASSERT_OK_AND_ASSIGN(auto scan,
                       qm_base::read_json_text<BaselineScan>(
                           R"({"scan_session_id":"s","completed_at_ms":1,"heart_rate_bpm":61})"));
  EXPECT_EQ(scan.heart_rate_bpm, 61.0);
  EXPECT_EQ(scan.stress_index, std::nullopt);
  ASSERT_OK_AND_ASSIGN(auto prefs,
                       qm_base::read_json_text<IntakePreferences>(R"([null,["sleep"],null,5])"));
  EXPECT_EQ(prefs.health_priorities, std::vector<std::string>{"sleep"});
  EXPECT_ERROR_TEXT(qm_base::read_json_text<HealthWiki>(R"(["w","d","t","b",[],"p",1])"),
                    "invalid length 7, expected struct HealthWiki with 8 elements");
  EXPECT_ERROR_TEXT(qm_base::read_json_text<HealthWiki>(R"(["w","d","t","b",[],"p",1,2,3])"),
                    "invalid length 9, expected fewer elements in array");
}

// A failed store query is returned, never read as "no wiki" or "no intake answer".
TEST(ClinicalRecordsTest, ListingsReturnStoreErrors) {
  qm_base::TestEnv env;
  ASSERT_OK_AND_ASSIGN(auto adapter, open_inproc_vault_adapter("dev", env));
  auto& vault = *adapter.vault();
  qm_vault_core::InsertNodeRequest request;
  request.node_type = "DerivedArtifact";
  request.node_class = "Derived";
  request.ring = "R3";
  request.schema_version = "1.0.0";
  request.source_kind = "health-wiki";
  request.payload = {{"extensions", {{"wiki", wiki_object()}}}};
  request.wrapped_vmk = placeholder_wrapped_vmk();
  ASSERT_OK(vault.insert_node(request));
  const NodeQueryFn query = [&](const qm_vault_core::NodeQuery& q) { return vault.query_nodes(q); };
  ASSERT_OK_AND_ASSIGN(auto wikis, list_wiki_nodes(query));
  EXPECT_EQ(wikis.size(), 1u);
  ASSERT_OK_AND_ASSIGN(auto intake, list_intake_claims(query));
  EXPECT_TRUE(intake.empty());

  const NodeQueryFn failing = [](const qm_vault_core::NodeQuery&)
      -> qm_vault_core::VaultResult<std::vector<DecryptedNode>> {
    return qm_base::make_unexpected(qm_vault_core::VaultError::sqlite("database is locked", 5));
  };
  EXPECT_ERROR(list_wiki_nodes(failing), qm_vault_core::VaultErrorKind::Sqlite,
               "SQLite error: database is locked");
  EXPECT_ERROR_KIND(list_intake_claims(failing), qm_vault_core::VaultErrorKind::Sqlite);
}

}  // namespace
}  // namespace qm_vault
