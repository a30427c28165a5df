// The small statistics behind the insight builders.
#include "insights/insight_stats.h"

#include <gtest/gtest.h>

namespace qm_vault::insight_stats {
namespace {

TEST(InsightStatsTest, ShortConstantAndStraightSeries) {
  EXPECT_EQ(mean({}), 0.0);
  EXPECT_EQ(sample_sd({}), 0.0);
  EXPECT_EQ(sample_sd({5.0}), 0.0);
  EXPECT_EQ(sample_sd({3.0, 3.0, 3.0}), 0.0);
  EXPECT_DOUBLE_EQ(sample_sd({1.0, 2.0, 3.0, 4.0}), std::sqrt(5.0 / 3.0));
  EXPECT_FALSE(pearson({1, 2, 3}, {4, 4, 4}));  // zero variance
  EXPECT_FALSE(pearson({1}, {2}));
  EXPECT_FALSE(pearson({1, 2}, {1}));
  EXPECT_DOUBLE_EQ(*pearson({1, 2, 3, 4}, {10, 8, 6, 4}), -1.0);
}

TEST(InsightStatsTest, BenjaminiHochberg) {
  // Ranks 1..4 by p: 0.005, 0.01, 0.03, 0.04 -> raw 0.02, 0.02, 0.04, 0.04.
  const std::vector<double> q = adjusted_q_values({0.01, 0.04, 0.03, 0.005});
  const std::vector<double> want{0.02, 0.04, 0.04, 0.02};
  ASSERT_EQ(q.size(), want.size());
  for (std::size_t i = 0; i < q.size(); ++i) EXPECT_DOUBLE_EQ(q[i], want[i]);
  // Capped at 1, and a later rank's smaller value carries down.
  EXPECT_EQ(adjusted_q_values({0.9, 0.8}), (std::vector<double>{0.9, 0.9}));
  EXPECT_TRUE(adjusted_q_values({}).empty());
  // Ties keep their order and share the adjusted value.
  EXPECT_EQ(adjusted_q_values({0.02, 0.02}), (std::vector<double>{0.02, 0.02}));
}

}  // namespace
}  // namespace qm_vault::insight_stats
