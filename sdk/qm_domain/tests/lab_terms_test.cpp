// Tests of the term and unit normalisations and the unit conversion table.
#include <gtest/gtest.h>

#include <cmath>

#include "qm_domain/lab.h"

namespace qm_domain {
namespace {

TEST(TermNormalisation, TermsSlugsAndIdentities) {
  struct Case {
    std::string_view input;
    std::string_view term;
    std::string_view identity;
    std::string_view slug;
  };
  const Case cases[] = {
      {"Lower-back pain (L4/L5)", "lower back pain l l", "lower back pain l4 l5",
       "lower_back_pain_l4_l5"},
      {"HbA1c, Whole-Blood ", "hba c whole blood", "hba1c whole blood", "hba1c_whole_blood"},
      {"", "", "", ""},
      {"  --  ", "", "", ""},
      {"Sore\tThroat\u00a0 ", "sore throat", "sore throat", "sore_throat"},
      // Full Unicode lower-casing; non-ASCII letters and numbers are kept.
      {"\u00c9PAULE \u00bd", "\u00e9paule", "\u00e9paule \u00bd", "\u00e9paule_\u00bd"},
      {"STRA\u1e9eE", "stra\u00dfe", "stra\u00dfe", "stra\u00dfe"},
      // Ill-formed UTF-8 reads as U+FFFD, which is neither letter nor number.
      {"knee\xff"
       "pain",
       "knee pain", "knee pain", "knee_pain"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_term(c.input), c.term) << c.input;
    EXPECT_EQ(identity_term(c.input), c.identity) << c.input;
    EXPECT_EQ(analyte_slug(c.input), c.slug) << c.input;
  }
}

TEST(UnitNormalisation, FoldsSpellings) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  const Case cases[] = {
      {"mg/dL", "mg/dl"},
      {"mg / dL", "mg/dl"},
      {" MGDL ", "mg/dl"},
      {"\u00b5mol/L", "umol/l"},
      {"\u03bcmol/l", "umol/l"},
      {"\u00b0C", "c"},
      {"deg C", "c"},
      {"Celsius", "c"},
      {"degF", "f"},
      {"\u00b0F", "f"},
      {"Fahrenheit", "f"},
      {"deg", ""},
      {"de", "de"},
      {"mcg/mL", "ug/ml"},
      {"mEq/L", "meq/l"},
      {"x10E3/uL", "x10e3/ul"},
      {"", ""},
      {"g/L", "g/l"},
      {"\u00bamcg/l", "ug/l"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_unit(c.input), c.expected) << c.input;
}

TEST(UnitConversion, TableRowsBothWays) {
  struct Case {
    std::string_view analyte;
    std::string_view from;
    std::string_view to;
    double value;
    std::optional<double> expected;
  };
  const Case cases[] = {
      {"glucose", "mmol/L", "mg/dL", 5.5, 5.5 * 18.016},
      {"glucose", "mg/dL", "mmol/L", 99.0, 99.0 / 18.016},
      {"GLUCOSE", "mmol/L", "mg/dL", 5.5, std::nullopt},  // keys are exact
      {"ldl", "mg/dl", "mmol/l", 100.0, 100.0 / 38.67},
      {"triglycerides", "mmol/l", "mg/dl", 1.0, 88.57},
      {"creatinine", "mg/dL", "\u00b5mol/L", 1.0, 88.42},
      {"tbili", "umol/l", "mg/dl", 17.1, 1.0},
      {"sodium", "mEq/L", "mmol/L", 140.0, 140.0},
      {"temp", "\u00b0F", "\u00b0C", 98.6, 37.0},
      {"body_temperature", "C", "F", 37.0, 98.6},
      {"anything", "g/dL", "g/L", 13.5, 135.0},
      {"anything", "mg/L", "mg/dL", 50.0, 5.0},
      {"ferritin", "ng/mL", "ug/L", 80.0, 80.0},
      {"crp", "mg/l", "ug/ml", 3.0, 3.0},
      {"anything", "mg/dL", "mg/dL", 7.25, 7.25},  // same unit: unchanged
      {"sodium", "mmol/L", "mg/dL", 140.0, std::nullopt},
      {"glucose", "mg/dL", "umol/L", 1.0, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = convert_value(c.analyte, c.from, c.to, c.value);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.analyte << " " << c.from;
    if (got) {
      EXPECT_NEAR(*got, *c.expected, 1e-9) << c.analyte << " " << c.from;
    }
  }
}

}  // namespace
}  // namespace qm_domain
