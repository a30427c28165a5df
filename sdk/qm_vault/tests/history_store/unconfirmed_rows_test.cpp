// Listing the unconfirmed uploads of a store that is being set aside.
#include <gtest/gtest.h>

#include "history_store/store_internal.h"
#include "qm_base/sqlite.h"
#include "qm_base/testing.h"

namespace qm_vault::history_detail {
namespace {

class UnconfirmedRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_OK_AND_ASSIGN(conn, sql::Connection::open_in_memory());
    // Untyped columns, as a damaged or foreign store may hold them.
    ASSERT_OK(conn.exec("CREATE TABLE unconfirmed (object_id, added_ms)"));
  }
  sql::Connection conn;
};

TEST_F(UnconfirmedRowsTest, RowsOfOtherTypesAreSkippedAndTheListingGoesOn) {
  ASSERT_OK(
      conn.exec("INSERT INTO unconfirmed VALUES ('a', 10), ('b', 'soon'), (7, 20), ('c', 2.5),"
                " (NULL, 30), ('d', NULL), ('e', -4)"));
  ASSERT_OK_AND_ASSIGN(auto stmt, conn.prepare("SELECT object_id, added_ms FROM unconfirmed"));
  const UnconfirmedListing listing = unconfirmed_rows(stmt);
  EXPECT_EQ(listing.rows, (CarryEntries{{"a", 10}, {"e", -4}}));
  EXPECT_FALSE(listing.cut_short);
  // The statement was reset: it lists again from the first row.
  EXPECT_EQ(unconfirmed_rows(stmt).rows.size(), 2u);
}

TEST_F(UnconfirmedRowsTest, AFailedStepEndsTheListingAndSaysSo) {
  ASSERT_OK(conn.exec("INSERT INTO unconfirmed VALUES ('a', 1), ('b', 2), ('c', 3)"));
  // abs() of the smallest integer fails with an overflow on the second row.
  ASSERT_OK_AND_ASSIGN(
      auto stmt,
      conn.prepare("SELECT object_id, CASE WHEN added_ms = 2 THEN abs(-9223372036854775807 - 1)"
                   " ELSE added_ms END FROM unconfirmed"));
  const UnconfirmedListing listing = unconfirmed_rows(stmt);
  EXPECT_EQ(listing.rows, (CarryEntries{{"a", 1}}));
  EXPECT_TRUE(listing.cut_short);
}

TEST_F(UnconfirmedRowsTest, AnEmptyTableListsNothing) {
  ASSERT_OK_AND_ASSIGN(auto stmt, conn.prepare("SELECT object_id, added_ms FROM unconfirmed"));
  const UnconfirmedListing listing = unconfirmed_rows(stmt);
  EXPECT_TRUE(listing.rows.empty());
  EXPECT_FALSE(listing.cut_short);
}

}  // namespace
}  // namespace qm_vault::history_detail
