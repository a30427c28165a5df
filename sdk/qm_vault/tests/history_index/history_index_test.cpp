// History index records in the vault and the statement digest of claims.
#include "qm_vault/history_index.h"

#include "history_store/history_test_util.h"
#include "qm_base/json.h"

namespace qm_vault::testing {
namespace {

using namespace qm_vault::history_index;
using qm_domain::HistoryIndexPayload;

constexpr const char* kImportId = "0123456789abcdef0123456789abcdef";

HistoryIndexPayload payload_with(const char* content_hash, const char* label) {
  qm_domain::IndexLine line;
  line.node_id = "a";
  line.payload_hash = "h";
  line.node_type = "Signal";
  line.node_class = "c";
  line.kind = qm_domain::EntryKind::Lab;
  line.label = label;
  return qm_domain::vault_home_record("run-1", content_hash, kImportId,
                                      qm_domain::IndexContent{true}, 0, {line});
}

class HistoryIndexTest : public ::testing::Test {
 protected:
  TempDir tmp;
  VaultCore vault = open_vault(tmp.file("v.db"));
};

TEST_F(HistoryIndexTest, WritingTheSameRecordTwiceStoresItOnce) {
  ASSERT_OK_AND_ASSIGN(auto first, write_record(vault, payload_with("abc", "L"), "device-1"));
  ASSERT_EQ(first.kind, IndexRecordWrite::Kind::Inserted);
  ASSERT_TRUE(first.node_id.has_value());
  ASSERT_OK_AND_ASSIGN(auto again, write_record(vault, payload_with("abc", "L"), {}));
  EXPECT_EQ(again, (IndexRecordWrite{IndexRecordWrite::Kind::AlreadyPresent, first.node_id}));
  // Same dedup key, other content: the first record stays.
  ASSERT_OK_AND_ASSIGN(again, write_record(vault, payload_with("abc", "other"), {}));
  EXPECT_EQ(again.node_id, first.node_id);
  ASSERT_OK_AND_ASSIGN(auto node, vault.get_node(*first.node_id));
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(read_record(*node), payload_with("abc", "L"));
  EXPECT_EQ(node->ring, "R3");
  EXPECT_EQ(node->source_kind, "PRIMORA");
}

TEST_F(HistoryIndexTest, InvalidPayloadsAndOtherNodes) {
  HistoryIndexPayload bad = payload_with("abc", "L");
  bad.schema = "not-the-schema";
  EXPECT_ERROR(write_record(vault, bad, {}), VaultErrorKind::InvalidInput,
               "Invalid input: history index: unknown schema");
  EXPECT_FALSE(insert_request(bad, {}).has_value());

  qm_vault_core::DecryptedNode node;
  node.node_type = "Signal";
  node.payload = payload_with("abc", "L").to_value();
  EXPECT_EQ(read_record(node), std::nullopt);
  node.node_type = "HistoryIndex";
  node.payload.erase("run");
  EXPECT_EQ(read_record(node), std::nullopt);
}

TEST_F(HistoryIndexTest, StatementDigestOfClaims) {
  const auto claim = qm_base::Json::parse(
      R"({"claim_kind":"condition_claim","statement":{"text":"Type 2 diabetes mellitus."}})");
  const auto same = qm_base::Json::parse(
      R"({"claim_kind":"condition_claim","statement":{"text":"type 2 Diabetes mellitus"}})");
  const auto digest = statement_digest(vault, "Claim", claim);
  ASSERT_TRUE(digest.has_value());
  EXPECT_TRUE(digest->starts_with("dk1:"));
  EXPECT_EQ(statement_digest(vault, "Claim", same), digest);
  EXPECT_EQ(statement_digest(vault, "Signal", claim), std::nullopt);
  EXPECT_EQ(statement_digest(vault, "Claim", qm_base::Json::object()), std::nullopt);
}

}  // namespace
}  // namespace qm_vault::testing
