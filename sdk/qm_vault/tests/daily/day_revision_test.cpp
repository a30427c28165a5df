// Revision stamps, daily-summary version keys, the planner and the daily
// summary record as the vault reads it back.
#include "qm_vault/day_revision.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../adapter/adapter_test_util.h"
#include "qm_base/json.h"
#include "qm_base/json_record.h"
#include "qm_base/record.h"
#include "qm_base/testing.h"

namespace qm_vault {
namespace {

using qm_base::CivilDate;
using qm_base::Json;
using qm_vault_core::DecryptedNode;
using qm_vault_core::VaultErrorKind;
using qm_vault_core::VaultResult;

CivilDate day(const char* text) { return *qm_base::parse_ymd(text); }

Json js(std::string_view text) {
  auto parsed = qm_base::parse_json(text);
  EXPECT_OK(parsed);
  return parsed ? *parsed : Json();
}

TEST(RevisionStamp, RevisionOfReadsOnlyNonNegativeIntegers) {
  const struct {
    const char* payload;
    std::uint64_t revision;
  } cases[] = {
      {R"({"extensions":{"revision":3}})", 3},
      {R"({"extensions":{"revision":3.0}})", 0},
      {R"({"extensions":{"revision":-1}})", 0},
      {R"({"extensions":{"revision":"3"}})", 0},
      {R"({"other":1})", 0},
      {R"({"extensions":"x"})", 0},
      {R"([1,2])", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(day_revision::revision_of(js(c.payload)), c.revision);
  }
}

TEST(RevisionStamp, StampReplacesNonObjectExtensionsAndKeepsOtherMembers) {
  Json text_ext = js(R"({"extensions":"x"})");
  ASSERT_OK(day_revision::stamp_revision(text_ext, "n-1", 2));
  EXPECT_EQ(text_ext, js(R"({"extensions":{"revises":"n-1","revision":2}})"));

  Json kept = js(R"({"extensions":{"source":"a","revision":1}})");
  ASSERT_OK(day_revision::stamp_revision(kept, "n-2", 4));
  EXPECT_EQ(kept, js(R"({"extensions":{"revises":"n-2","revision":4,"source":"a"}})"));
  EXPECT_EQ(day_revision::revision_of(kept), 4u);
}

// A payload that is not an object is reported and left as it was, never
// turned into an object or a crash.
TEST(RevisionStamp, StampRefusesNonObjectPayloadUnchanged) {
  for (const char* text : {"[1,2]", "\"text\"", "null", "7"}) {
    SCOPED_TRACE(text);
    Json payload = js(text);
    const Json before = payload;
    EXPECT_ERROR(day_revision::stamp_revision(payload, "n-1", 1), VaultErrorKind::InvalidInput,
                 "Invalid input: stamp_revision: the payload is not a JSON object");
    EXPECT_EQ(payload, before);
  }
}

TEST(DailySummaryKey, RevisionZeroIsTheFamilyKey) {
  EXPECT_EQ(rollup::daily_summary_key("heart_rate", day("2024-03-05"), 0),
            "rollup:DailySummary:heart_rate:2024-03-05");
  EXPECT_EQ(rollup::daily_summary_key("heart_rate", day("2024-03-05"), 1),
            "rollup:DailySummary:heart_rate:2024-03-05:rev1");
  EXPECT_EQ(rollup::daily_summary_key("steps", day("2024-03-05"), 2),
            "rollup:DailySummary:steps:2024-03-05:rev2");
}

DecryptedNode node(std::string id, std::string status, std::uint32_t revision,
                   std::int64_t created_at) {
  DecryptedNode n;
  n.node_id = std::move(id);
  n.node_type = "Signal";
  n.status = std::move(status);
  n.created_at = created_at;
  n.payload = Json::object();
  if (revision != 0) n.payload["extensions"]["revision"] = revision;
  return n;
}

VaultResult<bool> always(bool answer, std::vector<std::string>* asked, const std::string& id) {
  if (asked) asked->push_back(id);
  return answer;
}

TEST(PlanSummaryRevision, PicksBaseAndSupersedeList) {
  // No versions at all.
  ASSERT_OK_AND_ASSIGN(RevisionPlan none, plan_summary_revision({}, {}, {}));
  EXPECT_EQ(none.kind, RevisionPlan::Kind::NoVersions);

  // Two active versions of revision 2: the earlier-created one is the base.
  const std::vector<SummaryVersion> twins = {{node("a", "active", 0, 10), 0},
                                             {node("late", "active", 2, 30), 1},
                                             {node("early", "active", 2, 20), 2}};
  ASSERT_OK_AND_ASSIGN(RevisionPlan revise,
                       plan_summary_revision(twins, {}, [](const std::string& id) {
                         return always(true, nullptr, id);
                       }));
  EXPECT_EQ(revise.kind, RevisionPlan::Kind::Revise);
  ASSERT_TRUE(revise.base.has_value());
  EXPECT_EQ(revise.base->node_id, "early");
  EXPECT_EQ(revise.supersede, (std::vector<std::string>{"a", "late"}));
  EXPECT_EQ(revise.next_revision, 3u);

  // Further nodes join when their id is new, in the order given.
  const std::vector<DecryptedNode> further = {node("a", "active", 0, 10),
                                              node("extra", "active", 0, 5)};
  ASSERT_OK_AND_ASSIGN(RevisionPlan joined,
                       plan_summary_revision(twins, further, [](const std::string& id) {
                         return always(true, nullptr, id);
                       }));
  EXPECT_EQ(joined.supersede, (std::vector<std::string>{"a", "late", "extra"}));
}

TEST(PlanSummaryRevision, InactiveVersionsAskTheCheck) {
  // A superseded version the check refuses blocks, even beside an active one.
  const std::vector<SummaryVersion> mixed = {{node("old", "superseded", 0, 10), 0},
                                             {node("cur", "active", 1, 20), 1}};
  std::vector<std::string> asked;
  ASSERT_OK_AND_ASSIGN(RevisionPlan blocked,
                       plan_summary_revision(mixed, {}, [&](const std::string& id) {
                         return always(false, &asked, id);
                       }));
  EXPECT_EQ(blocked.kind, RevisionPlan::Kind::Blocked);
  EXPECT_EQ(asked, (std::vector<std::string>{"old"}));

  // All superseded, check says yes: restore from the highest revision.
  const std::vector<SummaryVersion> gone = {{node("r0", "superseded", 0, 10), 0},
                                            {node("r1", "superseded", 1, 20), 1}};
  ASSERT_OK_AND_ASSIGN(RevisionPlan restore,
                       plan_summary_revision(gone, {}, [](const std::string& id) {
                         return always(true, nullptr, id);
                       }));
  EXPECT_EQ(restore.kind, RevisionPlan::Kind::Restore);
  ASSERT_TRUE(restore.base.has_value());
  EXPECT_EQ(restore.base->node_id, "r1");
  EXPECT_TRUE(restore.supersede.empty());
  EXPECT_EQ(restore.next_revision, 2u);

  // The check's error ends planning.
  EXPECT_ERROR(plan_summary_revision(gone, {},
                                     [](const std::string&) -> VaultResult<bool> {
                                       return tl::make_unexpected(
                                           qm_vault_core::VaultError::invalid_input("check"));
                                     }),
               VaultErrorKind::InvalidInput, "Invalid input: check");
}

Json sample(const char* t, double v) { return Json{{"t", t}, {"v", v}}; }

DecryptedNode signal_with(std::string id, Json values) {
  DecryptedNode n;
  n.node_id = std::move(id);
  n.node_type = "Signal";
  n.node_class = "Signal";
  n.ring = "R1";
  n.status = "active";
  n.created_at = 1709600000000;
  n.payload = Json{{"signal_kind", "heart_rate"},
                   {"time", {{"event_time", "2024-03-05T08:00:00Z"}}},
                   {"payload", {{"values", values}}}};
  return n;
}

TEST(SummaryFromReplacedNode, MatchesOnlyTheSingleSourceNode) {
  const DecryptedNode source = signal_with("s1", Json::array({sample("2024-03-05T08:00:00Z", 61)}));
  const std::vector<DecryptedNode> one = {source};
  const auto computed = qm_ingestion::compute_daily_summary(
      "heart_rate", day("2024-03-05"), std::vector{canonical_node_from(source)});
  ASSERT_TRUE(computed.has_value());
  EXPECT_TRUE(summary_from_replaced_node(*computed, one));

  DailySummary other_first = *computed;
  other_first.first = 99.0;
  EXPECT_FALSE(summary_from_replaced_node(other_first, one));

  DailySummary two = *computed;
  two.count = 2;
  EXPECT_FALSE(summary_from_replaced_node(two, one));
  EXPECT_FALSE(summary_from_replaced_node(*computed, {}));
}

TEST(SignalNodeDay, LatestValueTimeThenClinicalTime) {
  // The latest parsable value time counts, with its offset.
  const DecryptedNode late = signal_with(
      "s", Json::array({sample("2024-03-05T23:30:00Z", 1), sample("2024-03-05T22:00:00-05:00", 2),
                        sample("not a time", 3)}));
  EXPECT_EQ(signal_node_day(late), day("2024-03-06"));

  DecryptedNode no_values = signal_with("s", Json::array());
  EXPECT_EQ(signal_node_day(no_values), day("2024-03-05"));

  DecryptedNode nothing;
  nothing.payload = Json::object();
  EXPECT_EQ(signal_node_day(nothing), std::nullopt);
}

TEST(CanonicalNodeFrom, KeepsIdentityPayloadAndEntryTime) {
  DecryptedNode n = signal_with("id-1", Json::array());
  n.created_at = 1709625600123;  // 2024-03-05T08:00:00.123Z
  const Json payload = n.payload;
  const qm_ingestion::CanonicalNode c = canonical_node_from(n);
  EXPECT_EQ(c.id, "id-1");
  EXPECT_EQ(c.node_type, "Signal");
  EXPECT_EQ(c.node_class, "Signal");
  EXPECT_EQ(c.ring, "R1");
  EXPECT_EQ(c.payload, payload);
  ASSERT_TRUE(c.time.has_value());
  EXPECT_EQ(c.time->event_time, "2024-03-05T08:00:00Z");
  EXPECT_TRUE(is_daily_summary(Json{{"signal_kind", "daily_summary"}}));
  EXPECT_FALSE(is_daily_summary(Json{{"signal_kind", 1}}));
  EXPECT_FALSE(is_daily_summary(Json::array()));
}

class CollectVersions : public testing::AdapterFixture {
 protected:
  void put(std::uint32_t revision) {
    qm_vault_core::InsertNodeRequest request;
    request.node_type = "Signal";
    request.node_class = "DailySummary";
    request.ring = "R1";
    request.schema_version = "1.4.0";
    request.payload = Json{{"signal_kind", "daily_summary"}, {"n", revision}};
    request.dedup_key = rollup::daily_summary_key("steps", day("2024-03-05"), revision);
    request.wrapped_vmk = placeholder_wrapped_vmk();
    ASSERT_OK(vault().insert_node(std::move(request)));
  }
};

// Versions under revisions 0, 1 and 3: the gap at 2 ends the collection, and
// the next revision's key is free.
TEST_F(CollectVersions, GapEndsCollection) {
  put(0);
  put(1);
  put(3);
  ASSERT_OK_AND_ASSIGN(auto versions,
                       collect_summary_versions(vault(), "steps", day("2024-03-05")));
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(versions[0].revision, 0u);
  EXPECT_EQ(versions[1].revision, 1u);
  EXPECT_EQ(versions[1].node.payload["n"], 1);
  ASSERT_OK_AND_ASSIGN(RevisionPlan plan, plan_summary_revision(versions, {}, {}));
  EXPECT_EQ(plan.next_revision, 2u);
  ASSERT_OK_AND_ASSIGN(auto free, vault().get_node_by_dedup_key(rollup::daily_summary_key(
                                      "steps", day("2024-03-05"), plan.next_revision)));
  EXPECT_FALSE(free.has_value());

  ASSERT_OK_AND_ASSIGN(auto empty, collect_summary_versions(vault(), "steps", day("2024-03-06")));
  EXPECT_TRUE(empty.empty());
}

// The record as the vault reads it back from a stored summary.
TEST(DailySummaryRecord, ReaderAcceptsAndRefusesAsTheFormSays) {
  const std::string full =
      R"({"domain":"steps","date":"2024-03-05","count":5,"avg":5,"min":1,"max":9,)"
      R"("p25":2,"p50":5,"p75":7,"first":null,"source_node_count":5,)"
      R"("source_first_seen_ms":1,"source_last_seen_ms":2,"schema_version":3,"note":"x"})";
  ASSERT_OK_AND_ASSIGN(DailySummary s, qm_base::read_json_text<DailySummary>(full));
  EXPECT_EQ(s.avg, 5.0);
  EXPECT_FALSE(s.total.has_value());
  EXPECT_FALSE(s.unit.has_value());
  EXPECT_FALSE(s.first.has_value());
  EXPECT_FALSE(s.last.has_value());
  const Json written = js(qm_base::to_json_text(s));
  EXPECT_FALSE(written.contains("total"));
  EXPECT_TRUE(written.at("first").is_null());

  auto with = [&](const char* key, Json value) {
    Json j = js(full);
    j[key] = std::move(value);
    return qm_base::read_json_text<DailySummary>(j.dump());
  };
  EXPECT_IS_ERROR(with("count", 5.0));
  EXPECT_IS_ERROR(with("count", -1));
  EXPECT_IS_ERROR(with("count", 4294967296LL));
  EXPECT_IS_ERROR(with("schema_version", 65536));
  EXPECT_IS_ERROR(with("date", "2024-02-30"));
  EXPECT_IS_ERROR(with("avg", nullptr));

  Json no_ids = js(full);
  no_ids.erase("domain");
  no_ids.erase("date");
  auto missing = qm_base::read_json_text<DailySummary>(no_ids.dump());
  ASSERT_IS_ERROR(missing);
  EXPECT_NE(missing.error().message().find("domain"), std::string::npos);

  // The positional form: seventeen values with nulls in the optional places.
  const std::string positional =
      R"(["hr","2024-03-05",null,null,1,60.0,60,60,60,60,60,null,null,1,5,5,3])";
  ASSERT_OK_AND_ASSIGN(DailySummary p, qm_base::read_json_text<DailySummary>(positional));
  EXPECT_FALSE(p.unit || p.total || p.first || p.last);
  EXPECT_EQ(p.domain, "hr");
  EXPECT_IS_ERROR(qm_base::read_json_text<DailySummary>(
      R"(["hr","2024-03-05",null,null,1,60.0,60,60,60,60,60,null,null,1,5,5])"));
}

}  // namespace
}  // namespace qm_vault
