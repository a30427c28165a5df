// The edge resolver over a real vault file and its history store: writes,
// supersedes, retractions and reinstatements across both stores, read back
// as current versions.
#include "qm_vault/edge_resolve.h"

#include <gtest/gtest.h>

#include "edge_resolution/edge_test_util.h"
#include "qm_base/testing.h"

namespace qm_vault::testing {
namespace {

using edge_resolve::EdgeResolver;
using edge_resolve::Resolution;
using edge_resolve::ResolutionStep;
using qm_vault_core::EdgeType;
using Steps = std::vector<ResolutionStep>;

class EdgeResolveTest : public EdgeFixture {
 protected:
  void SetUp() override { attach(); }
};

TEST_F(EdgeResolveTest, SupersedeRetractAndReinstateAcrossBothStoresReadBackCurrentVersions) {
  const std::string a = vault_row("a");
  const std::string b = vault_row("b");
  const std::string h = history_row("h");
  const std::string h2 = vault_row("h2");
  index_node({h});

  // An active record is its own current version.
  EXPECT_EQ(resolve(a), (Resolution{a, {}}));

  // A vault node replaced by another.
  replace(a, b);
  ASSERT_OK_AND_ASSIGN(auto a_node, adapter.get_node_union(a));
  ASSERT_TRUE(a_node);
  EXPECT_EQ(a_node->status, "superseded");
  EXPECT_EQ(resolve(a), (Resolution{b, {ResolutionStep::RetractionReplacement}}));

  // A history row replaced by a vault node: the row keeps its stored status,
  // the overlay and the resolver see the retraction.
  replace(h, h2);
  ASSERT_OK_AND_ASSIGN(auto h_node, adapter.get_node_union(h));
  ASSERT_TRUE(h_node);
  EXPECT_EQ(h_node->status, "superseded");
  EXPECT_EQ(must(history->get_node(h))->status, "active");
  {
    EdgeResolver resolver(adapter);
    ASSERT_OK_AND_ASSIGN(auto current, resolver.resolve_active_node(h));
    ASSERT_TRUE(current);
    EXPECT_EQ(current->node_id, h2);
  }

  // Reinstating both brings each back as its own current version.
  ASSERT_OK_AND_ASSIGN(const bool row_back, adapter.reinstate(h, "undo", kSubjectRef));
  EXPECT_TRUE(row_back);
  ASSERT_OK_AND_ASSIGN(const bool node_back, adapter.reinstate(a, "undo", kSubjectRef));
  EXPECT_TRUE(node_back);
  EXPECT_EQ(resolve(h), (Resolution{h, {}}));
  EXPECT_EQ(resolve(a), (Resolution{a, {}}));

  // Reinstating what is active again writes nothing.
  ASSERT_OK_AND_ASSIGN(const bool again, adapter.reinstate(a, "undo", kSubjectRef));
  EXPECT_FALSE(again);
}

TEST_F(EdgeResolveTest, LiveResolversSeeWritesMadeSinceTheirFirstRead) {
  const std::string a = vault_row("a");
  EdgeResolver outer(adapter);
  ASSERT_OK_AND_ASSIGN(const auto first, outer.resolve(a));
  EXPECT_EQ(first, a);
  // Written in both stores while the resolver holds its reads open: nothing
  // waits, and ids it has not answered yet are read as they now are.
  const std::string h = history_row("h");
  index_node({h});
  const std::string b = vault_row("b");
  const std::string c = vault_row("c");
  replace(b, c);
  EdgeResolver inner(adapter);
  for (EdgeResolver* resolver : {&inner, &outer}) {
    ASSERT_OK_AND_ASSIGN(const auto row, resolver->resolve(h));
    EXPECT_EQ(row, h);
    ASSERT_OK_AND_ASSIGN(const auto replaced, resolver->resolve(b));
    EXPECT_EQ(replaced, c);
  }
  // What a resolver already answered stays as it was.
  replace(a, c);
  ASSERT_OK_AND_ASSIGN(const auto kept, outer.resolve(a));
  EXPECT_EQ(kept, a);
  EXPECT_EQ(resolve(a), (Resolution{c, {ResolutionStep::RetractionReplacement}}));
}

TEST_F(EdgeResolveTest, AHistoryViewSeesChangesMadeThroughTheStoresOwnConnection) {
  const std::string h = history_row("h");
  const std::string g = history_row("g");
  auto view = history->read_view();
  ASSERT_OK_AND_ASSIGN(const auto first, history->get_node(h, view));
  ASSERT_TRUE(first);
  {
    auto guard = history->lock();
    ASSERT_TRUE(
        guard->exec("UPDATE nodes SET status = 'retired' WHERE node_id = '" + g + "'").has_value());
  }
  ASSERT_OK_AND_ASSIGN(const auto changed, history->get_node(g, view));
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->status, "retired");
}

TEST_F(EdgeResolveTest, OnlyAnAuditProvenanceRecordCountsAsARetraction) {
  const std::string target = put({.status = "superseded"});
  const std::string decoy = vault_row("elsewhere");
  // A node of another kind whose payload looks like a retraction record.
  const std::string look_alike =
      put({.payload = Json::object({{"record_kind", "retraction"}, {"replaced_by", decoy}})});
  edge(look_alike, target, EdgeType::Revokes);
  EXPECT_EQ(resolve(target), std::nullopt);

  // A newer edge from a look-alike does not hide an older real record.
  const std::string real = vault_row("real");
  const std::string other = put({.status = "active"});
  replace(other, real);
  const std::string look_alike2 =
      put({.node_type = "ProvenanceRecord",
           .node_class = "Signal",
           .payload = Json::object({{"record_kind", "retraction"}, {"replaced_by", decoy}})});
  edge(look_alike2, other, EdgeType::Revokes);
  EXPECT_EQ(resolve(other), (Resolution{real, {ResolutionStep::RetractionReplacement}}));
}

TEST_F(EdgeResolveTest, UnresolvableChainsAndTheWalkLimit) {
  // Replaced without any successor.
  const std::string lone = put({.status = "superseded"});
  EXPECT_EQ(resolve(lone), std::nullopt);
  // "merged" is not replaced: the record is its own current version.
  const std::string merged = put({.status = "merged"});
  EXPECT_EQ(resolve(merged), (Resolution{merged, {}}));
  // Two records superseding each other.
  const std::string x = vault_row("x");
  const std::string y = vault_row("y");
  replace(x, y);
  replace(y, x);
  EXPECT_EQ(resolve(x), std::nullopt);
  EXPECT_EQ(resolve(y), std::nullopt);

  // 65 records, each replaced by the next: 63 hops resolve, 64 do not.
  std::vector<std::string> chain;
  for (int i = 0; i < 65; ++i) chain.push_back(vault_row("c" + std::to_string(i)));
  for (int i = 0; i + 1 < 65; ++i) replace(chain[i], chain[i + 1]);
  const auto from_second = resolve(chain[1]);
  ASSERT_TRUE(from_second);
  EXPECT_EQ(from_second->current_id, chain[64]);
  EXPECT_EQ(from_second->steps.size(), 63u);
  EXPECT_EQ(resolve(chain[0]), std::nullopt);
}

TEST_F(EdgeResolveTest, AWalkCachesTheRestOfTheChainForEveryRecordOnIt) {
  const std::string a = vault_row("a");
  const std::string b = vault_row("b");
  const std::string c = vault_row("c");
  replace(a, b);
  replace(b, c);
  EdgeResolver resolver(adapter);
  ASSERT_OK_AND_ASSIGN(auto from_a, resolver.resolve_full(a));
  EXPECT_EQ(from_a, (Resolution{c, Steps(2, ResolutionStep::RetractionReplacement)}));
  // The cache answers for b even after its record changes in the store.
  ASSERT_OK(adapter.reinstate(b, "undo", kSubjectRef));
  ASSERT_OK_AND_ASSIGN(auto from_b, resolver.resolve_full(b));
  EXPECT_EQ(from_b, (Resolution{c, {ResolutionStep::RetractionReplacement}}));
  // A new resolver sees the reinstatement.
  EXPECT_EQ(resolve(b), (Resolution{b, {}}));
}

TEST_F(EdgeResolveTest, RetractionReasonsChooseTheStepAndWhetherPersonCorrectionsCount) {
  const std::string corrected = vault_row("t");
  const std::string fixed = vault_row("fixed");
  ASSERT_OK(adapter.supersede_linked(corrected, "corrected", "person_status_correction",
                                     kSubjectRef, fixed));
  EXPECT_EQ(resolve(corrected), (Resolution{fixed, {ResolutionStep::PersonStatusCorrection}}));

  // A replacement naming the record itself is ignored; with another reason
  // the person corrections are skipped, with theirs they are consulted.
  const std::string self_a = vault_row("sa");
  const std::string self_b = vault_row("sb");
  for (const auto& [id, reason] :
       {std::pair{self_a, "restated"}, std::pair{self_b, "person_status_correction"}}) {
    ASSERT_OK(adapter.supersede_linked(id, "superseded", reason, kSubjectRef, id));
    put({.payload = Json::object({{"extensions", Json::object({{"revises", id}})}}),
         .source_kind = "PERSON"});
  }
  EXPECT_EQ(resolve(self_a), std::nullopt);
  const auto by_person = resolve(self_b);
  ASSERT_TRUE(by_person);
  EXPECT_EQ(by_person->steps, Steps{ResolutionStep::PersonStatusCorrection});
}

TEST_F(EdgeResolveTest, PersonCorrectionsTheEarliestActiveElseTheLatest) {
  const std::string one = put({.status = "corrected"});
  const std::string two = put({.status = "corrected"});
  auto correction = [&](const std::string& target, const char* status, std::int64_t at,
                        bool original_ref) {
    Json extensions =
        original_ref
            ? Json::object({{"person_correction", Json::object({{"original_ref", target}})}})
            : Json::object({{"revises", target}});
    const std::string id = put({.payload = Json::object({{"extensions", extensions}}),
                                .status = status,
                                .source_kind = "PERSON"});
    set_created_at(id, at);
    return id;
  };
  correction(one, "active", 3000, false);
  const std::string earliest_active = correction(one, "active", 2000, true);
  correction(one, "superseded", 1000, false);
  correction(two, "superseded", 1000, false);
  const std::string latest = correction(two, "disputed", 5000, false);
  EXPECT_EQ(resolve(one), (Resolution{earliest_active, {ResolutionStep::PersonStatusCorrection}}));
  EXPECT_EQ(resolve(two), (Resolution{latest, {ResolutionStep::PersonStatusCorrection}}));
}

TEST_F(EdgeResolveTest, RevisionChainsAndSharedDedupKeys) {
  const auto version = [&](const std::string& key, const char* status) {
    return put({.payload = Json::object({{"id", "ns1"}}), .status = status, .dedup_key = key});
  };
  const std::string base = version("ns1", "superseded");
  const std::string rev1 = version(edge_resolve::revision_key("ns1", 1), "superseded");
  const std::string rev2 = version(edge_resolve::revision_key("ns1", 2), "active");
  EXPECT_EQ(resolve(base), (Resolution{rev2, Steps(2, ResolutionStep::RevisionSuccessor)}));
  EXPECT_EQ(resolve(rev1), (Resolution{rev2, {ResolutionStep::RevisionSuccessor}}));

  // A record outside the chain that carries a version's dedup key (newer, so
  // the chain still reads the version under that key).
  const std::string twin =
      put({.payload = Json::object({{"id", "ns1"}}), .status = "superseded", .dedup_key = "other"});
  vault_sql("UPDATE nodes SET dedup_key = (SELECT dedup_key FROM nodes WHERE node_id = '" + rev1 +
            "') WHERE node_id = '" + twin + "'");
  set_created_at(twin, 4102444800000);
  EXPECT_EQ(
      resolve(twin),
      (Resolution{rev2, {ResolutionStep::SharedDedupKey, ResolutionStep::RevisionSuccessor}}));
  // The last revision has nothing newer in its chain.
  EXPECT_EQ(resolve(rev2), (Resolution{rev2, {}}));
}

TEST_F(EdgeResolveTest, AnOlderPatientRecordResolvesToTheCurrentOneOfItsIdentity) {
  auto person = [&](const char* did, const char* status, std::int64_t at) {
    Json payload = Json::object();
    if (did != nullptr) {
      payload["identity_bindings"] = Json::array({Json::object({{"kind", "did"}, {"did", did}})});
    }
    const std::string id =
        put({.node_type = "Person", .node_class = "Person", .payload = payload, .status = status});
    set_created_at(id, at);
    return id;
  };
  const std::string old = person("did:key:z1", "superseded", 1000);
  const std::string current = person("did:key:z1", "active", 2000);
  person("did:key:z2", "active", 9000);  // bound to another identity
  EXPECT_EQ(resolve(old), (Resolution{current, {ResolutionStep::IdentityBinding}}));
  // An unbound old record falls to the newest bound patient record.
  const std::string unbound = person(nullptr, "superseded", 500);
  const auto bound = resolve(unbound);
  ASSERT_TRUE(bound);
  EXPECT_EQ(bound->steps, Steps{ResolutionStep::IdentityBinding});
}

TEST_F(EdgeResolveTest, ARetiredHistoryRowResolvesToItsActiveCounterpart) {
  const std::string old_row = history_row("old");
  const std::string new_row = history_row("new");
  index_lines({{old_row, "k1"}}, "superseded");
  index_lines({{new_row, "k1"}});
  EXPECT_EQ(resolve(old_row), (Resolution{new_row, {ResolutionStep::ActiveCounterpart}}));
  EXPECT_EQ(resolve(new_row), (Resolution{new_row, {}}));
}

TEST(EdgeResolveValues, StepsKeysAndStatuses) {
  EXPECT_FALSE(
      (Resolution{"x", {ResolutionStep::PersonStatusCorrection, ResolutionStep::IdentityBinding}})
          .engine_restated());
  EXPECT_TRUE(
      (Resolution{"x", {ResolutionStep::PersonStatusCorrection, ResolutionStep::RevisionSuccessor}})
          .engine_restated());
  EXPECT_EQ(edge_resolve::revision_key("abc", 12), "prev1:abc:12");
  EXPECT_EQ(edge_resolve::revision_key("abc", 1), "prev1:abc:1");
  for (const auto& [status, replaced] :
       std::vector<std::pair<std::string, bool>>{{"corrected", true},
                                                 {"superseded", true},
                                                 {"Superseded", false},
                                                 {"merged", false},
                                                 {"redacted", false},
                                                 {"active", false}}) {
    EXPECT_EQ(edge_resolve::is_replaced(status), replaced) << status;
  }
}

TEST_F(EdgeResolveTest, TraversalShowsCurrentVersionsOnly) {
  const std::string a = vault_row("a");
  const std::string b1 = vault_row("b1");
  const std::string b2 = vault_row("b2");
  const std::string c = vault_row("c");
  edge(a, b1);
  edge(a, b2);
  edge(a, c, EdgeType::RelatedTo, 10);
  edge(a, c, EdgeType::RelatedTo, 20);
  replace(b1, b2);
  EdgeResolver resolver(adapter);
  ASSERT_OK_AND_ASSIGN(auto walk, resolver.traverse_current(a, 2));
  EXPECT_EQ(walk.root_node_id, a);
  EXPECT_EQ(ids_of(walk.nodes), (std::vector<std::string>{a, c, b2}));
  std::vector<std::pair<std::string, std::optional<std::int64_t>>> edges;
  for (const auto& e : walk.edges) edges.emplace_back(e.to_node_id, e.asserted_time);
  EXPECT_EQ(edges, (std::vector<std::pair<std::string, std::optional<std::int64_t>>>{
                       {c, 20}, {b2, std::nullopt}}));

  // Starting from the replaced version gives the current one first.
  ASSERT_OK_AND_ASSIGN(auto from_old, resolver.traverse_current(b1, 0));
  EXPECT_EQ(from_old.root_node_id, b1);
  EXPECT_EQ(ids_of(from_old.nodes), std::vector<std::string>{b2});
  EXPECT_TRUE(from_old.edges.empty());
  // What a retraction record revokes stays only while it is not replaced.
  ASSERT_OK_AND_ASSIGN(auto record, vault->latest_status_event(b1));
  ASSERT_TRUE(record);
  ASSERT_OK_AND_ASSIGN(auto from_record, resolver.traverse_current(record->node_id, 1));
  EXPECT_EQ(ids_of(from_record.nodes), std::vector<std::string>{record->node_id});
  EXPECT_TRUE(from_record.edges.empty());
  ASSERT_OK(adapter.supersede(c, "disputed", "unsure", kSubjectRef));
  ASSERT_OK_AND_ASSIGN(auto disputed, vault->latest_status_event(c));
  ASSERT_TRUE(disputed);
  EdgeResolver fresh(adapter);
  ASSERT_OK_AND_ASSIGN(auto from_disputed, fresh.traverse_current(disputed->node_id, 1));
  ASSERT_EQ(from_disputed.edges.size(), 1u);
  EXPECT_EQ(from_disputed.edges[0].to_node_id, c);
  // An unresolvable start gives nothing.
  ASSERT_OK_AND_ASSIGN(auto nowhere, resolver.traverse_current("no-such-id", 3));
  EXPECT_EQ(nowhere.root_node_id, "no-such-id");
  EXPECT_TRUE(nowhere.nodes.empty());
}

}  // namespace
}  // namespace qm_vault::testing
