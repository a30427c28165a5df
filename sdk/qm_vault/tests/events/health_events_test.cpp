// Health Events on a real vault file: written once per key, revised, removed
// and undone, listed, and linked into threads.
#include "qm_vault/health_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../adapter/adapter_test_util.h"
#include "qm_base/testing.h"

namespace qm_vault {
namespace {

using health_event::HealthEventWrite;
using health_event::RetractOutcome;
using qm_vault_core::VaultErrorKind;

class HealthEvents : public testing::AdapterFixture {
 protected:
  void SetUp() override {
    AdapterFixture::SetUp();
    consent_ = capture_consent();
  }

  HealthEventWrite event(std::string event_id, std::int64_t recorded_at,
                         std::int64_t event_time = 1746057600000) {
    HealthEventWrite w;
    w.card.title = "Twisted ankle";
    w.card.narrative = "Stepped off a curb";
    w.card.event_time_ms = event_time;
    w.card.laterality = "left";
    w.card.kind = health_event::EventKind::Injury;
    w.consent_ref = consent_;
    w.event_id = std::move(event_id);
    w.recorded_at_ms = recorded_at;
    return w;
  }

  qm_vault_core::VaultResult<std::string> write(const HealthEventWrite& w) {
    return health_event::write_health_event(adapter(), w, testing::kSubject, std::nullopt);
  }
  qm_vault_core::VaultResult<std::string> revise(std::string_view old, const HealthEventWrite& w) {
    return health_event::revise_health_event(adapter(), old, w, testing::kSubject, std::nullopt);
  }
  qm_vault_core::VaultResult<RetractOutcome> retract(std::string_view id, bool undo) {
    return health_event::retract_health_event(adapter(), id, undo, testing::kSubject);
  }
  std::string status(const std::string& id) {
    auto node = vault().get_node(id);
    EXPECT_OK(node);
    return node && node->has_value() ? (*node)->status : std::string();
  }

  std::string consent_;
};

TEST_F(HealthEvents, RepeatedWriteIsOneNodeAndRefusedConsentWritesNothing) {
  ASSERT_OK_AND_ASSIGN(const std::string first, write(event("e1", 1000)));
  const auto count = node_count();
  ASSERT_OK_AND_ASSIGN(const std::string again, write(event("e1", 1000)));
  EXPECT_EQ(again, first);
  EXPECT_EQ(node_count(), count);
  ASSERT_OK_AND_ASSIGN(auto node, vault().get_node(first));
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(node->source_kind, "MANUAL");
  EXPECT_EQ(node->payload.at("attributes").at("laterality"), "left");

  HealthEventWrite refused = event("e2", 1000);
  refused.consent_ref = "";
  EXPECT_ERROR(write(refused), VaultErrorKind::InvalidInput,
               "Invalid input: consent: a consent snapshot id is required");
  HealthEventWrite late = event("e3", 1000, 253402300800000);
  EXPECT_ERROR_KIND(write(late), VaultErrorKind::InvalidInput);
  HealthEventWrite orphan = event("e4", 1000);
  orphan.parent_event = "no-such-node";
  EXPECT_ERROR(write(orphan), VaultErrorKind::InvalidInput,
               "Invalid input: parent_event is not an active Health Event");
  EXPECT_EQ(node_count(), count);
}

TEST_F(HealthEvents, ReviseRemoveAndUndo) {
  ASSERT_OK_AND_ASSIGN(const std::string v1, write(event("e1", 1000)));
  HealthEventWrite change = event("e1", 2000);
  change.card.title = "Sprained ankle";
  change.revises = v1;

  const struct {
    const char* what;
    std::string event_id;
    std::optional<std::string> revises;
  } refusals[] = {{"other event", "e9", v1},
                  {"no revises", "e1", std::nullopt},
                  {"other node", "e1", std::string("x")}};
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.what);
    HealthEventWrite bad = change;
    bad.event_id = r.event_id;
    bad.revises = r.revises;
    EXPECT_ERROR(revise(v1, bad), VaultErrorKind::InvalidInput,
                 "Invalid input: a change keeps the event id and names the version it replaces");
  }

  ASSERT_OK_AND_ASSIGN(const std::string v2, revise(v1, change));
  EXPECT_EQ(status(v1), "corrected");
  EXPECT_ERROR(revise(v1, change), VaultErrorKind::InvalidInput,
               "Invalid input: only the current version changes");
  ASSERT_OK_AND_ASSIGN(auto versions, health_event::health_event_versions(adapter(), "e1"));
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(versions[0].node_id, v2);

