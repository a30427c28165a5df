// Tests of derived edges: hub resolution for about and indexes edges, series
// ordering for precedes edges, and the series key, term normalization and date
// token helpers behind them.
#include "qm_domain/derived_edges.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace qm_domain {
namespace {

using nlohmann::json;

// SHA-256 of "entity|person|p1" and of "collection|topic|Lab".
constexpr const char* kPersonP1 =
    "22d7be3bd29c4124a9c98dd8c2fdc2892eb8842d6c756e45ee0005bdff85309b";
constexpr const char* kTopicLab =
    "e65efd2598956caaf54e524d2dfa26db6a7603134c703ee33d1291d3a7bb584d";

json signal(const char* id, const char* date, const char* code = "2345-7") {
  return {{"id", id},
          {"identity_sans_date", "glucose"},
          {"category", "Lab"},
          {"node_class", "Signal"},
          {"clinical_date", date},
          {"statement", {{"codings", {{{"system", "http://loinc.org"}, {"code", code}}}}}}};
}

TEST(DeriveEdges, HubsResolveToTheFirstObservedRecord) {
  const std::vector<json> records = {
      {{"id", kPersonP1}},                                                                     // 0
      {{"id", kTopicLab}},                                                                     // 1
      {{"id", "a"}, {"identity_sans_date", "x"}, {"subject_ref", "p1"}, {"category", "Lab"}},  // 2
      {{"id", "b"}, {"subject_ref", "p1"}, {"category", "Lab"}},                  // 3: no identity
      {{"identity_sans_date", "x"}, {"subject_ref", "p1"}, {"category", "Lab"}},  // 4: no id
      {{"id", "c"},
       {"identity_sans_date", "x"},
       {"subject_ref", "p2"},
       {"category", "lab"}},  // 5: hubs unseen
      {{"id", kPersonP1}},    // 6: second hub copy
      {{"id", kPersonP1}, {"identity_sans_date", "x"}, {"subject_ref", "p1"}},  // 7: the hub itself
      {{"id", 42}, {"identity_sans_date", "x"}, {"subject_ref", "p1"}},         // 8: id not text
      {{"id", "d"},
       {"identity_sans_date", "x"},
       {"subject_ref", json::array()},
       {"category", "Lab"}},  // 9
      json::array(),          // 10
  };
  DerivedEdgesV1Builder builder;
  for (const json& record : records) builder.observe(record);
  const DerivedEdgesV1 derived = std::move(builder).finish();
  ASSERT_EQ(derived.node_ids.size(), records.size());
  EXPECT_EQ(derived.node_ids[4], std::nullopt);
  EXPECT_EQ(derived.node_ids[8], std::nullopt);
  EXPECT_EQ(derived.edges, (std::vector<EdgeRef>{{2, 0, DerivedEdgeKind::About},
                                                 {1, 2, DerivedEdgeKind::Indexes},
                                                 {1, 9, DerivedEdgeKind::Indexes}}));
  EXPECT_EQ(derived.count(DerivedEdgeKind::About), 1u);
  EXPECT_EQ(derived.count(DerivedEdgeKind::Indexes), 2u);
  EXPECT_EQ(derived.count(DerivedEdgeKind::Precedes), 0u);
}

TEST(DeriveEdges, TopicHubIndexesItselfButPersonHubIsNotAboutItself) {
  const std::vector<json> records = {
      {{"id", kTopicLab}, {"identity_sans_date", "x"}, {"category", "Lab"}},
      {{"id", kPersonP1}, {"identity_sans_date", "x"}, {"subject_ref", "p1"}},
  };
  EXPECT_EQ(derived_edges::derive_edges_v1(records),
            (std::vector<DerivedEdge>{{kTopicLab, "indexes", kTopicLab}}));
}

TEST(DeriveEdges, PrecedesFollowsDateOrderWithinASeries) {
  json medication = signal("m1", "2024-03-01");
  medication["category"] = "Medication";
  json not_signal = signal("n1", "2024-01-20");
  not_signal["node_class"] = "Claim";
  const std::vector<json> records = {
      signal("s3", "2024-02-01"),
      signal("s2", "2024-01-05"),
      signal("s1", "2024-01-05"),
      signal("t1", "day+10"),
      signal("t2", "day+9"),
      signal("x1", "2024-01-01", "718-7"),
      signal("x2", "2024-01-02", "718-7"),
      medication,
      not_signal,
  };
  const auto edges = derived_edges::derive_edges_v1(records);
  // Series "lab|c:loinc:2345-7": s1, s2 (same date, by id), s3, then the tokens
  // t2, t1; the text dates and the tokens are not linked to each other.
  // Series "lab|c:loinc:718-7" sorts after it: x1 then x2.
  EXPECT_EQ(edges,
            (std::vector<DerivedEdge>{
                {"s2", "precedes", "s3"}, {"t2", "precedes", "t1"}, {"x1", "precedes", "x2"}}));
}

TEST(SeriesKey, CodingLabelsCodeShapesAndStatementText) {
  struct Case {
    const char* record;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {R"({"category":"Lab","statement":{"codings":[{"system":"http://loinc.org","code":"2345-7"}]}})",
       "lab|c:loinc:2345-7"},
      {R"({"category":"Lab","statement":{"codings":[{"code":"e11.9"}]}})", "lab|c:icd10:E11.9"},
      {R"({"category":"Medication","statement":{"text":"Lipitor 10 MG Oral Tablet","codings":[{"system":"RxNorm","code":"617310"}]}})",
       "medication|t:10 atorvastatin mg"},
      {R"({"category":"Condition","statement":{"codings":[{"system":"ICD-10-CM","code":" e11.9 "}]}})",
       "condition|c:icd10:E11.9"},
      // A labelled system takes any code, even an empty one.
      {R"({"category":"x","statement":{"codings":[{"system":"SNOMED CT"}]}})", "x|c:snomed:"},
      {R"({"category":"x","statement":{"codings":[{"code":"12345678"}]}})", "x|c:snomed:12345678"},
      {R"({"category":"x","statement":{"codings":[{"code":"1234567"}]}})", "x|c:rxnorm:1234567"},
      // Unusable codings are skipped; the first usable one decides.
      {R"({"category":"x","statement":{"codings":[{"code":"a b"},{"code":"1.2"},{"code":"hello"},{"code":"1234567890123456789012345"},{"system":"urn:x","code":"8867-4"}]}})",
       "x|c:loinc:8867-4"},
      {R"({"category":"x","statement":{"codings":[{"code":"E1"},{"code":"1-a"}],"text":"Heart rate"}})",
       "x|t:heart rate"},
      {R"({"category":"x","statement":{"codings":{"code":"E11"}}})", "x|t:"},
      {R"({"category":"x"})", "x|t:"},
      {R"({"category":7,"statement":{"text":"a"}})", std::nullopt},
      {R"([])", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(derived_edges::series_key(json::parse(c.record)), c.want) << c.record;
}

TEST(NormalizedTerm, MedicationNamesReduceToSortedWords) {
  const std::pair<const char*, const char*> cases[] = {
      {"Lipitor 10 MG Oral Tablet", "10 atorvastatin mg"},
      {"metformin 500 mg every 12 hours", "500 every metformin mg"},
      {"Amoxicillin 250 mg/5 mL suspension", "250 5 amoxicillin mg"},
      {"", ""},
      {"Saline 10 mL", "10 ml saline"},
      {"ibuprofen hrs NDC12345 nda 12 Advil Motrin", "12 ibuprofen nda"},
      {"Stopped: Tylenol (tab) q 8 hr", "acetaminophen q"},
      {"Caf\xC3\xA9 \xC3\x89PI", "caf pi"},  // non-ASCII letters separate words
  };
  for (const auto& [text, want] : cases)
    EXPECT_EQ(derived_edges::normalized_term(text), want) << text;
}

TEST(DateTokens, RegionsAndOrderKeys) {
  using Regions = std::vector<std::pair<std::size_t, std::size_t>>;
  EXPECT_EQ(derived_edges::date_token_regions("seen day+3 and day-12~m, dayx+1"),
            (Regions{{5, 10}, {15, 23}}));
  EXPECT_EQ(derived_edges::date_token_regions("today+3"), Regions{});
  EXPECT_EQ(derived_edges::date_token_regions("day+3T10:00"), (Regions{{0, 5}}));
  EXPECT_EQ(derived_edges::date_token_regions("day+3x day"), Regions{});
  EXPECT_EQ(derived_edges::date_token_regions("day+"), Regions{});
  EXPECT_EQ(derived_edges::date_token_regions("dayday+1"), Regions{});

  const std::int64_t min = std::numeric_limits<std::int64_t>::min();
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  const std::pair<const char*, DateOrderKey> keys[] = {
      {"day+10", {true, 10, ""}},
      {"day-12~m", {true, -12, ""}},
      {"day+9223372036854775807", {true, max, ""}},
      {"day-9223372036854775808", {true, min, ""}},
      {"day+9223372036854775808", {true, 0, ""}},
      {"day-99999999999999999999999", {true, 0, ""}},
      {"day+3T10:00", {false, 0, "day+3T10:00"}},
      {"day+1 day+2", {false, 0, "day+1 day+2"}},
      {"2024-01-05", {false, 0, "2024-01-05"}},
  };
  for (const auto& [date, want] : keys)
    EXPECT_EQ(derived_edges::date_order_key(date), want) << date;
}

}  // namespace
}  // namespace qm_domain
