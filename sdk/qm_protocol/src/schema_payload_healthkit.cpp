// HealthKit lookup tables.
#include "qm_protocol/schema_payload_healthkit.h"

#include <string>
#include <unordered_map>

#include "qm_base/unicode.h"

namespace qm_protocol {
namespace {

using S = SignalKind;
using M = MomentKind;

struct SignalRow {
  std::string_view text;
  SignalKind kind;
};

// Names (lower case) and HealthKit identifiers. "SLEEP_INTERVAL" is the one
// upper-case name and matches only as written.
constexpr SignalRow kSignalRows[] = {
    {"heart_rate", S::heart_rate},
    {"HKQuantityTypeIdentifierHeartRate", S::heart_rate},
    {"resting_heart_rate", S::resting_heart_rate},
    {"HKQuantityTypeIdentifierRestingHeartRate", S::resting_heart_rate},
    {"walking_heart_rate", S::walking_heart_rate},
    {"HKQuantityTypeIdentifierWalkingHeartRateAverage", S::walking_heart_rate},
    {"heart_rate_variability", S::heart_rate_variability},
    {"heart_rate_variability_sdnn", S::heart_rate_variability},
    {"hrv", S::heart_rate_variability},
    {"hrv_sdnn", S::heart_rate_variability},
    {"HKQuantityTypeIdentifierHeartRateVariabilitySDNN", S::heart_rate_variability},
    {"respiratory_rate", S::respiration_rate},
    {"respiration_rate", S::respiration_rate},
    {"HKQuantityTypeIdentifierRespiratoryRate", S::respiration_rate},
    {"blood_pressure", S::blood_pressure},
    {"blood_pressure_systolic", S::blood_pressure},
    {"blood_pressure_diastolic", S::blood_pressure},
    {"HKQuantityTypeIdentifierBloodPressureSystolic", S::blood_pressure},
    {"HKQuantityTypeIdentifierBloodPressureDiastolic", S::blood_pressure},
    {"body_temperature", S::temperature},
    {"basal_body_temperature", S::temperature},
    {"HKQuantityTypeIdentifierBodyTemperature", S::temperature},
    {"HKQuantityTypeIdentifierBasalBodyTemperature", S::temperature},
    {"blood_glucose", S::blood_glucose},
    {"glucose", S::blood_glucose},
    {"HKQuantityTypeIdentifierBloodGlucose", S::blood_glucose},
    {"oxygen_saturation", S::oxygen_saturation},
    {"HKQuantityTypeIdentifierOxygenSaturation", S::oxygen_saturation},
    {"sleep_stage", S::sleep_stage},
    {"SLEEP_INTERVAL", S::sleep_stage},
    {"HKCategoryTypeIdentifierSleepAnalysis", S::sleep_stage},
    {"sleep_duration", S::sleep_duration},
    {"steps", S::steps},
    {"HKQuantityTypeIdentifierStepCount", S::steps},
    {"flights_climbed", S::flights_climbed},
    {"HKQuantityTypeIdentifierFlightsClimbed", S::flights_climbed},
    {"active_energy", S::activity_energy},
    {"HKQuantityTypeIdentifierActiveEnergyBurned", S::activity_energy},
    {"basal_energy", S::basal_energy},
    {"HKQuantityTypeIdentifierBasalEnergyBurned", S::basal_energy},
    {"distance_walking_running", S::distance_walking_running},
    {"HKQuantityTypeIdentifierDistanceWalkingRunning", S::distance_walking_running},
    {"distance_cycling", S::distance_cycling},
    {"HKQuantityTypeIdentifierDistanceCycling", S::distance_cycling},
    {"exercise_time", S::exercise_time},
    {"HKQuantityTypeIdentifierAppleExerciseTime", S::exercise_time},
    {"stand_time", S::stand_time},
    {"HKQuantityTypeIdentifierAppleStandTime", S::stand_time},
    {"move_time", S::move_time},
    {"HKQuantityTypeIdentifierAppleMoveTime", S::move_time},
    {"weight", S::weight},
    {"body_mass", S::weight},
    {"body_weight", S::weight},
    {"HKQuantityTypeIdentifierBodyMass", S::weight},
    {"height", S::height},
    {"HKQuantityTypeIdentifierHeight", S::height},
    {"body_mass_index", S::body_mass_index},
    {"bmi", S::body_mass_index},
    {"HKQuantityTypeIdentifierBodyMassIndex", S::body_mass_index},
    {"body_fat_percentage", S::body_fat_percentage},
    {"body_fat", S::body_fat_percentage},
    {"HKQuantityTypeIdentifierBodyFatPercentage", S::body_fat_percentage},
    {"lean_mass", S::lean_mass},
    {"lean_body_mass", S::lean_mass},
    {"HKQuantityTypeIdentifierLeanBodyMass", S::lean_mass},
    {"waist_circumference", S::waist_circumference},
    {"waist", S::waist_circumference},
    {"HKQuantityTypeIdentifierWaistCircumference", S::waist_circumference},
    {"vo2_max", S::vo2_max},
    {"vo2max", S::vo2_max},
    {"HKQuantityTypeIdentifierVO2Max", S::vo2_max},
    {"heart_rate_recovery", S::heart_rate_recovery},
    {"HKQuantityTypeIdentifierHeartRateRecoveryOneMinute", S::heart_rate_recovery},
    {"sleeping_wrist_temperature", S::sleeping_wrist_temperature},
    {"HKQuantityTypeIdentifierAppleSleepingWristTemperature", S::sleeping_wrist_temperature},
    {"sleeping_breathing_disturbances", S::sleeping_breathing_disturbances},
    {"HKQuantityTypeIdentifierAppleSleepingBreathingDisturbances",
     S::sleeping_breathing_disturbances},
    {"environmental_audio_exposure", S::environmental_audio_exposure},
    {"HKQuantityTypeIdentifierEnvironmentalAudioExposure", S::environmental_audio_exposure},
    {"headphone_audio_exposure", S::headphone_audio_exposure},
    {"HKQuantityTypeIdentifierHeadphoneAudioExposure", S::headphone_audio_exposure},
    {"dietary_protein", S::dietary_protein},
    {"protein", S::dietary_protein},
    {"HKQuantityTypeIdentifierDietaryProtein", S::dietary_protein},
    {"dietary_carbohydrates", S::dietary_carbohydrates},
    {"carbohydrates", S::dietary_carbohydrates},
    {"carbs", S::dietary_carbohydrates},
    {"HKQuantityTypeIdentifierDietaryCarbohydrates", S::dietary_carbohydrates},
    {"dietary_fiber", S::dietary_fiber},
    {"fiber", S::dietary_fiber},
    {"HKQuantityTypeIdentifierDietaryFiber", S::dietary_fiber},
    {"dietary_energy", S::dietary_energy},
    {"dietary_energy_consumed", S::dietary_energy},
    {"HKQuantityTypeIdentifierDietaryEnergyConsumed", S::dietary_energy},
    {"dietary_water", S::dietary_water},
    {"HKQuantityTypeIdentifierDietaryWater", S::dietary_water},
    {"dietary_fat", S::dietary_fat},
    {"dietary_fat_total", S::dietary_fat},
    {"HKQuantityTypeIdentifierDietaryFatTotal", S::dietary_fat},
    {"dietary_sugar", S::dietary_sugar},
    {"HKQuantityTypeIdentifierDietarySugar", S::dietary_sugar},
    {"dietary_sodium", S::dietary_sodium},
    {"HKQuantityTypeIdentifierDietarySodium", S::dietary_sodium},
    {"dietary_caffeine", S::dietary_caffeine},
    {"HKQuantityTypeIdentifierDietaryCaffeine", S::dietary_caffeine},
};

struct CategoryRow {
  std::string_view identifier;
  std::string_view name;
  MomentKind kind;
  std::string_view label;
};

constexpr CategoryRow kCategoryRows[] = {
    {"HKCategoryTypeIdentifierChestTightnessOrPain", "chest_tightness_or_pain", M::symptom_episode,
     "Chest tightness or pain"},
    {"HKCategoryTypeIdentifierShortnessOfBreath", "shortness_of_breath", M::symptom_episode,
     "Shortness of breath"},
    {"HKCategoryTypeIdentifierDizziness", "dizziness", M::symptom_episode, "Dizziness"},
    {"HKCategoryTypeIdentifierNausea", "nausea", M::symptom_episode, "Nausea"},
    {"HKCategoryTypeIdentifierVomiting", "vomiting", M::symptom_episode, "Vomiting"},
    {"HKCategoryTypeIdentifierFatigue", "fatigue", M::symptom_episode, "Fatigue"},
    {"HKCategoryTypeIdentifierHeadache", "headache", M::symptom_episode, "Headache"},
    {"HKCategoryTypeIdentifierFever", "fever", M::symptom_episode, "Fever"},
    {"HKCategoryTypeIdentifierChills", "chills", M::symptom_episode, "Chills"},
    {"HKCategoryTypeIdentifierCoughing", "coughing", M::symptom_episode, "Coughing"},
    {"HKCategoryTypeIdentifierHeartburn", "heartburn", M::symptom_episode, "Heartburn"},
    {"HKCategoryTypeIdentifierRapidPoundingOrFlutteringHeartbeat",
     "rapid_pounding_or_fluttering_heartbeat", M::symptom_episode,
     "Rapid, pounding or fluttering heartbeat"},
    {"HKCategoryTypeIdentifierSkippedHeartbeat", "skipped_heartbeat", M::symptom_episode,
     "Skipped heartbeat"},
    {"HKCategoryTypeIdentifierSleepChanges", "sleep_changes", M::sleep, "Sleep changes"},
    {"HKCategoryTypeIdentifierSleepApneaEvent", "sleep_apnea_event", M::sleep,
     "Sleep apnea notification"},
    {"HKCategoryTypeIdentifierAppetiteChanges", "appetite_changes", M::nutrition,
     "Appetite changes"},
    {"HKCategoryTypeIdentifierAppleWalkingSteadinessEvent", "apple_walking_steadiness_event",
     M::functional_capacity, "Walking steadiness notification"},
    {"HKCategoryTypeIdentifierContraceptive", "contraceptive", M::adherence_action,
     "Contraceptive"},
    {"HKCategoryTypeIdentifierAudioExposureEvent", "audio_exposure_event",
     M::environmental_exposure, "Loud environment notification"},
    {"HKCategoryTypeIdentifierEnvironmentalAudioExposureEvent",
     "environmental_audio_exposure_event", M::environmental_exposure,
     "Loud environment notification"},
    {"HKCategoryTypeIdentifierHeadphoneAudioExposureEvent", "headphone_audio_exposure_event",
     M::environmental_exposure, "Headphone audio level notification"},
    {"HKCategoryTypeIdentifierMenstrualFlow", "menstrual_flow", M::context_event, "Menstrual flow"},
    {"HKCategoryTypeIdentifierIntermenstrualBleeding", "intermenstrual_bleeding", M::context_event,
     "Intermenstrual bleeding"},
    {"HKCategoryTypeIdentifierCervicalMucusQuality", "cervical_mucus_quality", M::context_event,
     "Cervical mucus quality"},
    {"HKCategoryTypeIdentifierOvulationTestResult", "ovulation_test_result", M::context_event,
     "Ovulation test result"},
    {"HKCategoryTypeIdentifierProgesteroneTestResult", "progesterone_test_result", M::context_event,
     "Progesterone test result"},
    {"HKCategoryTypeIdentifierSexualActivity", "sexual_activity", M::context_event,
     "Sexual activity"},
    {"HKCategoryTypeIdentifierPregnancy", "pregnancy", M::context_event, "Pregnancy"},
    {"HKCategoryTypeIdentifierPregnancyTestResult", "pregnancy_test_result", M::context_event,
     "Pregnancy test result"},
    {"HKCategoryTypeIdentifierLactation", "lactation", M::context_event, "Lactation"},
    {"HKCategoryTypeIdentifierBleedingDuringPregnancy", "bleeding_during_pregnancy",
     M::context_event, "Bleeding during pregnancy"},
    {"HKCategoryTypeIdentifierBleedingAfterPregnancy", "bleeding_after_pregnancy", M::context_event,
     "Bleeding after pregnancy"},
    {"HKCategoryTypeIdentifierPersistentIntermenstrualBleeding",
     "persistent_intermenstrual_bleeding", M::context_event, "Persistent intermenstrual bleeding"},
    {"HKCategoryTypeIdentifierIrregularMenstrualCycles", "irregular_menstrual_cycles",
     M::context_event, "Irregular menstrual cycles"},
    {"HKCategoryTypeIdentifierInfrequentMenstrualCycles", "infrequent_menstrual_cycles",
     M::context_event, "Infrequent menstrual cycles"},
    {"HKCategoryTypeIdentifierProlongedMenstrualPeriods", "prolonged_menstrual_periods",
     M::context_event, "Prolonged menstrual periods"},
    {"HKCategoryTypeIdentifierHighHeartRateEvent", "high_heart_rate_event", M::context_event,
     "High heart rate notification"},
    {"HKCategoryTypeIdentifierLowHeartRateEvent", "low_heart_rate_event", M::context_event,
     "Low heart rate notification"},
    {"HKCategoryTypeIdentifierIrregularHeartRhythmEvent", "irregular_heart_rhythm_event",
     M::context_event, "Irregular heart rhythm notification"},
    {"HKCategoryTypeIdentifierLowCardioFitnessEvent", "low_cardio_fitness_event", M::context_event,
     "Low cardio fitness notification"},
    {"HKCategoryTypeIdentifierHypertensionEvent", "hypertension_event", M::context_event,
     "Blood pressure notification"},
};

constexpr std::string_view kPersonLogged[] = {"chesttightnessorpain",
                                              "shortnessofbreath",
                                              "dizziness",
                                              "nausea",
                                              "vomiting",
                                              "fatigue",
                                              "headache",
                                              "fever",
                                              "chills",
                                              "coughing",
                                              "heartburn",
                                              "rapidpoundingorflutteringheartbeat",
                                              "skippedheartbeat",
                                              "sleepchanges",
                                              "appetitechanges",
                                              "menstrualflow",
                                              "intermenstrualbleeding",
                                              "cervicalmucusquality",
                                              "ovulationtestresult",
                                              "progesteronetestresult",
                                              "sexualactivity",
                                              "contraceptive",
                                              "pregnancy",
                                              "pregnancytestresult",
                                              "lactation",
                                              "bleedingduringpregnancy",
                                              "bleedingafterpregnancy"};

constexpr std::string_view kCategoryPrefix = "HKCategoryTypeIdentifier";

const std::unordered_map<std::string_view, SignalKind>& signal_table() {
  static const auto table = [] {
    std::unordered_map<std::string_view, SignalKind> out;
    for (const auto& row : kSignalRows) out.emplace(row.text, row.kind);
    return out;
  }();
  return table;
}

const std::unordered_map<std::string_view, const CategoryRow*>& category_table() {
  static const auto table = [] {
    std::unordered_map<std::string_view, const CategoryRow*> out;
    for (const auto& row : kCategoryRows) {
      out.emplace(row.identifier, &row);
      out.emplace(row.name, &row);
    }
    return out;
  }();
  return table;
}

// Looks `name` up exactly, then its ASCII lower-case copy once when that
// differs. Lower-case names stand for every letter case of themselves.
template <class Map>
const typename Map::mapped_type* find_name(const Map& table, std::string_view name) {
  if (const auto it = table.find(name); it != table.end()) return &it->second;
  const std::string lower = qm_base::ascii_lower(name);
  if (lower == name) return nullptr;
  if (const auto it = table.find(lower); it != table.end()) return &it->second;
  return nullptr;
}

}  // namespace

SignalKind map_hk_event_to_signal_kind(std::string_view name) {
  const SignalKind* kind = find_name(signal_table(), name);
  return kind != nullptr ? *kind : SignalKind::other;
}

std::optional<std::pair<MomentKind, std::string_view>> map_hk_category_to_moment_kind(
    std::string_view name) {
  const CategoryRow* const* row = find_name(category_table(), name);
  if (row == nullptr) return std::nullopt;
  return std::pair{(*row)->kind, (*row)->label};
}

HkCategoryOrigin hk_category_origin(std::string_view name) {
  if (!map_hk_category_to_moment_kind(name)) return HkCategoryOrigin::Unmapped;
  std::string_view rest = name;
  if (rest.size() >= kCategoryPrefix.size() &&
      rest.substr(0, kCategoryPrefix.size()) == kCategoryPrefix) {
    rest.remove_prefix(kCategoryPrefix.size());
  }
  std::string key;
  for (const char c : rest) {
    if (c != '_') key.push_back(c);
  }
  key = qm_base::ascii_lower(key);
  for (const std::string_view logged : kPersonLogged) {
    if (logged == key) return HkCategoryOrigin::PersonLogged;
  }
  return HkCategoryOrigin::DeviceDetected;
}

bool hk_category_sample_is_person_entered(std::string_view name, bool user_entered) {
  return user_entered || hk_category_origin(name) == HkCategoryOrigin::PersonLogged;
}

std::optional<MomentKind> canonical_moment_kind(std::string_view text) {
  if (auto kind = try_from_str<MomentKind>(text)) return kind;
  if (auto mapped = map_hk_category_to_moment_kind(text)) return mapped->first;
  return std::nullopt;
}

}  // namespace qm_protocol
