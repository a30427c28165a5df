// Number texts: shortest and fixed forms, canonical JSON doubles, rounding and
// strict parsing.
#include "qm_base/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using qm_base::fixed_text;
using qm_base::json_number_text;
using qm_base::parse_f64;
using qm_base::parse_i64;
using qm_base::parse_u64;
using qm_base::round_half_away;
using qm_base::round_half_away_to_i64;
using qm_base::shortest_text;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kMinSubnormal = std::numeric_limits<double>::denorm_min();

TEST(ShortestText, WritesShortestRoundTripDigitsWithoutExponent) {
  struct Case {
    double x;
    const char* text;
  } cases[] = {
      {1.0, "1"},
      {0.1, "0.1"},
      {-0.5, "-0.5"},
      {123.456, "123.456"},
      {0.0, "0"},
      {-0.0, "-0"},
      {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"},
      {6.0, "6"},
      {3.2, "3.2"},
      {1e20, "100000000000000000000"},
      {kNaN, "NaN"},
      {kInf, "inf"},
      {-kInf, "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(shortest_text(c.x), c.text) << c.text;

  EXPECT_EQ(shortest_text(kMax), "17976931348623157" + std::string(292, '0'));
  EXPECT_EQ(shortest_text(kMinSubnormal), "0." + std::string(323, '0') + "5");
}

TEST(FixedText, RoundsTheExactBinaryValueTiesToEven) {
  struct Case {
    double x;
    unsigned decimals;
    const char* text;
  } cases[] = {
      {0.125, 2, "0.12"},  // exact tie: even digit
      {0.375, 2, "0.38"},  // exact tie: even digit
      {2.675, 2, "2.67"},  // stored just below the half
      {1.005, 2, "1.00"},
      {0.5, 0, "0"},
      {1.5, 0, "2"},
      {2.5, 0, "2"},
      {37.25, 1, "37.2"},
      {37.2, 1, "37.2"},
      {-0.04, 1, "-0.0"},
      {5.0, 3, "5.000"},
      {0.1, 20, "0.10000000000000000555"},
      {1e21, 2, "1000000000000000000000.00"},
      {kNaN, 2, "NaN"},
      {-kInf, 1, "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(fixed_text(c.x, c.decimals), c.text) << c.text;
}

TEST(RoundHalfAway, RoundsTheScaledDoubleAwayFromZero) {
  EXPECT_EQ(round_half_away(0.125, 2), 0.13);
  EXPECT_EQ(round_half_away(-0.125, 2), -0.13);
  EXPECT_EQ(round_half_away(2.5, 0), 3.0);
  EXPECT_EQ(round_half_away(-2.5, 0), -3.0);
  EXPECT_EQ(round_half_away(0.8234567, 3), 0.823);
  EXPECT_EQ(round_half_away(1.005, 2), 1.0);  // 1.005 * 100 = 100.49999...
  // A product that overflows leaves the value alone instead of making it inf.
  EXPECT_EQ(round_half_away(1e300, 10), 1e300);
  EXPECT_EQ(round_half_away(0.5, 400), 0.5);
  EXPECT_TRUE(std::isnan(round_half_away(kNaN, 2)));
  EXPECT_EQ(round_half_away(-kInf, 2), -kInf);
}

TEST(RoundHalfAway, ToI64SaturatesAndMapsNaNToZero) {
  EXPECT_EQ(round_half_away_to_i64(12.5), 13);  // a confidence of 0.125 shows 13%
  EXPECT_EQ(round_half_away_to_i64(-12.5), -13);
  EXPECT_EQ(round_half_away_to_i64(0.49999999999999994), 0);
  EXPECT_EQ(round_half_away_to_i64(kNaN), 0);
  EXPECT_EQ(round_half_away_to_i64(1e30), INT64_MAX);
  EXPECT_EQ(round_half_away_to_i64(-1e30), INT64_MIN);
  EXPECT_EQ(round_half_away_to_i64(9223372036854775808.0), INT64_MAX);
  EXPECT_EQ(round_half_away_to_i64(-9223372036854775808.0), INT64_MIN);
}

TEST(JsonNumberText, UsesPlainNotationForExponentsFromMinus5To15) {
  struct Case {
    double x;
    const char* text;
  } cases[] = {
      {0.1, "0.1"},
      {1.0, "1.0"},
      {100.0, "100.0"},
      {1500.0, "1500.0"},
      {0.001, "0.001"},
      {0.5, "0.5"},
      {-0.5, "-0.5"},
      {12.5, "12.5"},
      {123.456, "123.456"},
      {123456789.0, "123456789.0"},
      {0.00001, "0.00001"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {2.5e-7, "2.5e-7"},
      {1e300, "1e+300"},
      {1.5e300, "1.5e+300"},
      {1180591620717411303424.0, "1.1805916207174113e+21"},  // 2^70
      {kMinSubnormal, "5e-324"},
      {kMax, "1.7976931348623157e+308"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {kNaN, "null"},
      {kInf, "null"},
      {-kInf, "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_number_text(c.x), c.text) << c.text;
}

TEST(ParseF64, AcceptsTheDecimalGrammarOnly) {
  struct Case {
    const char* text;
    double value;
  } good[] = {
      {"1", 1.0},
      {"+1.5", 1.5},
      {"-0.5", -0.5},
      {".5", 0.5},
      {"5.", 5.0},
      {"1e5", 1e5},
      {"1E-5", 1e-5},
      {"2.5e+3", 2500.0},
      {"inf", kInf},
      {"-Infinity", -kInf},
      {"1e400", kInf},
      {"-1e400", -kInf},
      {"5e-324", kMinSubnormal},
      {"0.000000000000000000000000000000000000000000000000001e-250", 1e-301},
  };
  for (const auto& c : good) {
    auto v = parse_f64(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_EQ(*v, c.value) << c.text;
  }
  auto tiny = parse_f64("1e-400");
  ASSERT_TRUE(tiny.has_value());
  EXPECT_EQ(*tiny, 0.0);
  auto nan = parse_f64("NaN");
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));

  for (const char* bad : {"", ".", "e5", "1e", "1e+", " 1", "1 ", "0x10", "1,5", "+-1", "--1",
                          "1.2.3", "infinit", "nan(1)", "+", "1e5.0"}) {
    EXPECT_FALSE(parse_f64(bad).has_value()) << bad;
  }
}

TEST(ParseIntegers, AreStrictAndRangeChecked) {
  EXPECT_EQ(parse_i64("0"), 0);
  EXPECT_EQ(parse_i64("-0"), 0);
  EXPECT_EQ(parse_i64("+5"), 5);
  EXPECT_EQ(parse_i64("007"), 7);
  EXPECT_EQ(parse_i64("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(parse_i64("-9223372036854775808"), INT64_MIN);
  for (const char* bad : {"9223372036854775808", "-9223372036854775809", "", "+", "-", " 1", "1.0",
                          "+-1", "-+1", "1e3", "99999999999999999999999"}) {
    EXPECT_FALSE(parse_i64(bad).has_value()) << bad;
  }
  EXPECT_EQ(parse_u64("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(parse_u64("+1"), 1u);
  for (const char* bad : {"18446744073709551616", "-1", "-0", "", "+", "+-1", "1 "}) {
    EXPECT_FALSE(parse_u64(bad).has_value()) << bad;
  }
}

}  // namespace
