// Health wiki, intake and baseline scan records and the clinical node rules.
#include "qm_vault/clinical_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "qm_base/testing.h"

namespace qm_vault {
namespace {

using qm_base::Json;
using qm_vault_core::DecryptedNode;

DecryptedNode node(Json payload, std::optional<std::string> source_kind = std::nullopt) {
  DecryptedNode n;
  n.node_id = "n";
  n.node_type = "DerivedArtifact";
  n.status = "active";
  n.payload = std::move(payload);
  n.source_kind = std::move(source_kind);
  return n;
}

const HealthWiki kWiki{"w1", "sleep", "Sleep", "Body", {"a", "b"}, "wiki-pass", 0.5, 1700000000000};

TEST(ClinicalRecordsTest, WikiWrittenAndFound) {
  Json object = write_health_wiki_json(kWiki);
  EXPECT_EQ(object.dump(),
            R"({"body":"Body","confidence":0.5,"domain":"sleep","evidence_refs":["a","b"],)"
            R"("generated_at_ms":1700000000000,"id":"w1","producer":"wiki-pass","title":"Sleep"})");
  object["extra"] = {{"x", 1}};
  EXPECT_EQ(HealthWiki::from_decrypted(node({{"extensions", {{"wiki", object}}}})), kWiki);

  Json no_producer = object;
  no_producer.erase("producer");
  EXPECT_FALSE(
      HealthWiki::from_decrypted(node({{"extensions", {{"wiki", no_producer}}}})).has_value());
  EXPECT_ERROR_TEXT(read_health_wiki(no_producer), "missing field `producer`");
  Json fraction = object;
  fraction["generated_at_ms"] = 1.5;
  EXPECT_FALSE(
      HealthWiki::from_decrypted(node({{"extensions", {{"wiki", fraction}}}})).has_value());
  Json integer_confidence = object;
  integer_confidence["confidence"] = 1;
  auto read = HealthWiki::from_decrypted(node({{"extensions", {{"wiki", integer_confidence}}}}));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->confidence, 1.0);

  HealthWiki infinite = kWiki;
  infinite.confidence = INFINITY;
  const Json stored = write_health_wiki_json(infinite);
  EXPECT_TRUE(stored["confidence"].is_null());
  EXPECT_FALSE(read_health_wiki(stored).has_value());
  EXPECT_ERROR_TEXT(read_health_wiki(Json::array({"w1", "d"})),
                    "invalid length 2, expected struct HealthWiki with 8 elements");

  EXPECT_TRUE(is_wiki_node(node({{"extensions", {{"wiki", nullptr}}}})));
  EXPECT_TRUE(is_wiki_node(node({{"extensions", {{"wiki", 3}}}})));
  EXPECT_FALSE(HealthWiki::from_decrypted(node({{"extensions", {{"wiki", 3}}}})).has_value());
  EXPECT_FALSE(is_wiki_node(node({{"title", "x"}})));
  EXPECT_FALSE(is_wiki_node(node({{"extensions", Json::array({"wiki"})}})));
}

TEST(ClinicalRecordsTest, IntakeFieldsAndRetractions) {
  const Json activity = {{"extensions", {{"intake_field", "activity_level"}}}};
  EXPECT_EQ(clinical::intake_field(node(activity, "onboarding-intake")),
            std::optional<std::string>("activity_level"));
  EXPECT_EQ(clinical::intake_field(node(activity, "app")), std::nullopt);
  EXPECT_EQ(clinical::intake_field(node(activity)), std::nullopt);
  EXPECT_EQ(clinical::intake_field(
                node({{"extensions", {{"intake_field", "sleep"}}}}, "onboarding-intake")),
            std::nullopt);
  EXPECT_EQ(clinical::intake_field(
                node({{"extensions", {{"intake_field", "Activity_Level"}}}}, "onboarding-intake")),
            std::nullopt);

  EXPECT_TRUE(retracts_earlier_version("primora_reconcile_"));
  EXPECT_TRUE(retracts_earlier_version("primora_reconcile_merge"));
  EXPECT_TRUE(retracts_earlier_version("person_status_correction"));
  EXPECT_FALSE(retracts_earlier_version("primora_reconcile"));
  EXPECT_FALSE(retracts_earlier_version("Person_status_correction"));
  EXPECT_FALSE(retracts_earlier_version(""));
}

TEST(ClinicalRecordsTest, IntakeAndScanRecordsRead) {
  ASSERT_OK_AND_ASSIGN(auto prefs, read_intake_preferences(Json{{"health_priorities", {"sleep"}},
                                                                {"updated_at_ms", 5}}));
  EXPECT_EQ(prefs, (IntakePreferences{std::nullopt, {"sleep"}, std::nullopt, 5}));
  ASSERT_OK_AND_ASSIGN(auto scan, read_baseline_scan(Json{{"scan_session_id", "s"},
                                                          {"completed_at_ms", 1},
                                                          {"heart_rate_bpm", 61},
                                                          {"stress_index", 0.2}}));
  EXPECT_EQ(scan.heart_rate_bpm, 61.0);
  EXPECT_EQ(scan.stress_index, 0.2);
  EXPECT_FALSE(scan.hrv_sdnn_ms.has_value());
  EXPECT_ERROR_TEXT(read_baseline_scan(Json{{"scan_session_id", "s"}, {"completed_at_ms", 1}}),
                    "missing field `heart_rate_bpm`");
}

}  // namespace
}  // namespace qm_vault
