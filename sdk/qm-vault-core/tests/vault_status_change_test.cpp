// Status changes: supersede, audited retractions and reinstatements of nodes
// and of targets kept outside the vault, replays and the projection rebuild.
#include "qm_base/testing.h"
#include "vault_test_util.h"

namespace qm_vault_core::testing {
namespace {

Json retraction(const std::string& new_status) {
  return Json::object({{"record_kind", "retraction"}, {"new_status", new_status}});
}
Json reinstatement() { return Json::object({{"record_kind", "reinstatement"}}); }

class VaultStatusChangeTest : public ::testing::Test {
 protected:
  std::shared_ptr<const VaultCryptoBackend> backend = std::make_shared<ChaChaVaultCryptoBackend>();
  TempDir dir;
  VaultCore core = *VaultCore::open(dir.file("v.db"), backend, key_of(1), "d");
  const WrappedVMK wrap = WrappedVMK::placeholder();

  std::string node() {
    return must(core.insert_node(node_request("Claim", Json::object({{"v", 1}}))));
  }
  std::string status_of(const std::string& id) { return (must(core.get_node(id)))->status; }
  std::string head() { return must(core.status()).local_head_hash; }
};

TEST_F(VaultStatusChangeTest, SupersedeMovesOnlyActiveNodes) {
  const std::string id = node();
  const std::string head_before = head();
  ASSERT_TRUE(core.supersede_node(id, "corrected"));
  EXPECT_EQ(status_of(id), "corrected");
  EXPECT_TRUE((must(core.get_node(id)))->updated_at.has_value());
  ASSERT_TRUE(core.supersede_node(id, "superseded"));  // not active: left alone
  EXPECT_EQ(status_of(id), "corrected");
  EXPECT_EQ(head(), head_before);

  auto missing = core.supersede_node("nope", "merged");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Node not found: nope");
  EXPECT_ERROR_TEXT(
      core.supersede_node(id, "active"),
      "Invalid input: supersede_node: invalid target status \"active\" (expected one of "
      "superseded|corrected|disputed|merged|redacted)");
  EXPECT_ERROR_TEXT(
      core.supersede_node(id, "obs\"olete"),
      "Invalid input: supersede_node: invalid target status \"obs\\\"olete\" (expected one "
      "of superseded|corrected|disputed|merged|redacted)");
}

TEST_F(VaultStatusChangeTest, RetractionThenReinstatement) {
  const std::string target = node();
  const std::string head_before = head();
  auto retracted = core.record_retraction(target, "disputed", retraction("disputed"), "dev", wrap);
  ASSERT_TRUE(retracted) << retracted.error().message();
  EXPECT_NE(head(), head_before);  // the record is a node and joins the chain
  EXPECT_EQ(status_of(target), "disputed");
  auto record = core.get_node(*retracted);
  ASSERT_TRUE(record && *record);
  EXPECT_EQ((*record)->node_type, "ProvenanceRecord");
  EXPECT_EQ((*record)->node_class, "Audit");
  EXPECT_EQ((*record)->ring, "R4");
  EXPECT_EQ((*record)->source_kind, "supersede-audit");
  EXPECT_EQ((*record)->device_id, "dev");
  EXPECT_EQ((*record)->dedup_key->rfind("dk1:", 0), 0u);
  auto revokes = core.edges_from(*retracted);
  ASSERT_EQ(revokes->size(), 1u);
  EXPECT_EQ((*revokes)[0].to_node_id, target);
  EXPECT_EQ((*revokes)[0].edge_type, "revokes");
  EXPECT_EQ((*revokes)[0].asserted_time, (*revokes)[0].created_at);

  auto reinstated = core.record_reinstatement(target, reinstatement(), std::nullopt, wrap);
  ASSERT_TRUE(reinstated && *reinstated);
  EXPECT_EQ(status_of(target), "active");
  EXPECT_EQ((must(core.edges_from(**reinstated)))[0].to_node_id, *retracted);
  EXPECT_EQ((must(core.latest_status_event(target)))->node_id, **reinstated);
  EXPECT_EQ(scalar(core, "SELECT COUNT(*) FROM nodes WHERE node_type = 'ProvenanceRecord'"), "2");

  // Active again: nothing to reinstate, nothing written.
  auto nothing = core.record_reinstatement(target, reinstatement(), std::nullopt, wrap);
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);
  EXPECT_EQ(scalar(core, "SELECT COUNT(*) FROM nodes WHERE node_type = 'ProvenanceRecord'"), "2");
}

TEST_F(VaultStatusChangeTest, ReinstatementRevokesTheNewestRetraction) {
  const std::string target = node();
  ASSERT_TRUE(core.record_retraction(target, "superseded", retraction("superseded"), {}, wrap));
  auto newer = core.record_retraction(target, "corrected", retraction("corrected"), {}, wrap);
  ASSERT_TRUE(newer);
  EXPECT_EQ(status_of(target), "corrected");
  auto reinstated = core.record_reinstatement(target, reinstatement(), {}, wrap);
  ASSERT_TRUE(reinstated && *reinstated);
  EXPECT_EQ((must(core.edges_from(**reinstated)))[0].to_node_id, *newer);
  EXPECT_EQ(status_of(target), "active");
}

TEST_F(VaultStatusChangeTest, RefusalsOfTheRecordWriters) {
  const std::string target = node();
  EXPECT_ERROR_TEXT(core.record_retraction("nope", "merged", retraction("merged"), {}, wrap),
                    "Node not found: nope");
  EXPECT_ERROR_TEXT(
      core.record_retraction(target, "active", retraction("active"), {}, wrap),
      "Invalid input: record_retraction: invalid target status \"active\" (expected one of "
      "superseded|corrected|disputed|merged|redacted)");
  EXPECT_ERROR_TEXT(
      core.record_reinstatement(target, retraction("x"), {}, wrap),
      "Invalid input: record_reinstatement: payload record_kind must be \"reinstatement\"");
  EXPECT_ERROR_TEXT(core.record_reinstatement("nope", reinstatement(), {}, wrap),
                    "Node not found: nope");
  // Moved without a record: there is nothing to revoke.
  ASSERT_TRUE(core.supersede_node(target, "merged"));
  EXPECT_ERROR_TEXT(core.record_reinstatement(target, reinstatement(), {}, wrap),
                    "Invalid input: record_reinstatement: no retraction event names " + target);
  EXPECT_EQ(scalar(core, "SELECT COUNT(*) FROM nodes WHERE node_type = 'ProvenanceRecord'"), "0");
}

TEST_F(VaultStatusChangeTest, AbsentTargets) {
  const std::string outside = "history-row-17";
  EXPECT_EQ(must(core.absent_target_status(outside)), "active");
  auto retracted =
      core.record_retraction_of_absent(outside, "merged", retraction("merged"), {}, wrap);
  ASSERT_TRUE(retracted) << retracted.error().message();
  EXPECT_EQ(scalar(core, "PRAGMA foreign_keys"), "1");
  EXPECT_EQ(must(core.absent_target_status(outside)), "merged");
  EXPECT_EQ((must(core.latest_status_event(outside)))->node_id, *retracted);
  // A walk from the record lists the edge to a target that is not a node.
  auto walk = core.traverse_edges(*retracted, 1);
  ASSERT_TRUE(walk);
  EXPECT_EQ(walk->nodes.size(), 1u);
  EXPECT_EQ(walk->edges.size(), 1u);

  auto reinstated = core.record_reinstatement_of_absent(outside, reinstatement(), {}, wrap);
  ASSERT_TRUE(reinstated && *reinstated);
  EXPECT_EQ(must(core.absent_target_status(outside)), "active");
  auto again = core.record_reinstatement_of_absent(outside, reinstatement(), {}, wrap);
  ASSERT_TRUE(again);
  EXPECT_FALSE(*again);

  const std::string local = node();
  EXPECT_ERROR_TEXT(core.absent_target_status(local),
                    "Invalid input: absent_target_status: the target is a node of this vault");
  EXPECT_ERROR_TEXT(
      core.record_reinstatement_of_absent(local, reinstatement(), {}, wrap),
      "Invalid input: record_reinstatement_of_absent: the target is a node of this vault");
  EXPECT_ERROR_TEXT(core.record_reinstatement_of_absent(local, retraction("x"), {}, wrap),
                    "Invalid input: record_reinstatement_of_absent: payload record_kind must be "
                    "\"reinstatement\"");
  EXPECT_ERROR_TEXT(core.record_retraction_of_absent(local, "bogus", retraction("x"), {}, wrap),
                    "Invalid input: record_retraction_of_absent: invalid target status \"bogus\"");
}

TEST_F(VaultStatusChangeTest, ForeignKeysAreBackOnAfterAFailedAbsentRetraction) {
  const std::string local = node();
  auto refused = core.record_retraction_of_absent(local, "merged", retraction("merged"), {}, wrap);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "Invalid input: record_retraction_of_absent: the target is a node of this vault");
  EXPECT_EQ(scalar(core, "PRAGMA foreign_keys"), "1");
  // A failure deep inside the write (the dedup secret cannot be proven).
  exec(core, "INSERT OR REPLACE INTO vault_state (key, value) VALUES ('vmk_check', '00')");
  auto failed =
      core.record_retraction_of_absent("elsewhere", "merged", retraction("merged"), {}, wrap);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, VaultError::Kind::VmkMismatch);
  EXPECT_EQ(scalar(core, "PRAGMA foreign_keys"), "1");
  EXPECT_EQ(scalar(core, "SELECT COUNT(*) FROM edges"), "0");
}

