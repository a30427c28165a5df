// Medication display names and the orders of medication entries.
#include <gtest/gtest.h>

#include <algorithm>

#include "qm_vault/personal_summary.h"

namespace qm_vault {
namespace {

TEST(MedicationDisplayNameTest, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"metformin 500 mg twice daily", "Metformin"},
      {"vitamin D3 1000 IU", "Vitamin D3"},
      {"insulin glargine 10 units", "Insulin Glargine"},
      {"81 mg", "81 Mg"},  // the dose needs white space before the number
      {"co-TRIMOXAZOLE", "Co-trimoxazole"},
      {"(aspirin)", "(Aspirin)"},
      {"   ", "(medication name not in structured record)"},
      {"drug 5 mgs", "Drug 5 Mgs"},
      {"  warfarin\u00a0 5mg ", "Warfarin"},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(medication_display_name(text), want);
  }
}

TEST(MedicationOrderTest, LowerCaseTiesKeepTheirOrder) {
  using personal_summary_html::SummaryEntry;
  std::vector<SummaryEntry> entries(3);
  entries[0].text = "aspirin";
  entries[1].text = "Aspirin";
  entries[2].text = "Acetaminophen 500 mg";
  std::vector<SummaryEntry> sorted = entries;
  std::stable_sort(sorted.begin(), sorted.end(), personal_summary_html::by_lowercase_text);
  EXPECT_EQ(sorted[0].text, "Acetaminophen 500 mg");
  EXPECT_EQ(sorted[1].text, "aspirin");
  EXPECT_EQ(sorted[2].text, "Aspirin");
  EXPECT_FALSE(personal_summary_html::by_display_name(entries[0], entries[1]));
  EXPECT_TRUE(personal_summary_html::by_display_name(entries[2], entries[0]));
}

}  // namespace
}  // namespace qm_vault
