// The HealthKit type table with its aliases, and the strict reading of the
// phone's sample and workout arrays.
#include "qm_ingestion/healthkit_types.h"

#include <array>

#include "qm_base/json.h"

namespace qm_ingestion {
namespace {

using S = AggregationStrategy;

struct TypeRow {
  std::string_view type;
  std::string_view code;  // empty: no coding
  std::string_view display;
  S strategy;
  std::string_view signal_kind;
};

constexpr std::string_view kCodingSystem = "RIVIVA";

constexpr TypeRow kTypeRows[] = {
    {"HKQuantityTypeIdentifierHeartRate", "HK-HR", "Heart Rate", S::ContinuousStats, "heart_rate"},
    {"HKQuantityTypeIdentifierRestingHeartRate", "HK-RHR", "Resting Heart Rate", S::ContinuousStats,
     "heart_rate"},
    {"HKQuantityTypeIdentifierWalkingHeartRateAverage", "HK-WHR", "Walking Heart Rate Average",
     S::ContinuousStats, "heart_rate"},
    {"HKQuantityTypeIdentifierHeartRateRecoveryOneMinute", "", "", S::ContinuousStats,
     "heart_rate"},
    {"HKQuantityTypeIdentifierHeartRateVariabilitySDNN", "HK-HRV", "Heart Rate Variability (SDNN)",
     S::ContinuousStats, "heart_rate_variability"},
    {"HKQuantityTypeIdentifierRespiratoryRate", "HK-RR", "Respiratory Rate", S::ContinuousStats,
     "respiratory_rate"},
    {"HKQuantityTypeIdentifierOxygenSaturation", "HK-SPO2", "Blood Oxygen Saturation",
     S::ContinuousStats, "blood_oxygen"},
    {"HKQuantityTypeIdentifierBodyTemperature", "HK-TEMP", "Body Temperature", S::ContinuousStats,
     "body_temperature"},
    {"HKQuantityTypeIdentifierBasalBodyTemperature", "", "", S::ContinuousStats,
     "body_temperature"},
    {"HKQuantityTypeIdentifierBloodPressureSystolic", "HK-BPS", "Systolic Blood Pressure",
     S::ContinuousStats, "blood_pressure_systolic"},
    {"HKQuantityTypeIdentifierBloodPressureDiastolic", "HK-BPD", "Diastolic Blood Pressure",
     S::ContinuousStats, "blood_pressure_diastolic"},
    {"HKQuantityTypeIdentifierBloodGlucose", "HK-BG", "Blood Glucose", S::ContinuousStats,
     "blood_glucose"},
    {"HKQuantityTypeIdentifierBodyMass", "HK-BM", "Body Mass", S::Latest, "body_mass"},
    {"HKQuantityTypeIdentifierBodyMassIndex", "HK-BMI", "Body Mass Index", S::Latest, "body_mass"},
    {"HKQuantityTypeIdentifierBodyFatPercentage", "HK-BFP", "Body Fat Percentage", S::Latest,
     "body_mass"},
    {"HKQuantityTypeIdentifierLeanBodyMass", "HK-LBM", "Lean Body Mass", S::Latest, "body_mass"},
    {"HKQuantityTypeIdentifierHeight", "HK-HT", "Height", S::Latest, "body_mass"},
    {"HKQuantityTypeIdentifierWaistCircumference", "HK-WC", "Waist Circumference", S::Latest,
     "body_mass"},
    {"HKQuantityTypeIdentifierVO2Max", "", "", S::Latest, "other"},
    {"HKQuantityTypeIdentifierStepCount", "HK-STEPS", "Step Count", S::DailySum, "steps"},
    {"HKQuantityTypeIdentifierDistanceWalkingRunning", "HK-DWR", "Walking + Running Distance",
     S::DailySum, "active_energy"},
    {"HKQuantityTypeIdentifierDistanceCycling", "HK-DC", "Cycling Distance", S::DailySum,
     "active_energy"},
    {"HKQuantityTypeIdentifierActiveEnergyBurned", "HK-AEB", "Active Energy Burned", S::DailySum,
     "active_energy"},
    {"HKQuantityTypeIdentifierBasalEnergyBurned", "HK-BEB", "Basal Energy Burned", S::DailySum,
     "basal_energy"},
    {"HKQuantityTypeIdentifierFlightsClimbed", "HK-FC", "Flights Climbed", S::DailySum,
     "active_energy"},
    {"HKQuantityTypeIdentifierAppleExerciseTime", "HK-EXT", "Exercise Time", S::DailySum,
     "active_energy"},
    {"HKQuantityTypeIdentifierAppleStandTime", "HK-STT", "Stand Time", S::DailySum,
     "active_energy"},
    {"HKQuantityTypeIdentifierAppleMoveTime", "HK-MVT", "Move Time", S::DailySum, "active_energy"},
    {"HKQuantityTypeIdentifierDietaryProtein", "", "", S::DailySum, "other"},
    {"HKQuantityTypeIdentifierDietaryCarbohydrates", "", "", S::DailySum, "other"},
    {"HKQuantityTypeIdentifierDietaryFiber", "", "", S::DailySum, "other"},
    {"HKQuantityTypeIdentifierDietaryEnergyConsumed", "", "", S::DailySum, "other"},
    {"HKQuantityTypeIdentifierDietaryWater", "", "", S::DailySum, "other"},
    {"HKQuantityTypeIdentifierDietaryFatTotal", "", "", S::DailySum, "other"},
    {"HKQuantityTypeIdentifierDietarySugar", "", "", S::DailySum, "other"},
    {"HKQuantityTypeIdentifierDietarySodium", "", "", S::DailySum, "other"},
    {"HKQuantityTypeIdentifierDietaryCaffeine", "", "", S::DailySum, "other"},
    {"HKCategoryTypeIdentifierSleepAnalysis", "HK-SLEEP", "Sleep Analysis", S::EventCount,
     "sleep_stage"},
    {"HKCategoryTypeIdentifierMindfulSession", "HK-MIND", "Mindful Session", S::EventCount,
     "active_energy"},
    // Alias names: no coding.
    {"heart_rate", "", "", S::ContinuousStats, "heart_rate"},
    {"resting_heart_rate", "", "", S::ContinuousStats, "heart_rate"},
    {"walking_heart_rate", "", "", S::ContinuousStats, "heart_rate"},
    {"hr", "", "", S::ContinuousStats, "heart_rate"},
    {"rhr", "", "", S::ContinuousStats, "heart_rate"},
    {"heart_rate_variability", "", "", S::ContinuousStats, "heart_rate_variability"},
    {"hrv", "", "", S::ContinuousStats, "heart_rate_variability"},
    {"hrv_sdnn", "", "", S::ContinuousStats, "heart_rate_variability"},
    {"respiratory_rate", "", "", S::ContinuousStats, "respiratory_rate"},
    {"breathing_rate", "", "", S::ContinuousStats, "respiratory_rate"},
    {"blood_oxygen", "", "", S::ContinuousStats, "blood_oxygen"},
    {"oxygen_saturation", "", "", S::ContinuousStats, "blood_oxygen"},
    {"spo2", "", "", S::ContinuousStats, "blood_oxygen"},
    {"body_temperature", "", "", S::ContinuousStats, "body_temperature"},
    {"basal_body_temperature", "", "", S::ContinuousStats, "body_temperature"},
    {"temperature", "", "", S::ContinuousStats, "body_temperature"},
    {"blood_glucose", "", "", S::ContinuousStats, "blood_glucose"},
    {"glucose", "", "", S::ContinuousStats, "blood_glucose"},
    {"cgm_glucose", "", "", S::ContinuousStats, "blood_glucose"},
    {"blood_pressure_systolic", "", "", S::ContinuousStats, "blood_pressure_systolic"},
    {"blood_pressure_diastolic", "", "", S::ContinuousStats, "blood_pressure_diastolic"},
    {"steps", "", "", S::DailySum, "steps"},
    {"step_count", "", "", S::DailySum, "steps"},
    {"active_energy", "", "", S::DailySum, "active_energy"},
    {"activity_energy", "", "", S::DailySum, "active_energy"},
    {"active_calories", "", "", S::DailySum, "active_energy"},
    {"distance", "", "", S::DailySum, "active_energy"},
    {"distance_walking_running", "", "", S::DailySum, "active_energy"},
    {"distance_cycling", "", "", S::DailySum, "active_energy"},
    {"flights_climbed", "", "", S::DailySum, "active_energy"},
    {"exercise_time", "", "", S::DailySum, "active_energy"},
    {"stand_time", "", "", S::DailySum, "active_energy"},
    {"move_time", "", "", S::DailySum, "active_energy"},
    {"basal_energy", "", "", S::DailySum, "basal_energy"},
    {"basal_calories", "", "", S::DailySum, "basal_energy"},
    {"DIETARY_PROTEIN", "", "", S::DailySum, "other"},
    {"PROTEIN", "", "", S::DailySum, "other"},
    {"DIETARY_CARBOHYDRATES", "", "", S::DailySum, "other"},
    {"CARBOHYDRATES", "", "", S::DailySum, "other"},
    {"DIETARY_FIBER", "", "", S::DailySum, "other"},
    {"FIBER", "", "", S::DailySum, "other"},
    {"DIETARY_ENERGY", "", "", S::DailySum, "other"},
    {"DIETARY_WATER", "", "", S::DailySum, "other"},
    {"DIETARY_FAT", "", "", S::DailySum, "other"},
    {"DIETARY_SUGAR", "", "", S::DailySum, "other"},
    {"DIETARY_SODIUM", "", "", S::DailySum, "other"},
    {"DIETARY_CAFFEINE", "", "", S::DailySum, "other"},
    {"body_mass", "", "", S::Latest, "body_mass"},
    {"body_mass_index", "", "", S::Latest, "body_mass"},
    {"body_fat_percentage", "", "", S::Latest, "body_mass"},
    {"body_fat", "", "", S::Latest, "body_mass"},
    {"lean_mass", "", "", S::Latest, "body_mass"},
    {"weight", "", "", S::Latest, "body_mass"},
    {"body_weight", "", "", S::Latest, "body_mass"},
    {"bmi", "", "", S::Latest, "body_mass"},
    {"height", "", "", S::Latest, "body_mass"},
    {"waist_circumference", "", "", S::Latest, "body_mass"},
    {"VO2_MAX", "", "", S::Latest, "other"},
    {"vo2_max", "", "", S::Latest, "other"},
    {"vo2max", "", "", S::Latest, "other"},
    {"sleep_stage", "", "", S::EventCount, "sleep_stage"},
    {"sleep_analysis", "", "", S::EventCount, "sleep_stage"},
    {"sleep_duration", "", "", S::EventCount, "sleep_stage"},
    {"sleep_interval", "", "", S::EventCount, "sleep_stage"},
    {"sleep", "", "", S::EventCount, "sleep_stage"},
    {"mindful_session", "", "", S::EventCount, "active_energy"},
};

const TypeRow* find_row(std::string_view type) {
  for (const TypeRow& row : kTypeRows) {
    if (row.type == type) return &row;
  }
  return nullptr;
}

// Reads every element of a top-level array as R; the first bad element
// fails the whole array, named by its index.
template <class R>
qm_base::Result<std::vector<R>, AppleHealthError> parse_array(std::string_view json_text) {
  QM_TRY_ASSIGN(const qm_base::ParsedJson parsed,
                qm_base::parse_json_recording_duplicates(json_text),
                [](const qm_base::JsonError& e) {
                  return AppleHealthError(AppleHealthErrorKind::InvalidJson, e.message());
                });
  const qm_base::JsonNode root(parsed.value, &parsed.duplicates, std::string());
  const qm_base::Json::array_t* array = qm_base::as_array(parsed.value);
  if (array == nullptr) {
    return qm_base::make_unexpected(
        AppleHealthError(AppleHealthErrorKind::InvalidJson,
                         qm_base::json_invalid_type(parsed.value, "a sequence").message()));
  }
  std::vector<R> out;
  out.reserve(array->size());
  for (std::size_t i = 0; i < array->size(); ++i) {
    QM_TRY_ASSIGN(R record, qm_base::read_json<R>(root.element(i, (*array)[i])),
                  [i](const qm_base::JsonError& e) {
                    return AppleHealthError(AppleHealthErrorKind::InvalidRecord,
                                            std::to_string(i) + ": " + e.message());
                  });
    out.push_back(std::move(record));
  }
  return out;
}

}  // namespace

std::string_view as_str(AggregationStrategy strategy) {
  switch (strategy) {
    case S::ContinuousStats:
      return "ContinuousStats";
    case S::DailySum:
      return "DailySum";
    case S::Latest:
      return "Latest";
    case S::EventCount:
      return "EventCount";
    case S::WorkoutStatistics:
      return "WorkoutStatistics";
  }
  return "ContinuousStats";
}

std::optional<Codeable> codeable_for_hk_type(std::string_view type) {
  const TypeRow* row = find_row(type);
  if (row == nullptr || row->code.empty()) return std::nullopt;
  return Codeable{std::string(kCodingSystem), std::string(row->code), std::string(row->display)};
}

AggregationStrategy strategy_for_hk_type(std::string_view type) {
  const TypeRow* row = find_row(type);
  return row == nullptr ? S::ContinuousStats : row->strategy;
}

std::string_view signal_kind_for_hk_type(std::string_view type) {
  const TypeRow* row = find_row(type);
  return row == nullptr ? std::string_view("other") : row->signal_kind;
}

qm_base::Result<std::vector<HealthRecord>, AppleHealthError> parse_health_records(
    std::string_view json_text) {
  return parse_array<HealthRecord>(json_text);
}

qm_base::Result<std::vector<WorkoutRecord>, AppleHealthError> parse_workout_records(
    std::string_view json_text) {
  return parse_array<WorkoutRecord>(json_text);
}

}  // namespace qm_ingestion
