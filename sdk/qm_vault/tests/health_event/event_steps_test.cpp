// The narrowing steps of the Health Event listings and the paged readers.
#include "qm_vault/health_event/event_steps.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "qm_base/testing.h"
#include "qm_vault/record_steps.h"

namespace qm_vault::health_event {
namespace {

using qm_vault_core::DecryptedNode;
using qm_vault_core::Json;

// A Health Event row of `event_id`, or, without an id, a LifeMoment that is
// no Health Event.
DecryptedNode row(std::string node_id, std::string status, const char* event_id) {
  EventPayloadInput input;
  input.card.title = "Sprained ankle";
  input.card.event_time_ms = 1746057600000;
  input.card.kind = EventKind::Injury;
  input.consent_snapshot_ref = "consent-1";
  input.event_id = event_id == nullptr ? "unused" : event_id;
  input.captured_at_ms = 1746057600000;
  input.subject_ref = "person-1";
  auto payload = event_payload(input);
  EXPECT_TRUE(payload.has_value());
  DecryptedNode node;
  node.node_id = std::move(node_id);
  node.node_type = "LifeMoment";
  node.status = std::move(status);
  node.payload = payload.value_or(Json::object());
  if (event_id == nullptr) node.payload["extensions"].erase("entry_kind");
  return node;
}

std::vector<std::string> node_ids(const std::vector<StoredEvent>& events) {
  std::vector<std::string> ids;
  for (const StoredEvent& event : events) ids.push_back(event.node_id);
  return ids;
}

TEST(EventStepsTest, ActiveEventsCheckStatusExactlyAndSkipUnreadableRows) {
  const std::vector<DecryptedNode> rows = {
      row("a", "active", "evt-1"), row("b", "superseded", "evt-1"), row("c", "active", nullptr),
      row("d", "Active", "evt-2"), row("e", "active", "evt-3"),
  };
  EXPECT_EQ(node_ids(active_health_events(rows)), (std::vector<std::string>{"a", "e"}));
  EXPECT_TRUE(active_health_events({}).empty());
}

TEST(EventStepsTest, VersionsMatchTheEventIdByteForByteWhateverTheStatus) {
  const std::vector<DecryptedNode> rows = {
      row("a", "superseded", "evt-1"), row("b", "active", "evt-2"), row("c", "redacted", "evt-1"),
      row("d", "active", nullptr),     row("e", "active", "evt-1"),
  };
  EXPECT_EQ(node_ids(event_versions(rows, "evt-1")), (std::vector<std::string>{"a", "c", "e"}));
  EXPECT_TRUE(event_versions(rows, "EVT-1").empty());
  EXPECT_TRUE(event_versions(rows, "evt-").empty());
  EXPECT_TRUE(event_versions({}, "evt-1").empty());
}

TEST(EventStepsTest, IndexVersionIdsFollowListingOrder) {
  const EventIndex index(
      {row("a", "superseded", "evt-1"), row("b", "active", "evt-2"), row("c", "active", "evt-1")});
  EXPECT_EQ(index.version_ids_of("c"), (std::vector<std::string>{"a", "c"}));
  EXPECT_TRUE(version_node_ids({}).empty());
}

TEST(EventStepsTest, RelatedClaimRefsAppendOnlyStrings) {
  std::vector<std::string> refs = {"earlier"};
  related_claim_refs(refs, Json::array({"claim-1", 7, Json::object(), nullptr, "claim-2"}));
  EXPECT_EQ(refs, (std::vector<std::string>{"earlier", "claim-1", "claim-2"}));
  related_claim_refs(refs, Json("claim-3"));
  related_claim_refs(refs, Json::array());
  EXPECT_EQ(refs.size(), 3u);
}

TEST(EventStepsTest, NodesCreatedStrictlyAfterTheCursorAreAppended) {
  std::vector<DecryptedNode> list(1);
  list[0].node_id = "kept";
  std::vector<DecryptedNode> batch;
  for (std::int64_t at : {999, 1000, 1001, 1500}) {
    DecryptedNode node;
    node.node_id = std::to_string(at);
    node.created_at = at;
    batch.push_back(std::move(node));
  }
  selection::nodes_created_after(list, std::move(batch), 1000);
  std::vector<std::string> ids;
  for (const DecryptedNode& node : list) ids.push_back(node.node_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"kept", "1001", "1500"}));
  selection::nodes_created_after(list, {}, 0);
  EXPECT_EQ(list.size(), 3u);
}

}  // namespace
}  // namespace qm_vault::health_event
