// Canonical nodes: the graph node they become, provenance and RFC 3339 text.
#include "qm_ingestion/canonical.h"

#include <gtest/gtest.h>

#include "qm_base/testing.h"

namespace qm_ingestion {
namespace {

using qm_base::Json;

CanonicalNode sample_node() {
  CanonicalNode node;
  node.id = "rollup:DailySummary:heart_rate:2024-03-01";
  node.node_type = "Signal";
  node.node_class = "Signal";
  node.subject_ref = "local:patient:default";
  node.source_resource_type = "DailySummary";
  node.source_resource_id = "heart_rate:2024-03-01";
  node.issuer_id = "rollup";
  node.ring = "R1";
  node.payload = Json{{"k", 1}};
  node.provenance_level = ProvenanceLevel::Verified;
  return node;
}

TEST(Rfc3339Utc, FractionDigitsFollowTheNanoseconds) {
  struct Case {
    qm_base::UnixTime instant;
    const char* text;
  };
  const Case cases[] = {
      {{0, 0}, "1970-01-01T00:00:00+00:00"},
      {{0, 500'000'000}, "1970-01-01T00:00:00.500+00:00"},
      {{0, 123'456'000}, "1970-01-01T00:00:00.123456+00:00"},
      {{0, 1}, "1970-01-01T00:00:00.000000001+00:00"},
      {{1709251199, 1'000'000'000}, "2024-02-29T23:59:60+00:00"},
      {{-1, 0}, "1969-12-31T23:59:59+00:00"},
  };
  for (const Case& c : cases) EXPECT_EQ(rfc3339_utc(c.instant), c.text);
}

TEST(ToQmNode, CopiesFieldsAndSetsMetadata) {
  CanonicalNode canonical = sample_node();
  canonical.time = CanonicalTime{"2024-03-01T00:00:00Z", "2024-03-01"};
  canonical.metadata["ring"] = "R9";
  canonical.metadata["extra"] = 7;
  const qm_corvalis::Node node = canonical.to_qm_node();
  EXPECT_EQ(node.node_id, canonical.id);
  EXPECT_EQ(node.created_at, "2024-03-01T00:00:00Z");
  EXPECT_FALSE(node.subtype.has_value());
  EXPECT_FALSE(node.updated_at.has_value());
  EXPECT_EQ(node.payload, canonical.payload);
  EXPECT_EQ(node.metadata.at("ring"), "R1");
  EXPECT_EQ(node.metadata.at("extra"), 7);
  EXPECT_EQ(node.metadata.at("provenance_level"), "Verified");
  EXPECT_EQ(node.metadata.at("node_class"), "Signal");
  EXPECT_EQ(node.metadata.at("subject_ref"), "local:patient:default");
  EXPECT_EQ(node.metadata.at("source_resource_type"), "DailySummary");
  EXPECT_EQ(node.metadata.at("issuer_id"), "rollup");
  EXPECT_EQ(node.metadata.count("source_resource_id"), 0u);
}

TEST(ToQmNode, WithoutTimeUsesTheClock) {
  const auto clock = qm_base::FixedClock::at_unix_millis(1709251200123);
  const qm_corvalis::Node node = sample_node().to_qm_node(clock);
  EXPECT_EQ(node.created_at, "2024-03-01T00:00:00.123+00:00");
  // The system clock also writes the numeric offset.
  const std::string now = sample_node().to_qm_node().created_at;
  EXPECT_TRUE(now.ends_with("+00:00")) << now;
}

TEST(ProvenanceRecord, HashesRawBytes) {
  const auto clock = qm_base::FixedClock::at_unix_millis(0);
  const ProvenanceRecord record = ProvenanceRecord::make("iss", "Patient", "p1", {}, clock);
  EXPECT_EQ(record.content_hash,
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(record.created_at, "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(record.resource_id, "p1");
}

}  // namespace
}  // namespace qm_ingestion
