// Insight records: ids, domains, defaults, JSON and the stored node form.
#include "qm_vault/insights.h"

#include <gtest/gtest.h>

#include "qm_base/testing.h"

namespace qm_vault {
namespace {

using qm_base::Json;

InsightNode sample_node() {
  InsightParts parts;
  parts.kind = InsightKind::trend;
  parts.signal = "steps";
  parts.dedup_key = "insight:trend:activity_and_energy";
  parts.id = derive_insight_id(parts.dedup_key, "trend|steps|up|1");
  parts.title = "More steps than usual";
  parts.detail = "d";
  parts.confidence = 0.12345;
  parts.priority = 0.4;
  parts.metric = InsightMetric{9000.0, "count", 8000.0, 1000.0, MetricDirection::up};
  parts.window_start_ms = start_of_day_ms(10);
  parts.window_end_ms = end_of_day_ms(12);
  parts.evidence_refs = {"a", "b"};
  parts.band = 1;
  parts.generated_at_ms = 1000;
  return build_insight_node(parts);
}

TEST(InsightIdTest, DigestSuffixAndSharedSlot) {
  // SHA-256 of the empty text begins e3b0c44298fc.
  EXPECT_EQ(derive_insight_id("k", ""), "k#e3b0c44298fc");
  const std::string a =
      derive_insight_id("insight:trend:heart_rate", "trend|resting_heart_rate|up|0");
  const std::string b = derive_insight_id("insight:trend:heart_rate", "trend|heart_rate|up|0");
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.starts_with("insight:trend:heart_rate#"));
  EXPECT_EQ(a.size(), std::string("insight:trend:heart_rate#").size() + 12);
}

TEST(InsightDomainsTest, FirstSeenWithoutRepeats) {
  EXPECT_EQ(insight_domains({"resting_heart_rate", "heart_rate"}),
            std::vector<std::string>{"cardio"});
  EXPECT_EQ(insight_domains({"no_such_signal_kind"}), std::vector<std::string>{});
}

TEST(BuildInsightNodeTest, InvariantsAndConfidenceRounding) {
  const InsightNode node = sample_node();
  EXPECT_EQ(node.producer, "on-device-deterministic");
  EXPECT_EQ(node.expires_at_ms, 1000 + 604'800'000);
  EXPECT_EQ(node.first_seen_ms, 1000);
  EXPECT_EQ(node.changed_at_ms, 1000);
  EXPECT_FALSE(node.dismissed_at_ms);
  EXPECT_EQ(node.signals, std::vector<std::string>{"steps"});
  EXPECT_DOUBLE_EQ(node.confidence, 0.123);
  EXPECT_TRUE(is_deterministic_insight(node));
  InsightParts small;
  small.confidence = 0.0005;  // half rounds away from zero
  EXPECT_DOUBLE_EQ(build_insight_node(small).confidence, 0.001);
  EXPECT_EQ(end_of_day_ms(0), 86'399'999);
}

TEST(InsightJsonTest, RoundTripDefaultsAndOmissions) {
  const InsightNode node = sample_node();
  ASSERT_OK_AND_ASSIGN(InsightNode back,
                       qm_base::read_json_text<InsightNode>(qm_base::to_json_text(node)));
  EXPECT_EQ(back, node);

  Json value = qm_base::to_json_value(node);
  EXPECT_EQ(value["metric"]["baseline"], 8000.0);
  value.erase("priority");
  value.erase("band");
  value.erase("signals");
  ASSERT_OK_AND_ASSIGN(InsightNode lean, qm_base::read_json_value<InsightNode>(value));
  EXPECT_EQ(lean.priority, 0.0);
  EXPECT_FALSE(lean.band);
  EXPECT_TRUE(lean.signals.empty());
  const Json written = qm_base::to_json_value(lean);
  EXPECT_FALSE(written.contains("band"));
  EXPECT_FALSE(written.contains("dismissed_at_ms"));
  EXPECT_FALSE(written.contains("pattern"));
  EXPECT_TRUE(written.contains("signals"));

  InsightMetric metric{1.0, "", std::nullopt, std::nullopt, MetricDirection::flat};
  EXPECT_EQ(qm_base::to_json_text(metric),
            R"({"value":1.0,"unit":"","baseline":null,"delta":null,"direction":"flat"})");

  value.erase("dedup_key");
  EXPECT_ERROR_TEXT(qm_base::read_json_value<InsightNode>(value), "missing field `dedup_key`");
  EXPECT_ERROR_KIND(qm_base::read_json_value<InsightKind>(Json("weekly")),
                    qm_base::JsonErrorKind::UnknownVariant);
  ASSERT_OK_AND_ASSIGN(InsightKind kind,
                       qm_base::read_json_value<InsightKind>(Json{{"circadian", nullptr}}));
  EXPECT_EQ(kind, InsightKind::circadian);
  EXPECT_EQ(insight_kind_name(InsightKind::coverage), "coverage");
  EXPECT_ERROR(qm_base::read_json_value<MetricDirection>(Json(3)),
               qm_base::JsonErrorKind::InvalidType,
               "invalid type: integer `3`, expected string or map");
  Json bad_kind = qm_base::to_json_value(sample_node());
  bad_kind["kind"] = true;
  EXPECT_ERROR_KIND(qm_base::read_json_value<InsightNode>(bad_kind),
                    qm_base::JsonErrorKind::InvalidType);
}

TEST(InsightStoredFormTest, ReadBackOnlyInsightPayloads) {
  const InsightNode node = sample_node();
  qm_vault_core::DecryptedNode stored;
  stored.node_id = "n1";
  stored.payload = insight_vault_payload(node);
  stored.payload["subject_ref"] = "did:x";
  const auto read = insight_from_vault_node(stored);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->first, "n1");
  EXPECT_EQ(read->second, node);

  qm_vault_core::DecryptedNode broken = stored;
  broken.payload["insight"].erase("dedup_key");
  EXPECT_FALSE(insight_from_vault_node(broken));
  qm_vault_core::DecryptedNode other = stored;
  other.payload["signal_kind"] = "Insight";
  EXPECT_FALSE(insight_from_vault_node(other));
  other.payload = Json::array();
  EXPECT_FALSE(insight_from_vault_node(other));
}

}  // namespace
}  // namespace qm_vault
