// Lost history segments: normalisation, recording once while in force,
// withdrawal, and recording again after a withdrawal.
#include "qm_vault/history_lost.h"

#include "history_store/history_test_util.h"

namespace qm_vault::testing {
namespace {

using namespace qm_vault::history_lost;

constexpr std::string_view kId = "0123456789abcdef0123456789abcdef";

class HistoryLostTest : public ::testing::Test {
 protected:
  TempDir tmp;
  VaultCore vault = open_vault(tmp.file("v.db"));
};

TEST_F(HistoryLostTest, IdsAreTrimmedLoweredAndChecked) {
  const std::string messy = " 0123456789ABCDEF0123456789abcdef\n";
  EXPECT_EQ(segment_lost_dedup_key(messy), "hsl1:" + std::string(kId));
  EXPECT_TRUE(must(record_segment_lost(vault, messy, "device-1")));
  ASSERT_OK_AND_ASSIGN(auto fact, fact_for(vault, "  0123456789ABCDEF0123456789ABCDEF "));
  ASSERT_TRUE(fact.has_value());
  EXPECT_EQ(fact->segment_id, kId);
  EXPECT_TRUE(fact->active);
  for (const std::string& bad :
       {std::string(kId.substr(1)), std::string(kId) + "0", std::string(kId.substr(1)) + "g",
        std::string(kId.substr(1)) + "-"}) {
    EXPECT_ERROR(record_segment_lost(vault, bad, {}), VaultErrorKind::InvalidInput,
                 "Invalid input: segment id");
    EXPECT_EQ(segment_lost_dedup_key(bad), "hsl1:" + bad);
  }
  EXPECT_EQ(must(facts(vault)).size(), 1u);
}

TEST_F(HistoryLostTest, LostWithdrawnAndLostAgain) {
  EXPECT_TRUE(must(record_segment_lost(vault, kId, {})));
  EXPECT_FALSE(must(record_segment_lost(vault, kId, {})));
  EXPECT_EQ(must(facts(vault)).size(), 1u);
  EXPECT_EQ(must(lost_segments(vault)), (std::set<std::string>{std::string(kId)}));

  // The segment turned out to be held: the fact is withdrawn.
  const std::string first = must(facts(vault)).at(0).audit_node_id;
  must(vault.supersede_node(first, "superseded"));
  EXPECT_EQ(must(lost_segments(vault)), (std::set<std::string>{}));
  EXPECT_EQ(must(withdrawn_segments(vault)), (std::set<std::string>{std::string(kId)}));
  EXPECT_FALSE(must(fact_for(vault, kId))->active);

  // Lost again after being restored: recorded again, and in force.
  EXPECT_TRUE(must(record_segment_lost(vault, kId, {})));
  EXPECT_FALSE(must(record_segment_lost(vault, kId, {})));
  EXPECT_EQ(must(facts(vault)).size(), 2u);
  EXPECT_EQ(must(lost_segments(vault)), (std::set<std::string>{std::string(kId)}));
  EXPECT_EQ(must(withdrawn_segments(vault)), (std::set<std::string>{}));
  EXPECT_TRUE(must(fact_for(vault, kId))->active);
}

// A lost-segment record whose payload no longer opens is counted and passed
// over; the other losses still show.
TEST_F(HistoryLostTest, UnreadableRecordIsSkippedAndCounted) {
  const std::string other = "fedcba9876543210fedcba9876543210";
  EXPECT_TRUE(must(record_segment_lost(vault, kId, {})));
  EXPECT_TRUE(must(record_segment_lost(vault, other, {})));
  const std::string damaged = must(fact_for(vault, kId))->audit_node_id;
  {
    auto conn = must(sql::Connection::open(tmp.file("v.db")));
    must(conn.exec("UPDATE nodes SET payload_encrypted = zeroblob(64) WHERE node_id = '" + damaged +
                   "'"));
  }
  ASSERT_OK_AND_ASSIGN(auto listing, fact_listing(vault));
  EXPECT_EQ(listing.unreadable, 1u);
  ASSERT_EQ(listing.facts.size(), 1u);
  EXPECT_EQ(listing.facts[0].segment_id, other);
  EXPECT_EQ(must(lost_segments(vault)), (std::set<std::string>{other}));
  EXPECT_EQ(must(fact_for(vault, kId)), std::nullopt);
}

}  // namespace
}  // namespace qm_vault::testing