TEST_F(VaultStatusChangeTest, ReplaysAndRebuildsSkipInvalidNewStatus) {
  const std::string target = node();
  ASSERT_TRUE(core.record_retraction(target, "redacted", retraction("bogus"), {}, wrap));
  EXPECT_EQ(status_of(target), "redacted");  // the argument decides the column
  EXPECT_FALSE(must(core.latest_status_event(target)));
  auto changed = core.rebuild_status_projection();
  ASSERT_TRUE(changed);
  EXPECT_EQ(*changed, 1u);
  EXPECT_EQ(status_of(target), "active");  // the record itself is skipped

  const std::string outside = "elsewhere";
  ASSERT_TRUE(
      core.record_retraction_of_absent(outside, "merged", retraction("nonsense"), {}, wrap));
  EXPECT_EQ(must(core.absent_target_status(outside)), "active");
}

TEST_F(VaultStatusChangeTest, RebuildReplaysRecordsAndForgetsPlainSupersedes) {
  const std::string plain = node();
  ASSERT_TRUE(core.supersede_node(plain, "superseded"));
  EXPECT_EQ(must(core.rebuild_status_projection()), 1u);
  EXPECT_EQ(status_of(plain), "active");

  const std::string retracted = node();
  const std::string reinstated = node();
  ASSERT_TRUE(core.record_retraction(retracted, "merged", retraction("merged"), {}, wrap));
  ASSERT_TRUE(core.record_retraction(reinstated, "disputed", retraction("disputed"), {}, wrap));
  ASSERT_TRUE(core.record_reinstatement(reinstated, reinstatement(), {}, wrap));
  exec(core, "UPDATE nodes SET status = 'redacted' WHERE node_id = '" + reinstated + "'");
  ASSERT_TRUE(core.rebuild_status_projection());
  EXPECT_EQ(status_of(retracted), "merged");
  EXPECT_EQ(status_of(reinstated), "active");
  EXPECT_EQ(status_of(plain), "active");
}

TEST_F(VaultStatusChangeTest, RebuildFailsWholeWhenARecordDoesNotOpen) {
  const std::string target = node();
  auto record = core.record_retraction(target, "merged", retraction("merged"), {}, wrap);
  ASSERT_TRUE(record);
  const std::string other = node();
  ASSERT_TRUE(core.supersede_node(other, "superseded"));
  exec(core, "UPDATE nodes SET schema_version = '9' WHERE node_id = '" + *record + "'");
  auto rebuilt = core.rebuild_status_projection();
  ASSERT_FALSE(rebuilt);
  EXPECT_EQ(rebuilt.error().kind, VaultError::Kind::Crypto);
  EXPECT_EQ(status_of(other), "superseded");  // the reset was rolled back too
  EXPECT_EQ(status_of(target), "merged");
}

}  // namespace
}  // namespace qm_vault_core::testing
