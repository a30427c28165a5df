// JSON forms of daily summaries and decrypted nodes.
#include "qm_vault/node_json.h"

#include <gtest/gtest.h>

#include "qm_base/testing.h"
#include "qm_ingestion/daily_summary.h"

namespace qm_vault {
namespace {

using qm_base::Json;
using qm_base::JsonErrorKind;

Json full_summary() {
  return Json{{"domain", "steps"},
              {"date", "2024-03-05"},
              {"unit", "count"},
              {"total", 9000},
              {"count", 3},
              {"avg", 3000.0},
              {"min", 1.0},
              {"max", 5000.0},
              {"p25", 1.0},
              {"p50", 2.0},
              {"p75", 3.0},
              {"first", 1.0},
              {"last", 2.0},
              {"source_node_count", 3},
              {"source_first_seen_ms", 1},
              {"source_last_seen_ms", 2},
              {"schema_version", 3},
              {"extra", Json::array({1, "x"})}};
}

TEST(DailySummaryPayloadTest, ReadsAndRefuses) {
  ASSERT_OK_AND_ASSIGN(DailySummary s,
                       read_daily_summary_payload(Json{{"summary", full_summary()}}));
  EXPECT_EQ(s.domain, "steps");
  EXPECT_EQ(s.total, 9000.0);  // an integer reads as a float
  EXPECT_EQ(s.count, 3u);

  Json lean = full_summary();
  for (const char* k : {"unit", "total"}) lean.erase(k);
  lean["first"] = nullptr;
  ASSERT_OK_AND_ASSIGN(DailySummary l, read_daily_summary_payload(Json{{"summary", lean}}));
  EXPECT_FALSE(l.unit);
  EXPECT_FALSE(l.total);
  EXPECT_FALSE(l.first);

  struct Case {
    const char* key;
    Json value;
    JsonErrorKind kind;
  };
  const Case cases[] = {{"avg", nullptr, JsonErrorKind::InvalidType},
                        {"count", 3.0, JsonErrorKind::InvalidType},
                        {"count", 4294967296LL, JsonErrorKind::InvalidValue},
                        {"schema_version", 65536, JsonErrorKind::InvalidValue}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Json bad = full_summary();
    bad[c.key] = c.value;
    EXPECT_ERROR_KIND(read_daily_summary_payload(Json{{"summary", bad}}), c.kind);
  }
  Json bad_date = full_summary();
  bad_date["date"] = "2024-02-30";
  EXPECT_FALSE(read_daily_summary_payload(Json{{"summary", bad_date}}));
  Json missing = full_summary();
  missing.erase("domain");
  missing.erase("date");
  EXPECT_ERROR_TEXT(read_daily_summary_payload(Json{{"summary", missing}}),
                    "missing field `domain`");
  EXPECT_ERROR_TEXT(read_daily_summary_payload(Json{{"other", 1}}),
                    "invalid type: null, expected struct DailySummary");

  Json positional = Json::array();
  for (const char* k : {"domain", "date", "unit", "total", "count", "avg", "min", "max", "p25",
                        "p50", "p75", "first", "last", "source_node_count", "source_first_seen_ms",
                        "source_last_seen_ms", "schema_version"}) {
    positional.push_back(full_summary()[k]);
  }
  ASSERT_OK_AND_ASSIGN(DailySummary p, read_daily_summary_payload(Json{{"summary", positional}}));
  EXPECT_EQ(p, s);
  positional.push_back(1);
  EXPECT_ERROR_TEXT(read_daily_summary_payload(Json{{"summary", positional}}),
                    "invalid length 18, expected fewer elements in array");
  positional.erase(positional.size() - 1);
  positional.erase(positional.size() - 1);
  EXPECT_ERROR_TEXT(read_daily_summary_payload(Json{{"summary", positional}}),
                    "invalid length 16, expected struct DailySummary with 17 elements");
}

TEST(DecryptedNodeJsonTest, ThirteenKeysWithNulls) {
  qm_vault_core::DecryptedNode node;
  node.node_id = "n";
  node.payload = Json{{"b", Json::array({1, nullptr, true})}};
  node.created_at = 5;
  const Json value = decrypted_nodes_json({node});
  ASSERT_EQ(value.size(), 1u);
  EXPECT_EQ(value[0].size(), 13u);
  for (const char* k : {"updated_at", "source_kind", "device_id", "dedup_key"})
    EXPECT_TRUE(value[0][k].is_null()) << k;
  EXPECT_EQ(value[0]["payload"], node.payload);
  EXPECT_EQ(value[0]["created_at"], 5);
}

}  // namespace
}  // namespace qm_vault
