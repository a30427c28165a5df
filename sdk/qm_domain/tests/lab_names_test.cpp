// Tests of lab-name reduction to analyte keys, lab signals and known codes.
#include <gtest/gtest.h>
#include <qm_base/json.h>

#include "qm_domain/lab.h"

namespace qm_domain {
namespace {

using qm_base::Json;

TEST(LabNames, AnalyteKeysAndSpecimens) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> found;  // the vocabulary key found
    std::string_view key;                   // LabNameKey::key
    bool known;
    Specimen specimen;
  };
  const Case cases[] = {
      {"Hemoglobin A1c", "hemoglobin_a1c", "hemoglobin_a1c", true, Specimen::Unspecified},
      {"HbA1c, whole blood", "hba1c", "hba1c", true, Specimen::Blood},
      {"Glucose, Fasting (Serum)", "glucose", "glucose", true, Specimen::Serum},
      {"Creatinine, Urine", "urine_creatinine", "creatinine", true, Specimen::Urine},
      {"Urine Creatinine", "urine_creatinine", "creatinine", true, Specimen::Urine},
      {"UA Protein", "urine_protein", "protein", true, Specimen::Urine},
      {"Sodium, Plasma", "sodium", "sodium", true, Specimen::Plasma},
      // A number after the analyte may end its name, a duration may not.
      {"Vitamin D 25 Hydroxy", "vitamin_d", "vitamin_d", true, Specimen::Unspecified},
      {"Glucose 2 hour", std::nullopt, "glucose_2_hour", false, Specimen::Unspecified},
      {"Glucose 2 hour post meal", std::nullopt, "glucose_2_hour_post_meal", false,
       Specimen::Unspecified},
      // Fallback steps keep only the words before "reflex".
      {"TSH with reflex to Free T4", "tsh", "tsh", true, Specimen::Unspecified},
      {"Mystery reflex panel", std::nullopt, "mystery", false, Specimen::Unspecified},
      // A leading "reflex" cuts nothing; it goes with the qualifier phrases.
      {"Reflex Mystery", std::nullopt, "mystery", false, Specimen::Unspecified},
      // Names made of urine words or qualifiers only.
      {"Urinalysis", std::nullopt, "", false, Specimen::Urine},
      {"Serum", std::nullopt, "serum", false, Specimen::Serum},
      {"Serum Mystery", std::nullopt, "mystery", false, Specimen::Serum},
      {"", std::nullopt, "", false, Specimen::Unspecified},
      {"LDL Cholesterol (calc) mg/dL", "ldl_cholesterol", "ldl_cholesterol", true,
       Specimen::Unspecified},
      {"eGFR CKD-EPI 2021", "egfr_ckd_epi", "egfr_ckd_epi", true, Specimen::Unspecified},
      {"Alkaline Phosphatase", "alkaline_phosphatase", "alkaline_phosphatase", true,
       Specimen::Unspecified},
  };
  const Vocabulary& v = vocab();
  for (const Case& c : cases) {
    const auto found = find_lab_analyte(v, c.name);
    ASSERT_EQ(found.has_value(), c.found.has_value()) << c.name;
    if (found) {
      EXPECT_EQ(found->first, *c.found) << c.name;
      EXPECT_EQ(found->second, &v.lab_analyte_terms.at(found->first)) << c.name;
    }
    const LabNameKey key = lab_name_key(c.name);
    EXPECT_EQ(key.key, c.key) << c.name;
    EXPECT_EQ(key.known, c.known) << c.name;
    EXPECT_EQ(key.specimen, c.specimen) << c.name;
  }
}

TEST(LabNames, QualifierRemovalNeedsTheTables) {
  // Without the built-in tables only exact prefixes are found.
  const Vocabulary bare = Vocabulary::from_json(embedded_vocabulary_document(),
                                                embedded_body_place_document(), {}, false);
  EXPECT_EQ(find_lab_analyte(bare, "Glucose, Fasting (Serum)"), std::nullopt);
  EXPECT_EQ(find_lab_analyte(bare, "Glucose")->first, "glucose");
  EXPECT_EQ(lab_name_key_with(bare, "Creatinine, Urine").specimen, Specimen::Unspecified);
}

TEST(LabSignals, ByCategoryKindOrLoincCoding) {
  struct Case {
    const char* name;
    Json payload;
    bool expected;
  };
  const Json loinc = {{"codings", {{{"system", "http://loinc.org"}, {"code", "2345-7"}}}}};
  const Json snomed = {{"codings", {{{"system", "SNOMED"}, {"code", "1"}}, 7}}};
  const Case cases[] = {
      {"category lab", {{"node_type", "Signal"}, {"category", "lab"}}, true},
      {"kind lab_result", {{"node_type", "Signal"}, {"signal_kind", "lab_result"}}, true},
      {"kind lab", {{"node_type", "Signal"}, {"signal_kind", "lab"}}, true},
      {"vocabulary kind with loinc",
       {{"node_type", "Signal"}, {"signal_kind", "heart_rate"}, {"statement", loinc}},
       false},
      {"alias kind with loinc",
       {{"node_type", "Signal"}, {"signal_kind", "hrv"}, {"statement", loinc}},
       false},
      {"unknown kind with loinc",
       {{"node_type", "Signal"}, {"signal_kind", "a1c_panel"}, {"statement", loinc}},
       true},
      {"no kind with loinc", {{"node_type", "Signal"}, {"statement", loinc}}, true},
      {"unknown kind with snomed",
       {{"node_type", "Signal"}, {"signal_kind", "x"}, {"statement", snomed}},
       false},
      {"code not a string",
       {{"node_type", "Signal"},
        {"statement", {{"codings", {{{"system", "LOINC"}, {"code", 1}}}}}}},
       false},
      {"not a signal", {{"node_type", "Claim"}, {"category", "lab"}}, false},
      {"no node type", {{"category", "lab"}}, false},
      {"not an object", Json::array({1, 2}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_lab_signal(c.payload), c.expected) << c.name;
}

TEST(KnownCodes, AnyCrosswalkKnowsTheCoding) {
  EXPECT_TRUE(code_is_known("LOINC", "13965-9"));  // known, placed nowhere
  EXPECT_TRUE(code_is_known("http://loinc.org", "2345-7"));
  EXPECT_TRUE(code_is_known("ICD10CM", "E11.9"));
  EXPECT_TRUE(code_is_known("RxNorm", " 6809 "));
  EXPECT_FALSE(code_is_known("ICD10CM", "Z00.00"));
  EXPECT_FALSE(code_is_known("CVX", "08"));
  EXPECT_FALSE(code_is_known("", ""));
}

}  // namespace
}  // namespace qm_domain
