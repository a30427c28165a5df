// The outbox of sync events: records made by the first event only, counts
// that survive a cleared queue, and the hash-chain link check.
#include "qm_transport/outbox_queue.h"

#include <gtest/gtest.h>

namespace {

using qm_base::Json;
using qm_transport::VaultId;
using qm_transport::VaultSyncClient;

const VaultId kVault{1, 2, 3};
const VaultId kOther{1, 2, 4};

TEST(VaultSyncClient, RecordsStartWithTheFirstEvent) {
  VaultSyncClient client;
  client.mark_offline(kVault);
  EXPECT_EQ(client.get_sync_status(kVault), nullptr);
  EXPECT_EQ(client.clear_pending_on_conflict(kVault), 0u);
  client.reset_local_state(kVault);
  EXPECT_EQ(client.get_pending_count(kVault), 0u);

  for (int i = 0; i < 3; ++i) client.queue_event(kVault, Json{{"n", i}});
  const auto* status = client.get_sync_status(kVault);
  ASSERT_NE(status, nullptr);
  EXPECT_FALSE(status->offline);
  EXPECT_EQ(status->vault_id, kVault);
  EXPECT_EQ(status->pending.at(2), (Json{{"n", 2}}));
  EXPECT_EQ(client.get_sync_status(kOther), nullptr);

  client.mark_offline(kVault);
  EXPECT_EQ(client.clear_pending_on_conflict(kVault), 3u);
  EXPECT_EQ(client.get_pending_count(kVault), 0u);
  status = client.get_sync_status(kVault);
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->events_queued, 3u);
  EXPECT_TRUE(status->offline);
  client.mark_online(kVault);
  EXPECT_FALSE(client.get_sync_status(kVault)->offline);

  client.reset_local_state(kVault);
  EXPECT_EQ(client.get_sync_status(kVault), nullptr);
  client.queue_event(kVault, Json());
  EXPECT_EQ(client.get_sync_status(kVault)->events_queued, 1u);
}

TEST(VaultSyncClient, HashChainComparesOnlyTheLinks) {
  const auto chain = [](const char* text) {
    std::vector<Json> events;
    for (const auto& e : Json::parse(text)) events.push_back(e);
    return events;
  };
  const struct {
    const char* events;
    bool passes;
  } cases[] = {
      {R"([])", true},
      {R"([{"prev_hash":"z","hash":"q"}])", true},
      {R"([{"hash":"a"},{"prev_hash":"a","hash":"b"},{"prev_hash":"b"}])", true},
      {R"([{"hash":"a"},{"prev_hash":"x","hash":"b"},{"prev_hash":"b"}])", false},
      {R"([{"hash":"a"},{"prev_hash":"a","hash":"b"},{"prev_hash":"B"}])", false},
      {R"([{"x":1},{"y":2}])", true},
      {R"([1,"two",null])", true},
      {R"([{"hash":1},{"prev_hash":""}])", true},
      {R"([{"hash":"a"},{"prev_hash":null}])", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VaultSyncClient::verify_hash_chain(chain(c.events)), c.passes) << c.events;
  }
}

}  // namespace
