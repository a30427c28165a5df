// Display casing of clinical words and name initials.
#include "qm_vault/display_casing.h"

#include <gtest/gtest.h>

namespace qm_vault::display_casing {
namespace {

TEST(DisplayCasing, Words) {
  const std::pair<const char*, const char*> cases[] = {
      {"MRI", "MRI"},
      {"mri", "MRI"},
      {"Mri", "MRI"},
      {"ecg", "ECG"},
      {"b12", "B12"},
      {"CEEG", "video-EEG"},
      {"cEEG", "video-EEG"},
      {"rEEG", "EEG"},
      {"LBBB", "LBBB"},
      {"covid-19", "COVID-19"},
      {"Covid-19,", "COVID-19,"},
      {"covid", "COVID"},
      {"nstemi", "NSTEMI"},
      {"(tia)", "(TIA)"},
      {"(ASTHMA),", "(Asthma),"},
      {"--", "--"},
      {"()", "()"},
      {"ÉTAT", "ÉTat"},
      {"DIABÈTE", "Diabète"},
      {"ER", "Er"},
      {"2ND", "2nd"},
      {"HBA1C", "Hba1c"},
      {"2", "2"},
      {"eGFR", "eGFR"},
      {"McArdle", "McArdle"},
      {"120/80", "120/80"},
      {"ß", "ß"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(case_display_word(word_shape_pattern(), in), out) << in;
  }
  EXPECT_EQ(display_case_phrase("  TYPE 2   DIABETES "), "Type 2 Diabetes");
}

TEST(DisplayCasing, Initials) {
  using V = std::vector<std::string>;
  EXPECT_EQ(name_initials("jane q. doe"), (V{"J", "Q", "D"}));
  EXPECT_EQ(name_initials("Doe, Jane"), (V{"D", "J"}));
  EXPECT_EQ(name_initials("émile zola"), (V{"é", "Z"}));
  EXPECT_EQ(name_initials("3rd (Jr) -"), V{});
  EXPECT_EQ(name_initials("   "), V{});
}

}  // namespace
}  // namespace qm_vault::display_casing
