#include "qm_baseline/stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "qm_baseline/percentile.h"

namespace qm_baseline {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Stats, MedianAndMadOfSmallSeries) {
  struct Case {
    std::vector<double> values;
    std::optional<double> median;
    std::optional<double> mad;
  };
  const Case cases[] = {
      {{}, std::nullopt, std::nullopt},
      {{kNaN, kInf, -kInf}, std::nullopt, std::nullopt},
      {{7}, 7, 0},
      {{1, 3}, 2, 1},
      {{1, 2, 3, 4, 100}, 3, 1},
      {{kNaN, 2, 4}, 3, 1},
      {{5, 5, 5, 5}, 5, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stats::median(c.values), c.median);
    EXPECT_EQ(stats::mad(c.values), c.mad);
  }
}

TEST(Stats, QuantileClampsAndInterpolates) {
  const std::vector<double> s{1, 3};
  EXPECT_EQ(stats::quantile_sorted(s, 0.25), 1.5);
  EXPECT_EQ(stats::quantile_sorted(s, -1), 1);
  EXPECT_EQ(stats::quantile_sorted(s, 2), 3);
  const std::vector<double> one{4.5};
  for (double p : {0.0, 0.3, 1.0}) EXPECT_EQ(stats::quantile_sorted(one, p), 4.5);
  EXPECT_EQ(stats::quantile_sorted({}, 0.5), std::nullopt);
}

TEST(Stats, QuantileOfNanPositionIsNone) {
  const std::vector<double> s{1, 2, 3};
  EXPECT_EQ(stats::quantile_sorted(s, kNaN), std::nullopt);
  EXPECT_EQ(percentile(s, kNaN), std::nullopt);
}

TEST(Stats, QuantileOfHugeValuesOfOppositeSignStaysFinite) {
  const double big = std::numeric_limits<double>::max();
  const std::vector<double> s{-big, big};
  ASSERT_TRUE(stats::quantile_sorted(s, 0.5).has_value());
  EXPECT_EQ(*stats::quantile_sorted(s, 0.5), 0.0);
  EXPECT_TRUE(std::isfinite(*stats::quantile_sorted(s, 0.25)));
  EXPECT_EQ(stats::median(s), 0.0);
}

TEST(Stats, SortedFiniteKeepsInputAndDropsNonFinite) {
  const std::vector<double> v{3, kNaN, -1, kInf, 2};
  EXPECT_EQ(stats::sorted_finite(v), (std::vector<double>{-1, 2, 3}));
  EXPECT_EQ(v.size(), 5u);
}

TEST(Stats, MedianEqualsPercentileAtOneHalf) {
  const std::vector<double> v{0.1, 0.7, 0.2, 0.9, 0.3, 0.35};
  EXPECT_EQ(stats::median(v), percentile(v, 0.5));
}

// Quantiles, medians and MADs of 300 random series against numpy's linear
// quantile (tests/data/make_stats_oracle.py).
TEST(Stats, AgreesWithNumpyOracle) {
  std::ifstream in(std::string(QM_TEST_DATA_DIR) + "/stats_oracle.txt");
  ASSERT_TRUE(in) << "stats_oracle.txt missing";
  const auto close = [](double got, double want) {
    return std::fabs(got - want) <= 1e-12 * std::max(1.0, std::fabs(want));
  };
  std::vector<double> series;
  std::vector<double> sorted;
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string tag;
    f >> tag;
    const auto next = [&f] {
      std::string t;
      f >> t;
      return std::strtod(t.c_str(), nullptr);
    };
    if (tag == "S") {
      std::size_t n = 0;
      f >> n;
      series.clear();
      for (std::size_t i = 0; i < n; ++i) series.push_back(next());
      sorted = stats::sorted_finite(series);
    } else if (tag == "Q") {
      const double p = next();
      const double want = next();
      const auto got = stats::quantile_sorted(sorted, p);
      ASSERT_TRUE(got.has_value());
      EXPECT_TRUE(close(*got, want)) << line << " got " << *got;
      ++checked;
    } else if (tag == "M") {
      const double want = next();
      ASSERT_TRUE(stats::median(series).has_value());
      EXPECT_TRUE(close(*stats::median(series), want)) << line;
      ++checked;
    } else if (tag == "D") {
      const double want = next();
      ASSERT_TRUE(stats::mad(series).has_value());
      EXPECT_TRUE(close(*stats::mad(series), want)) << line;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 3000);
}

}  // namespace
}  // namespace qm_baseline
