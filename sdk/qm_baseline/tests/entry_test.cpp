#include "qm_baseline/entry.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "baseline_fixture.h"

namespace qm_baseline {
namespace {

using namespace qm_baseline::testing;

TEST(Entry, BaselineKey) {
  const std::pair<std::string, std::string> cases[] = {
      {"lab:", "lab:"},         {"lab:hrv", "lab:hrv"},         {"symptom", "symptom"},
      {"symptom:", "symptom:"}, {"symptom:hrv", "symptom:hrv"}, {"hrv", "heart_rate_variability"},
      {"Lab:hrv", "Lab:hrv"},   {"symptoms", "symptoms"},       {"bmi", "body_mass_index"},
  };
  for (const auto& [kind, key] : cases) EXPECT_EQ(baseline_key(kind), key) << kind;
}

TEST(Entry, DayOf) {
  const std::pair<std::int64_t, std::int64_t> cases[] = {
      {0, 0},
      {86'399'999, 0},
      {86'400'000, 1},
      {-1, -1},
      {-86'400'000, -1},
      {-86'400'001, -2},
      {std::numeric_limits<std::int64_t>::min(), -106'751'991'168},
      {std::numeric_limits<std::int64_t>::max(), 106'751'991'167},
  };
  for (const auto& [ms, day] : cases) EXPECT_EQ(day_of(ms), day) << ms;
}

TEST(Entry, ComputeKnownInDays) {
  EXPECT_EQ(compute(input("heart_rate", daily(-27, 0))).known_in_days, 0u);
  EXPECT_EQ(compute(input("heart_rate", daily(-20, 0))).known_in_days, 7u);
  // A daily total's simulated reading lies on the day before the simulated
  // as-of, which is left out as incomplete.
  EXPECT_EQ(compute(input("steps", daily(-21, -1, 8000))).known_in_days, 7u);
  // Without a reading of the kind's origin, ordinary days still count.
  EXPECT_EQ(compute(input("resting_heart_rate", daily(-5, 0, 60, ReadingSource::SelfReport)))
                .known_in_days,
            28u);
  BaselineInput lab = input("lab:ldl");
  EXPECT_EQ(compute(lab).known_in_days, std::nullopt);
  EXPECT_EQ(compute(input("unknown_kind", daily(-5, 0))).known_in_days, std::nullopt);

  BaselineInput symptom = input("symptom:cough");
  symptom.moments = {noon(-1)};
  // Three periods with data and a span of 84 days: 55 more days.
  EXPECT_EQ(compute(symptom).known_in_days, 55u);
}

TEST(Entry, EstimatesStopWhereTimeCannotBeRepresented) {
  const auto at = [](std::int64_t as_of) {
    BaselineInput in = input("heart_rate");
    in.as_of_ms = as_of;
    BaselineReading r;
    r.at_ms = as_of;
    r.value = 60;
    in.readings = {r};
    return in;
  };
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // No later day can be represented.
  EXPECT_EQ(compute(at(kMax)).known_in_days, std::nullopt);
  EXPECT_FALSE(known_in_days_sliding(at(kMax), kMax).first);
  EXPECT_FALSE(known_in_days_sliding(at(kMax), kMin).first);
  // The earliest day's noon lies before the earliest time, the next day's
  // does not: the simulation starts on the next day.
  EXPECT_EQ(compute(at(kMin)).known_in_days, 27u);
  EXPECT_FALSE(known_in_days_sliding(at(kMin), kMax).first);
}

TEST(Entry, KnownInDaysSliding) {
  EXPECT_EQ(known_in_days_sliding(input("heart_rate", daily(-30, -1)), 30),
            (std::pair<bool, std::uint32_t>{true, 0}));
  EXPECT_EQ(known_in_days_sliding(input("heart_rate", daily(-21, -1)), 30),
            (std::pair<bool, std::uint32_t>{true, 7}));
  EXPECT_FALSE(known_in_days_sliding(input("heart_rate", daily(-21, -1)), 0).first);
  EXPECT_FALSE(known_in_days_sliding(input("heart_rate", daily(-21, -1)), -5).first);

  BaselineInput lab = input("lab:ldl");
  LabDraw d;
  d.reference_range = "0-3";
  d.at_ms = noon(-5);
  d.value = 2.5;
  lab.lab_draws = {d};
  EXPECT_EQ(known_in_days_sliding(lab, 0), (std::pair<bool, std::uint32_t>{true, 0}));
}

}  // namespace
}  // namespace qm_baseline
