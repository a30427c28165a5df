#include "qm_baseline/percentile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace qm_baseline {
namespace {

TEST(ReferenceRange, Parse) {
  const std::optional<double> no;
  struct Case {
    std::string text;
    std::optional<ReferenceRange> want;
  };
  const Case cases[] = {
      {"3.5-5.1", ReferenceRange{3.5, 5.1}},
      {"3.5 \xE2\x80\x93 5.1", ReferenceRange{3.5, 5.1}},
      {"3.5\xE2\x80\x94"
       "5.1",
       ReferenceRange{3.5, 5.1}},
      {"\xE2\x88\x92"
       "2\xE2\x80\x93"
       "2",
       ReferenceRange{-2, 2}},
      {"0-200 mg/dL", ReferenceRange{0, 200}},
      {"  <200 ", ReferenceRange{no, 200}},
      {"< 200 mg/dL", ReferenceRange{no, 200}},
      {"\xE2\x89\xA4 200", ReferenceRange{no, 200}},
      {"Up to 200", ReferenceRange{no, 200}},
      {">40", ReferenceRange{40, no}},
      {"\xE2\x89\xA5 40", ReferenceRange{40, no}},
      {"-1.0 to 2.0", ReferenceRange{-1, 2}},
      {"10 - 20", ReferenceRange{10, 20}},
      {"-5 - -2", ReferenceRange{-5, -2}},
      {".5-5.", ReferenceRange{0.5, 5}},
      {"-.5-1", ReferenceRange{-0.5, 1}},
      {"5.1-3.5", std::nullopt},
      {"Negative", std::nullopt},
      {"< ", std::nullopt},
      {"> none", std::nullopt},
      {"", std::nullopt},
      {"1.2.3-5", std::nullopt},
      {"1.2.3-5-7", ReferenceRange{5, 7}},
      {"1" + std::string(400, '0') + "-5", std::nullopt},
      {"<1" + std::string(400, '0'), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_reference_range(c.text), c.want) << c.text;
}

TEST(Percentile, Table) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<double> values;
    double p;
    std::optional<double> want;
  };
  const Case cases[] = {
      {{}, 0.5, std::nullopt}, {{nan, nan}, 0.5, std::nullopt}, {{7}, 0.0, 7},
      {{7}, 0.9, 7},           {{1, 2, 3, 4}, 0.5, 2.5},        {{4, 3, 2, 1}, 0.9, 3.7},
      {{1, 2, 3, 4}, 1.5, 4},  {{1, 2, 3, 4}, -1, 1},           {{1, nan, 3}, 0.5, 2},
  };
  for (const Case& c : cases) {
    const auto got = percentile(c.values, c.p);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_NEAR(*got, *c.want, 1e-12);
    }
  }
}

TEST(Percentile, UsualBand) {
  const std::vector<double> ten{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const auto band = usual_band(ten);
  ASSERT_TRUE(band.has_value());
  EXPECT_NEAR(*band->low, 1.9, 1e-12);
  EXPECT_EQ(band->median, 5.5);
  EXPECT_NEAR(*band->high, 9.1, 1e-12);
  EXPECT_EQ(usual_band(std::vector<double>{3}), (BaselineBand{3, 3, 3}));
  EXPECT_EQ(usual_band(std::vector<double>{}), std::nullopt);
}

}  // namespace
}  // namespace qm_baseline
