// The personal summary's collection steps: the entries read from nodes, the
// dates, sources, names and years gathered from entries, rows and condition
// groups, and the readings of one test.
#include "qm_vault/summary_collection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm_vault::selection {
namespace {

using personal_summary_html::SummaryEntryKind;
using qm_base::Json;
using qm_vault_core::DecryptedNode;

SummaryEntry dated(std::optional<std::string> date, std::optional<std::string> source = {}) {
  SummaryEntry e;
  e.date = std::move(date);
  e.source = std::move(source);
  return e;
}

DecryptedNode node(Json payload, std::string status = "active") {
  DecryptedNode n;
  n.payload = std::move(payload);
  n.status = std::move(status);
  return n;
}

Json claim(Json kind, std::string text) {
  return {{"claim_kind", std::move(kind)}, {"statement", {{"text", std::move(text)}}}};
}

std::vector<std::string> texts_of(const std::vector<SummaryEntry>& entries) {
  std::vector<std::string> texts;
  for (const SummaryEntry& e : entries) texts.push_back(e.text);
  return texts;
}

TEST(SummaryCollectionTest, EntryDatesAndSources) {
  const SummaryEntry a = dated("2020-01-05", "Clinic");
  const SummaryEntry b = dated(std::nullopt, "Clinic");
  const SummaryEntry c = dated("2020-01-05", "");
  const SummaryEntry d = dated("2021-02-01");
  const std::vector<const SummaryEntry*> entries = {&a, &b, &c, &d};
  EXPECT_EQ(row_entry_dates(entries),
            (std::vector<std::string>{"2020-01-05", "2020-01-05", "2021-02-01"}));
  // An empty source that is present is collected like any other.
  EXPECT_EQ(entry_source_system_copies(entries),
            (std::vector<std::string>{"Clinic", "Clinic", ""}));
  const std::vector<DiscrepancyRow> rows = {{&a, "10 mg"}, {&d, "20 mg"}, {&b, "10 mg"}};
  const auto views = entry_source_systems(rows);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0], "Clinic");
  EXPECT_EQ(views[0].data(), a.source->data());  // a view into the entry
  EXPECT_EQ(views[1], "Clinic");
  EXPECT_TRUE(row_entry_dates({}).empty());
  EXPECT_TRUE(entry_source_systems({}).empty());
}

TEST(SummaryCollectionTest, ConditionGroupNamesAndDates) {
  std::vector<ConditionItem> items(4);
  items[0].display_name = "Asthma";
  items[1].display_name = "";
  items[2].display_name = "Asthma";
  items[3].display_name = " ";
  std::vector<DatedGroupRow> rows(4);
  rows[0].dates = {"2019-03-01"};
  rows[2].dates = {"2018-07-12", "2019-03-01"};
  const std::vector<std::size_t> members = {0, 1, 2, 3, 99};
  // A blank name is not empty; a position past the items gives nothing.
  EXPECT_EQ(condition_group_names(members, items),
            (std::vector<std::string>{"Asthma", "Asthma", " "}));
  EXPECT_EQ(condition_group_dates(members, rows),
            (std::vector<std::string>{"2019-03-01", "2018-07-12", "2019-03-01"}));
  EXPECT_TRUE(condition_group_names({}, items).empty());
  EXPECT_TRUE(condition_group_dates(members, {}).empty());

  const std::vector<std::string> names = {"  TYPE 2   DIABETES ", ""};
  EXPECT_EQ(display_cased_names(names), (std::vector<std::string>{"Type 2 Diabetes", ""}));
}

TEST(SummaryCollectionTest, DateYears) {
  const std::vector<std::string> texts = {
      "2021-06-03", "2021-06-03T08:30:00Z", "2021-6-3",          "2019-02-30", "not a date!",
      "2020-01-01", "2020-12-31",           "2020-01-0\xC3\xA9", "",
  };
  EXPECT_EQ(date_years(texts), (std::vector<std::int32_t>{2021, 2021, 2020, 2020}));
}

