// The personal summary's condition and medicine lines.
#include "qm_vault/summary_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../printable/html_check.h"
#include "qm_base/testing.h"
#include "qm_policy/deident.h"

namespace qm_vault::personal_summary_html {
namespace {

TEST(SummaryLinesTest, ChaptersAndCodeKeys) {
  const struct {
    const char* code;
    std::optional<std::string_view> chapter;
    const char* key;
  } cases[] = {
      {"e11.9", "endocrine", "E11"},
      {"D48.1", "neoplasm", "D48"},
      {"D50", "blood", "D50"},
      {"H59.0", "eye", "H59"},
      {"H60", "ear", "H60"},
      {" i10 ", "circulatory", "I10"},
      {"U07.1", std::nullopt, ""},
      {"J4", std::nullopt, ""},
      {"12345678", std::nullopt, "12345678"},
      {"1234", std::nullopt, ""},
      {"Z99.89", "factors", "Z99"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(icd10_chapter_word(c.code), c.chapter) << c.code;
    EXPECT_EQ(code_key(c.code), c.key) << c.code;
  }
}

TEST(SummaryLinesTest, NamesAndWords) {
  EXPECT_EQ(strip_parentheticals("Asthma (mild intermittent)"), "Asthma");
  EXPECT_EQ(strip_parentheticals("A (x) b (y)"), "A b");
  EXPECT_EQ(significant_words("Type 2 diabetes mellitus without complications"),
            (std::set<std::string>{"diabetes", "mellitus"}));
  const std::vector<DatedGroupRow> rows = {{"Asthma (mild intermittent)", "J45.20", {}, {}, {}},
                                           {"Back pain", std::nullopt, {}, {}, {}}};
  const auto items = condition_items(rows);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], (ConditionItem{"Asthma", "J45", "respiratory", {"asthma"}}));
  EXPECT_EQ(items[1], (ConditionItem{"Back pain", "", std::nullopt, {"back", "pain"}}));
}

TEST(SummaryLinesTest, ConditionGroups) {
  std::vector<DatedGroupRow> rows(9);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].name = "Row " + std::to_string(i);
  rows[3].name = "Asthma (mild intermittent)";
  rows[5] = {"Asthma", "J45.20", {"2019-03-01"}, {}, std::nullopt};
  rows[8] = {"Reactive airway", "R06.2", {"2018-07-12", "2019-03-01"}, {}, std::nullopt};
  rows[1] = {"Gout", "M10.9", {"2020-01-01"}, {}, std::nullopt};
  rows[2] = {"", std::nullopt, {}, {}, std::nullopt};
  const auto items = condition_items(rows);

  std::map<std::size_t, std::vector<std::size_t>> grouping;
  grouping[7] = {3, 5, 8};
  grouping[2] = {1, 2, 40};  // a position past the items is passed over
  const auto groups = assemble_condition_groups(std::move(grouping), items, rows);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0], (ConditionGroup{{"Gout"}, {"2020-01-01"}, {1, 2, 40}, "musculoskeletal"}));
  EXPECT_EQ(groups[1].names, (std::vector<std::string>{"Asthma", "Reactive airway"}));
  EXPECT_EQ(groups[1].dates, (std::vector<std::string>{"2018-07-12", "2019-03-01"}));
  EXPECT_EQ(groups[1].members, (std::vector<std::size_t>{3, 5, 8}));
  EXPECT_EQ(groups[1].chapter, "respiratory");  // item 3 has none, item 5's is taken

  std::unordered_set<std::size_t> members = {0};
  grouped_members(groups, members);
  EXPECT_EQ(members, (std::unordered_set<std::size_t>{0, 1, 2, 3, 5, 8, 40}));
  EXPECT_TRUE(assemble_condition_groups({}, items, rows).empty());
}

TEST(SummaryLinesTest, ConditionLines) {
  const qm_policy::Redactor off({}, false);
  ConditionLine one{"TYPE 2  DIABETES (E11)",
                    {"2021-06-14", "2022-01-01"},
                    {{"type 2 diabetes", {"Clinic A"}}},
                    std::nullopt};
  ConditionLine two{"asthma",
                    {},
                    {{"asthma", {"Lab B", "Clinic A"}}, {"ßad <b>", {}}},
                    EntryCorrection{"resolved", std::nullopt, std::nullopt}};
  const std::vector<const ConditionLine*> lines = {&one, &two};
  std::string out;
  render_condition_lines(lines, off, out);
  EXPECT_EQ(out,
            "<div class=\"citem\" data-primora-date=\"2021-06-14\"><div class=\"citem-name\">Type "
            "2 Diabetes<span class=\"when\">June 2021</span><span class=\"when\">Type 2 "
            "diabetes</span></div></div>"
            "<div class=\"citem\"><div class=\"citem-name\">asthma<span class=\"when\">Asthma "
            "(Clinic A; Lab B)</span><span class=\"when\">SSad &lt;b&gt;</span><span "
            "class=\"when\">You marked it resolved</span></div></div>");
}

TEST(SummaryLinesTest, MedicationLinesAndPastItems) {
  const qm_policy::Redactor redactor({"Jane Roe"}, true);
  MedicationLine plain{
      "metformin 500 mg tablet", {{"500 mg twice daily", {"Clinic"}}}, std::nullopt};
  MedicationLine corrected{"Lisinopril",
                           {{"10 mg", {"A"}}, {"20 mg", {"B"}}},
                           EntryCorrection{"no-longer-taking", "2024-03-05", "Dr Jane"}};
  const std::vector<const MedicationLine*> lines = {&plain, &corrected};
  std::string out;
  render_medication_lines(lines, redactor, out);
  EXPECT_EQ(out,
            "<div class=\"mrow\"><div class=\"mname\">Metformin</div><div class=\"msig\"><span "
            "class=\"msig-lab\">Your record lists it as</span> 500 mg twice daily</div></div>"
            "<div class=\"mrow\"><div class=\"mname\">Lisinopril</div><div class=\"msig\"><span "
            "class=\"msig-lab\">Your record lists it as</span> 10 mg (A)</div><div "
            "class=\"msig\"><span class=\"msig-lab\">Your record lists it as</span> 20 mg "
            "(B)</div><div class=\"msig\">You marked it no longer taking on March 5, 2024; first "
            "recorded by Dr [name]</div></div>");
  EXPECT_EQ(out.find("Jane"), std::string::npos);

  SummaryEntry both;
  both.text = "Aspirin 81 mg";
  both.fhir_status = "stopped";
  both.correction = EntryCorrection{"stopped", std::nullopt, std::nullopt};
  SummaryEntry status_only;
  status_only.text = "Warfarin";
  status_only.fhir_status = "on-hold <x>";
  SummaryEntry bare;
  const std::vector<const SummaryEntry*> past = {&both, &status_only, &bare};
  std::string items;
  render_past_medication_items(past, redactor, items);
  EXPECT_EQ(items,
            "<li><span class=\"pastmed-n\">Aspirin</span><span class=\"pastmed-g\">, You marked it "
            "stopped</span></li><li><span class=\"pastmed-n\">Warfarin</span><span "
            "class=\"pastmed-g\">, on-hold &lt;x&gt;</span></li><li><span "
            "class=\"pastmed-n\">(medication name not in structured record)</span></li>");
  EXPECT_TRUE(qm_vault::testing::check_html("<!doctype html><html><body><ul>" + items + "</ul>" +
                                            out + "</body></html>")
                  .ok());
}

}  // namespace
}  // namespace qm_vault::personal_summary_html
