// The personal summary's collection steps: the dates, sources, names and
// years gathered from entries, rows and condition groups.
#include "qm_vault/summary_collection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm_vault::selection {
namespace {

SummaryEntry dated(std::optional<std::string> date, std::optional<std::string> source = {}) {
  SummaryEntry e;
  e.date = std::move(date);
  e.source = std::move(source);
  return e;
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

}  // namespace
}  // namespace qm_vault::selection
