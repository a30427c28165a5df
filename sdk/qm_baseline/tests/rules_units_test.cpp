#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "qm_baseline/rules.h"
#include "qm_baseline/units.h"

namespace qm_baseline {
namespace {

using BC = BaselineClass;
using RS = ReadingSource;
using UR = UsualRangeClass;

TEST(Rules, CanonicalKind) {
  const std::pair<std::string, std::string> cases[] = {
      {"hrv", "heart_rate_variability"},
      {"hrv_sdnn", "heart_rate_variability"},
      {"heart_rate_variability_sdnn", "heart_rate_variability"},
      {"bmi", "body_mass_index"},
      {"spo2", "oxygen_saturation"},
      {"body_mass", "weight"},
      {"body_weight", "weight"},
      {"active_energy", "activity_energy"},
      {"blood_pressure", "blood_pressure_systolic"},
      {"respiratory_rate", "respiration_rate"},
      {"wrist_temperature", "sleeping_wrist_temperature"},
      {"HRV", "HRV"},
      {"Steps", "Steps"},
      {"symptom:headache", "symptom:headache"},
      {"heart_rate", "heart_rate"},
  };
  for (const auto& [kind, want] : cases) EXPECT_EQ(rules::canonical_kind(kind), want) << kind;
}

TEST(Rules, CanonicalKindReturnsTheCallersTextForUnknownKinds) {
  const std::string kind = "resting_heart_rate";
  EXPECT_EQ(rules::canonical_kind(kind).data(), kind.data());
}

TEST(Rules, SpecForKind) {
  const KindSpec dense{false, RS::Device, BC::DenseDaily, UR::DenseDaily};
  const KindSpec daily_sum{true, RS::Device, BC::DenseDaily, UR::DenseDaily};
  const KindSpec bp{false, RS::Device, BC::SparseDevice, UR::HomeBloodPressure};
  const KindSpec body{false, RS::Device, BC::SparseDevice, UR::BodyComposition};
  const KindSpec mood{false, RS::SelfReport, BC::SelfReport, UR::Mood};
  const KindSpec symptom{false, RS::SelfReport, BC::SelfReport, UR::Symptoms};
  const KindSpec lab{false, RS::Lab, BC::Lab, UR::Lab};
  const KindSpec vo2{false, RS::Device, BC::Estimate, UR::Vo2Max};
  const KindSpec face{false, RS::FaceScan, BC::Estimate, UR::FaceScan};
  const KindSpec workout{false, RS::Device, BC::Workout, UR::Workouts};
  const KindSpec none{false, RS::Device, BC::Unsupported, UR::Unsupported};
  const std::pair<std::string, KindSpec> cases[] = {
      {"heart_rate", dense},
      {"hrv", dense},
      {"hrv_sdnn", dense},
      {"heart_rate_variability_sdnn", dense},
      {"sleeping_wrist_temperature", dense},
      {"steps", daily_sum},
      {"distance_walking_running", daily_sum},
      {"active_energy", daily_sum},
      {"blood_pressure", bp},
      {"blood_pressure_diastolic", bp},
      {"body_mass", body},
      {"body_weight", body},
      {"bmi", body},
      {"body_mass_index", body},
      {"mood", mood},
      {"symptom", symptom},
      {"symptom:", symptom},
      {"symptom:headache", symptom},
      {"symptoms", none},
      {"lab:", lab},
      {"lab:hrv", lab},
      {"lab", none},
      {"vo2_max", vo2},
      {"stress_index", face},
      {"cardiac_workload", face},
      {"parasympathetic_activity", face},
      {"workout", workout},
      {"HRV", none},
      {"Steps", none},
      {" heart_rate", none},
      {"", none},
  };
  for (const auto& [kind, want] : cases) EXPECT_EQ(rules::spec_for_kind(kind), want) << kind;
}

TEST(Rules, ReadingSourceTexts) {
  EXPECT_EQ(reading_source_text(RS::Device), "device");
  EXPECT_EQ(reading_source_text(RS::SelfReport), "self_report");
  EXPECT_EQ(reading_source_text(RS::History), "history");
  EXPECT_EQ(reading_source_text(RS::FaceScan), "face_scan");
  EXPECT_EQ(reading_source_text(RS::Lab), "lab");
  EXPECT_EQ(reading_source_text(RS::Other), "other");
}

TEST(Units, CanonicalUnit) {
  const std::pair<std::string, std::string> cases[] = {
      {"heart_rate", "bpm"},
      {"hrv", "ms"},
      {"sleep_duration", "h"},
      {"spo2", "%"},
      {"body_fat_percentage", "%"},
      {"respiratory_rate", "breaths/min"},
      {"wrist_temperature",
       "\xC2\xB0"
       "C"},
      {"steps", "steps"},
      {"active_energy", "kcal"},
      {"exercise_time", "min"},
      {"flights_climbed", "flights"},
      {"distance_walking_running", "m"},
      {"blood_pressure", "mmHg"},
      {"body_weight", "kg"},
      {"bmi", "kg/m\xC2\xB2"},
      {"vo2_max", "mL/kg/min"},
      {"mood", "valence"},
      {"workout", "sessions/week"},
      {"symptom", "days/28 days"},
      {"symptom:nausea", "days/28 days"},
      {"lab:ldl", ""},
      {"stress_index", ""},
      {"unknown", ""},
  };
  for (const auto& [kind, want] : cases) EXPECT_EQ(units::canonical_unit(kind), want) << kind;
}

TEST(Units, Normalize) {
  struct Case {
    std::string kind;
    double value;
    std::optional<std::string> unit;
    std::optional<double> want;
  };
  const std::optional<std::string> none;
  const Case cases[] = {
      {"weight", 10, " LBS ", 10 * 0.45359237},
      {"weight", 10, "kgs", std::nullopt},
      {"weight", 70, none, 70},
      {"weight", 70, "  ", 70},
      {"weight", 70, "kg", 70},
      {"weight", 1500, "g", 1.5},
      {"body_weight", 10, "pounds", 10 * 0.45359237},
      {"lean_mass", 2, "lb", 2 * 0.45359237},
      {"activity_energy", 10, "kJ", 10 / 4.184},
      {"activity_energy", 10, "Cal", 10},
      {"activity_energy", 10, "j", std::nullopt},
      {"active_energy", 10, "kcal", 10},
      {"oxygen_saturation", 0.97, none, 97},
      {"oxygen_saturation", 97, "%", 97},
      {"oxygen_saturation", 1, none, 100},
      {"oxygen_saturation", 1.5, none, 1.5},
      {"oxygen_saturation", 0.5, "fraction", std::nullopt},
      {"body_fat_percentage", 0.2, "percent", 20},
      {"sleeping_wrist_temperature", 1,
       "\xC2\xB0"
       "f",
       5.0 / 9.0},
      {"sleeping_wrist_temperature", 1,
       "\xC2\xB0"
       "F",
       5.0 / 9.0},
      {"sleeping_wrist_temperature", 1, "degF", 5.0 / 9.0},
      {"sleeping_wrist_temperature", 36.5,
       "\xC2\xB0"
       "C",
       36.5},
      {"sleeping_wrist_temperature", 1, "K", std::nullopt},
      {"sleep_duration", 8, none, 8},
      {"sleep_duration", 24, none, 24},
      {"sleep_duration", 24.5, none, 24.5 / 60},
      {"sleep_duration", 480, none, 8},
      {"sleep_duration", 1440, none, 24},
      {"sleep_duration", 1441, none, 1441 / 3600.0},
      {"sleep_duration", 28800, none, 8},
      {"sleep_duration", -3, none, -3},
      {"sleep_duration", 90, "Minutes", 1.5},
      {"sleep_duration", 7200, "sec", 2},
      {"sleep_duration", 7, "hrs", 7},
      {"sleep_duration", 1, "days", std::nullopt},
      {"exercise_time", 1, "days", 1},
      {"exercise_time", 2, "h", 120},
      {"exercise_time", 2, "hrs", 2},
      {"exercise_time", 120, "seconds", 2},
      {"distance_walking_running", 5, "km", 5000},
      {"distance_walking_running", 3, "MI", 4828.032},
      {"distance_walking_running", 3, "miles", std::nullopt},
      {"heart_rate", 60, "kg", 60},
      {"lab:ldl", 3, "mmol/L", 3},
  };
  for (const Case& c : cases) {
    const auto unit =
        c.unit ? std::optional<std::string_view>(*c.unit) : std::optional<std::string_view>();
    EXPECT_EQ(units::normalize(c.kind, c.value, unit), c.want)
        << c.kind << " " << c.value << " " << c.unit.value_or("(none)");
  }
}

TEST(Units, NonFiniteValuesAreRefused) {
  for (double v :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(units::normalize("heart_rate", v, std::nullopt), std::nullopt);
    EXPECT_EQ(units::normalize("weight", v, "kg"), std::nullopt);
  }
}

}  // namespace
}  // namespace qm_baseline
