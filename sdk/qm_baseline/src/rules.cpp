#include "qm_baseline/rules.h"

#include <array>
#include <utility>

namespace qm_baseline {
namespace {

struct Alias {
  std::string_view alias;
  std::string_view kind;
};

constexpr std::array<Alias, 11> kAliases{{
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
}};

struct Rule {
  std::string_view kind;
  KindSpec spec;
};

using RS = ReadingSource;
using BC = BaselineClass;
using UR = UsualRangeClass;

constexpr KindSpec kDense{false, RS::Device, BC::DenseDaily, UR::DenseDaily};
constexpr KindSpec kDailySum{true, RS::Device, BC::DenseDaily, UR::DenseDaily};
constexpr KindSpec kBloodPressure{false, RS::Device, BC::SparseDevice, UR::HomeBloodPressure};
constexpr KindSpec kBody{false, RS::Device, BC::SparseDevice, UR::BodyComposition};
constexpr KindSpec kMood{false, RS::SelfReport, BC::SelfReport, UR::Mood};
constexpr KindSpec kSymptom{false, RS::SelfReport, BC::SelfReport, UR::Symptoms};
constexpr KindSpec kLab{false, RS::Lab, BC::Lab, UR::Lab};
constexpr KindSpec kVo2Max{false, RS::Device, BC::Estimate, UR::Vo2Max};
constexpr KindSpec kFaceScan{false, RS::FaceScan, BC::Estimate, UR::FaceScan};
constexpr KindSpec kWorkout{false, RS::Device, BC::Workout, UR::Workouts};
constexpr KindSpec kUnsupported{false, RS::Device, BC::Unsupported, UR::Unsupported};

constexpr std::array<Rule, 27> kRules{{
    {"heart_rate", kDense},
    {"resting_heart_rate", kDense},
    {"walking_heart_rate", kDense},
    {"heart_rate_variability", kDense},
    {"sleep_duration", kDense},
    {"respiration_rate", kDense},
    {"oxygen_saturation", kDense},
    {"sleeping_wrist_temperature", kDense},
    {"steps", kDailySum},
    {"move_time", kDailySum},
    {"stand_time", kDailySum},
    {"exercise_time", kDailySum},
    {"activity_energy", kDailySum},
    {"flights_climbed", kDailySum},
    {"distance_walking_running", kDailySum},
    {"blood_pressure_systolic", kBloodPressure},
    {"blood_pressure_diastolic", kBloodPressure},
    {"weight", kBody},
    {"lean_mass", kBody},
    {"body_mass_index", kBody},
    {"body_fat_percentage", kBody},
    {"mood", kMood},
    {"vo2_max", kVo2Max},
    {"stress_index", kFaceScan},
    {"cardiac_workload", kFaceScan},
    {"parasympathetic_activity", kFaceScan},
    {"workout", kWorkout},
}};

}  // namespace

std::string_view reading_source_text(ReadingSource source) {
  switch (source) {
    case ReadingSource::Device:
      return "device";
    case ReadingSource::SelfReport:
      return "self_report";
    case ReadingSource::History:
      return "history";
    case ReadingSource::FaceScan:
      return "face_scan";
    case ReadingSource::Lab:
      return "lab";
    case ReadingSource::Other:
      return "other";
  }
  return "other";
}

namespace rules {

std::string_view canonical_kind(std::string_view kind) {
  for (const Alias& a : kAliases) {
    if (a.alias == kind) return a.kind;
  }
  return kind;
}

KindSpec spec_for_kind(std::string_view kind) {
  if (kind.starts_with("lab:")) return kLab;
  if (kind == "symptom" || kind.starts_with("symptom:")) return kSymptom;
  const std::string_view canonical = canonical_kind(kind);
  for (const Rule& r : kRules) {
    if (r.kind == canonical) return r.spec;
  }
  return kUnsupported;
}

}  // namespace rules
}  // namespace qm_baseline
