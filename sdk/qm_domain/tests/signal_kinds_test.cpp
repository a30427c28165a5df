// Tests of the signal-kind table: entries, alias resolution, ties and names.
#include "qm_domain/signal_kinds.h"

#include <gtest/gtest.h>
#include <qm_base/result.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "signal_kind_table.h"

namespace qm_domain {
namespace {

TEST(SignalKindInfo, WorkedExamples) {
  const auto systolic = signal_kind_info("blood_pressure_systolic");
  ASSERT_TRUE(systolic);
  EXPECT_EQ(systolic->kind, "blood_pressure");
  EXPECT_EQ(systolic->label, "systolic blood pressure");
  EXPECT_EQ(systolic->attributive_label, "systolic blood pressure");
  EXPECT_EQ(systolic->measure, std::nullopt);
  EXPECT_EQ(systolic->aggregation, std::nullopt);
  EXPECT_EQ(systolic->primary, HealthDomain::Cardio);
  EXPECT_EQ(signal_kind_info("blood_pressure")->label, "blood pressure");

  const auto hrv = signal_kind_info("hrv");
  ASSERT_TRUE(hrv);
  EXPECT_EQ(hrv->kind, "heart_rate_variability");
  EXPECT_EQ(hrv->label, "heart rate variability");
  EXPECT_TRUE(hrv->noticeable_day_to_day);

  const auto sleep = signal_kind_info("sleep");
  ASSERT_TRUE(sleep);
  EXPECT_EQ(sleep->kind, "sleep_duration");
  EXPECT_EQ(sleep->measure, Measure::Duration);
  EXPECT_EQ(sleep->aggregation, Aggregation::Mean);
  EXPECT_EQ(sleep->observes, Observes::Behavior);
  EXPECT_TRUE(sleep->noticeable_day_to_day);
  EXPECT_EQ(sleep->primary, HealthDomain::Sleep);

  EXPECT_EQ(signal_kind_info("steps")->attributive_label, "step");
  EXPECT_EQ(signal_kind_info("steps")->measure, Measure::Count);
  EXPECT_EQ(signal_kind_info("heart_rate")->attributive_label, "heart rate");
  EXPECT_EQ(signal_kind_info("heart_rate")->linked_constructs,
            std::vector<std::string>{"activity_and_energy"});
  EXPECT_EQ(signal_kind_info("environmental_audio_exposure")->observes, Observes::Surroundings);
  EXPECT_EQ(signal_kind_info("basal_energy")->observes, Observes::Body);
  EXPECT_EQ(signal_kind_info("vo2_max")->label, "VO2 max");

  for (std::string_view unknown :
       {"daily_summary", "other", "", "Steps", " steps", "steps ", "lab_result"}) {
    EXPECT_EQ(signal_kind_info(unknown), std::nullopt) << '"' << unknown << '"';
  }
}

TEST(SignalKindInfo, TiesBySharedOrLinkedConstruct) {
  const auto heart_rate = *signal_kind_info("heart_rate");
  const auto workload = *signal_kind_info("cardiac_workload");
  const auto steps = *signal_kind_info("steps");
  const auto weight = *signal_kind_info("weight");
  EXPECT_TRUE(heart_rate.tied_to(workload));
  EXPECT_TRUE(heart_rate.tied_to(steps));
  EXPECT_TRUE(steps.tied_to(heart_rate));
  EXPECT_FALSE(steps.tied_to(weight));
  EXPECT_TRUE(weight.tied_to(weight));
}

TEST(SignalKindNames, KindsAndAliasesSorted) {
  const auto names = signal_kind_names();
  ASSERT_EQ(names.size(), 65u);
  EXPECT_EQ(names.front(), "accelerometer");
  EXPECT_EQ(names.back(), "weight");
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  for (std::string_view present : {"hrv", "sleep", "protein"}) {
    EXPECT_TRUE(std::binary_search(names.begin(), names.end(), present)) << present;
  }
  for (std::string_view absent : {"daily_summary", "other"}) {
    EXPECT_FALSE(std::binary_search(names.begin(), names.end(), absent)) << absent;
  }
  // Every name resolves.
  for (std::string_view name : names) EXPECT_TRUE(signal_kind_info(name)) << name;
}

TEST(SignalKindTable, LenientEntriesAndDanglingAliases) {
  const nlohmann::json document = {
      {"signal_kinds",
       {{"a",
         {{"label", "A"},
          {"construct", "c1"},
          {"primary", "mind"},
          {"measure", "none"},
          {"observes", "nothing"},
          {"noticeable_day_to_day", 1},
          {"linked_constructs", {2, "c2"}}}},
        {"b", {{"label", "B"}, {"construct", "c2"}, {"primary", "energy"}}},
        {"c", {{"label", 3}, {"construct", "c3"}, {"primary", "mind"}}},
        {"d", {{"rule", "rolled_up_kind"}}}}},
      {"signal_kind_aliases", {{"x", "a"}, {"y", "b"}, {"z", 4}}},
      {"signal_kind_alias_labels", {{"x", "narrow A"}}}};
  const auto table = detail::build_signal_kind_table(document.dump());
  EXPECT_EQ(table.kinds.size(), 1u);  // b names no domain, c has no text label, d is a rule
  const auto a = detail::signal_kind_info_in(table, "x");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->kind, "a");
  EXPECT_EQ(a->label, "narrow A");
  EXPECT_EQ(a->measure, std::nullopt);
  EXPECT_EQ(a->observes, Observes::Body);
  EXPECT_FALSE(a->noticeable_day_to_day);
  EXPECT_EQ(a->linked_constructs, std::vector<std::string>{"c2"});
  EXPECT_EQ(detail::signal_kind_info_in(table, "a")->label, "A");
  EXPECT_EQ(detail::signal_kind_info_in(table, "y"), std::nullopt);
  EXPECT_EQ(detail::signal_kind_names_in(table), (std::vector<std::string_view>{"a", "x"}));

  EXPECT_THROW(detail::build_signal_kind_table("{}"), qm_base::ProgrammingError);
  EXPECT_THROW(detail::build_signal_kind_table("{"), qm_base::ProgrammingError);
}

}  // namespace
}  // namespace qm_domain
