// Operations over the personal summary's entries.
#include "qm_vault/summary_entries.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "qm_base/testing.h"

namespace qm_vault::personal_summary_html {
namespace {

SummaryEntry entry(std::optional<std::string> date, std::optional<std::string> source,
                   std::string category = "") {
  SummaryEntry e;
  e.date = std::move(date);
  e.source = std::move(source);
  e.category = std::move(category);
  return e;
}

TEST(SummaryEntriesTest, DateOrderIsStableWithUndatedFirst) {
  const SummaryEntry a = entry("2021-03-04", "A"), b = entry(std::nullopt, "B"),
                     c = entry("2021-03", "C"), d = entry(std::nullopt, "D");
  std::vector<const SummaryEntry*> sorted = {&a, &b, &c, &d};
  std::stable_sort(sorted.begin(), sorted.end(), [](const SummaryEntry* x, const SummaryEntry* y) {
    return date_before(*x, *y);
  });
  EXPECT_EQ(sorted, (std::vector<const SummaryEntry*>{&b, &d, &c, &a}));
}

TEST(SummaryEntriesTest, DatesAndSources) {
  const SummaryEntry family = entry("2001-01-01", "Clinic", "family_hx"),
                     social = entry("2002-01-01", "Clinic", "social"),
                     one = entry("2021-05-01", "Lab"), two = entry("2020-01-01", "Clinic"),
                     again = entry("2021-05-01", "Lab"), none = entry(std::nullopt, std::nullopt);
  const std::vector<const SummaryEntry*> all = {&family, &social, &one, &two, &again, &none};
  EXPECT_EQ(entry_dates(all), (std::vector<std::string>{"2020-01-01", "2021-05-01"}));
  EXPECT_EQ(source_systems(all), (std::vector<std::string>{"Clinic", "Lab"}));
  EXPECT_EQ(single_source(all), "");
  const std::vector<const SummaryEntry*> lab = {&one, &none, &again};
  EXPECT_EQ(single_source(lab), "Lab");
  EXPECT_EQ(single_source(std::vector<const SummaryEntry*>{}), "");
}

TEST(SummaryEntriesTest, NamedOperations) {
  EXPECT_EQ(number_text(5), "5");
  EXPECT_EQ(number_text(2.5), "2.5");
  EXPECT_EQ(display_case("ESSENTIAL HYPERTENSION (ICD)"), "Essential Hypertension (Icd)");
  EXPECT_EQ(condition_code_key("u07.1"), "");
  SummaryEntry med;
  med.active = true;
  med.fhir_status = "Completed";
  EXPECT_FALSE(is_current_medication(med));
  med.fhir_status = "cancelled";
  EXPECT_TRUE(is_current_medication(med));
  SummaryEntry lab;
  lab.ref_range = "4.0-5.6";
  lab.value = 5.6;
  EXPECT_FALSE(is_out_of_range(lab));
  lab.value = 5.7;
  EXPECT_TRUE(is_out_of_range(lab));
}

}  // namespace
}  // namespace qm_vault::personal_summary_html