  // Retracting a corrected version changes nothing.
  ASSERT_OK_AND_ASSIGN(RetractOutcome nothing, retract(v1, false));
  EXPECT_EQ(nothing, RetractOutcome{});

  // Undo right after the revision: the old version is active again.
  ASSERT_OK_AND_ASSIGN(RetractOutcome undone, retract(v2, true));
  EXPECT_EQ(undone.retracted, (std::vector<std::string>{v2}));
  EXPECT_EQ(undone.reinstated, (std::vector<std::string>{v1}));
  EXPECT_EQ(status(v1), "active");
  EXPECT_EQ(status(v2), "superseded");

  // Remove, then undo the removal.
  ASSERT_OK_AND_ASSIGN(RetractOutcome removed, retract(v1, false));
  EXPECT_EQ(removed.retracted, (std::vector<std::string>{v1}));
  EXPECT_EQ(status(v1), "redacted");
  ASSERT_OK_AND_ASSIGN(auto reason, health_event::latest_retraction_reason(adapter(), v1));
  EXPECT_EQ(reason, "health_event_removed");
  ASSERT_OK_AND_ASSIGN(auto listed, health_event::list_health_events(adapter()));
  EXPECT_TRUE(listed.empty());
  ASSERT_OK_AND_ASSIGN(RetractOutcome back, retract(v1, true));
  EXPECT_EQ(back.reinstated, (std::vector<std::string>{v1}));
  EXPECT_EQ(status(v1), "active");
  ASSERT_OK_AND_ASSIGN(listed, health_event::list_health_events(adapter()));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].node_id, v1);
}

TEST_F(HealthEvents, ChildrenAttachToTheRootsActiveVersion) {
  ASSERT_OK_AND_ASSIGN(const std::string root_v1, write(event("root", 1000)));
  HealthEventWrite change = event("root", 2000);
  change.revises = root_v1;
  ASSERT_OK_AND_ASSIGN(const std::string root_v2, revise(root_v1, change));

  // Naming the old version of the root still attaches to the active one.
  HealthEventWrite child = event("child", 3000);
  child.parent_event = root_v1;
  ASSERT_OK_AND_ASSIGN(const std::string child_id, write(child));
  ASSERT_OK_AND_ASSIGN(auto root_of_child, health_event::thread_root(adapter(), child_id));
  EXPECT_EQ(root_of_child, root_v2);

  // A grandchild named under the child goes to the root too.
  HealthEventWrite grandchild = event("grandchild", 4000);
  grandchild.parent_event = child_id;
  ASSERT_OK_AND_ASSIGN(const std::string gc, write(grandchild));
  ASSERT_OK_AND_ASSIGN(auto edges, vault().edges_from(gc));
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0].to_node_id, root_v2);
  EXPECT_EQ(edges[0].edge_type, "part_of");

  // Same event time: newer creation first.
  ASSERT_OK_AND_ASSIGN(auto listed, health_event::list_health_events(adapter()));
  ASSERT_EQ(listed.size(), 3u);
  for (std::size_t i = 1; i < listed.size(); ++i) {
    EXPECT_GE(listed[i - 1].created_at_ms, listed[i].created_at_ms);
  }

  // The thread: both children, and a claim about the child.
  qm_vault_core::InsertNodeRequest claim;
  claim.node_type = "Claim";
  claim.node_class = "Claim";
  claim.ring = "R2";
  claim.schema_version = "0.1";
  claim.payload =
      qm_base::Json{{"claim_kind", "symptom_claim"}, {"related_life_moment_ref", child_id}};
  claim.wrapped_vmk = placeholder_wrapped_vmk();
  ASSERT_OK_AND_ASSIGN(const std::string claim_id, vault().insert_node(claim));
  ASSERT_OK_AND_ASSIGN(auto members, health_event::thread_members(adapter(), root_v2));
  ASSERT_TRUE(members.has_value());
  EXPECT_EQ(members->root.node_id, root_v2);
  ASSERT_EQ(members->moments.size(), 2u);
  ASSERT_EQ(members->claims.size(), 1u);
  EXPECT_EQ(members->claims[0].node_id, claim_id);
  EXPECT_TRUE(members->encounters.empty());
  // An old version of the root has no thread.
  ASSERT_OK_AND_ASSIGN(auto old, health_event::thread_members(adapter(), root_v1));
  EXPECT_FALSE(old.has_value());
}

}  // namespace
}  // namespace qm_vault