TEST(SummaryCollectionTest, EntriesFromNodes) {
  const std::vector<DecryptedNode> claims = {
      node(claim("medication_claim", "Metformin 500 mg")),
      node(claim("medication_claim", "Aspirin"), "superseded"),
      node(claim("medication_claim", "Warfarin"), "merged"),
      node(claim("medication_claim", "Heparin"), "disputed"),
      node(claim("medication_claim", "Insulin"), "redacted"),
      node(claim("Medication_claim", "Lisinopril")),
      node(claim(7, "Numbered")),
      node(claim("condition_claim", "Asthma")),
      node(claim("medication_claim", " ")),
  };
  EXPECT_EQ(texts_of(medication_summary_entries(claims)),
            (std::vector<std::string>{"Metformin 500 mg", "Aspirin"}));
  auto entries = claim_summary_entries(claims);
  EXPECT_EQ(texts_of(entries),
            (std::vector<std::string>{"Metformin 500 mg", "Aspirin", "Warfarin", "Heparin",
                                      "Insulin", "Lisinopril", "Numbered", "Asthma"}));
  EXPECT_EQ(entries[6].kind, SummaryEntryKind::Other);

  append_signal_summary_entries(
      entries,
      std::vector<DecryptedNode>{node({{"category", "lab"}, {"statement", {{"text", "HbA1c"}}}}),
                                 node({{"category", "lab"}})});
  append_visit_summary_entries(entries, std::vector<DecryptedNode>{node(Json::object())});
  ASSERT_EQ(entries.size(), 10u);
  EXPECT_EQ(entries[8].text, "HbA1c");
  EXPECT_EQ(entries[9].kind, SummaryEntryKind::Visit);

  const auto labs = entries_of_kind(entries, SummaryEntryKind::Lab);
  ASSERT_EQ(labs.size(), 1u);
  EXPECT_EQ(labs[0], &entries[8]);
  EXPECT_EQ(entries_of_kind(entries, SummaryEntryKind::Medication).size(), 5u);
  EXPECT_TRUE(claim_summary_entries({}).empty());
  EXPECT_TRUE(medication_summary_entries({}).empty());
}

TEST(SummaryCollectionTest, YearsWithoutEntries) {
  struct Case {
    std::int32_t first, last;
    std::set<std::int32_t> years;
    std::vector<std::int32_t> missing;
  };
  const std::vector<Case> cases = {
      {2016, 2019, {2016, 2019}, {2017, 2018}},
      {2020, 2020, {2020}, {}},
      {2020, 2020, {}, {2020}},
      {2021, 2020, {}, {}},
      {INT32_MAX - 1, INT32_MAX, {INT32_MAX - 1}, {INT32_MAX}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(years_without_entries(c.first, c.last, c.years), c.missing) << c.first;
  }
}

TEST(SummaryCollectionTest, MultiNameConditionGroups) {
  std::vector<ConditionGroup> groups(3);
  groups[0].names = {"Asthma"};
  groups[1].names = {"Asthma", "Reactive airway"};
  const auto kept = multi_name_condition_groups(groups);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0], &groups[1]);
}

TEST(SummaryCollectionTest, ReadingsOfOneTest) {
  SummaryEntry both = dated("2024-01-02");
  both.value = 5;
  SummaryEntry value_only = dated(std::nullopt);
  value_only.value = 6;
  SummaryEntry date_only = dated("2024-03-04");
  const std::vector<const SummaryEntry*> readings = {&both, &value_only, &date_only};
  const auto dates = reading_dates(readings);
  ASSERT_EQ(dates.size(), 2u);
  EXPECT_EQ(dates[1], "2024-03-04");
  EXPECT_EQ(dates[1].data(), date_only.date->data());
  EXPECT_EQ(charted_readings(readings), (std::vector<const SummaryEntry*>{&both}));
  EXPECT_EQ(reading_values(readings), (std::vector<double>{5, 6}));
}

TEST(SummaryCollectionTest, ReadingFlags) {
  struct Case {
    std::optional<double> value;
    std::optional<std::string> range;
    std::optional<std::string> flag;
    bool out;
  };
  const std::vector<Case> cases = {
      {5.0, "<5", {}, false},
      {5.1, "<=5", {}, true},
      {4, ">=4.5", {}, true},
      {4.5, ">4.5", {}, false},
      {2, "3.5-5.0", {}, true},
      {5.0, "3.5-5.0", {}, false},
      {99, "see note", {}, false},
      {4, "3.5-5.0", "H", true},
      {std::nullopt, "see note", "", true},
      {std::nullopt, "3.5-5.0", {}, false},
      {9, std::nullopt, {}, false},
  };
  std::vector<SummaryEntry> entries;
  for (const Case& c : cases) {
    SummaryEntry e;
    e.value = c.value;
    e.ref_range = c.range;
    e.abnormal_flag = c.flag;
    entries.push_back(e);
  }
  std::vector<const SummaryEntry*> readings;
  std::vector<bool> expected;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    readings.push_back(&entries[i]);
    expected.push_back(cases[i].out);
  }
  EXPECT_EQ(reading_flags(readings), expected);
  EXPECT_TRUE(reading_flags({}).empty());
}

}  // namespace
}  // namespace qm_vault::selection
