// Event vocabularies and the canonical JSON writer.
//
// The protocol's canonical form is the tree's one canonical JSON form: keys
// in byte order, the shortest round-trip digits of a double laid out as
// 72.0 / 0.00001 / 1e-6 / 1e+16 (qm_base::json_number_text, on
// std::to_chars), and the short string escapes. Keeping one writer means a
// payload hashed here and one hashed elsewhere cannot drift apart.
#include "qm_protocol/schemas.h"

#include <cstddef>

namespace qm_protocol {
namespace {

constexpr std::string_view kEventTypes[] = {"STEPS",
                                            "FLIGHTS_CLIMBED",
                                            "HEART_RATE",
                                            "RESTING_HEART_RATE",
                                            "WALKING_HEART_RATE",
                                            "HEART_RATE_RECOVERY",
                                            "HEART_RATE_VARIABILITY",
                                            "RESPIRATORY_RATE",
                                            "OXYGEN_SATURATION",
                                            "BLOOD_GLUCOSE",
                                            "BLOOD_PRESSURE",
                                            "BODY_TEMPERATURE",
                                            "BASAL_BODY_TEMPERATURE",
                                            "SLEEPING_WRIST_TEMPERATURE",
                                            "SLEEPING_BREATHING_DISTURBANCES",
                                            "BODY_WEIGHT",
                                            "LEAN_MASS",
                                            "BODY_MASS_INDEX",
                                            "BODY_FAT_PERCENTAGE",
                                            "HEIGHT",
                                            "WAIST_CIRCUMFERENCE",
                                            "VO2_MAX",
                                            "ACTIVE_ENERGY",
                                            "BASAL_ENERGY",
                                            "DISTANCE_WALKING_RUNNING",
                                            "DISTANCE_CYCLING",
                                            "EXERCISE_TIME",
                                            "MOVE_TIME",
                                            "STAND_TIME",
                                            "STRESS_INDEX",
                                            "PARASYMPATHETIC_ACTIVITY",
                                            "CARDIAC_WORKLOAD",
                                            "ENVIRONMENTAL_AUDIO_EXPOSURE",
                                            "HEADPHONE_AUDIO_EXPOSURE",
                                            "DIETARY_ENERGY",
                                            "DIETARY_WATER",
                                            "DIETARY_SODIUM",
                                            "DIETARY_CAFFEINE",
                                            "DIETARY_FAT",
                                            "DIETARY_SUGAR",
                                            "DIETARY_FIBER",
                                            "DIETARY_PROTEIN",
                                            "DIETARY_CARBOHYDRATES",
                                            "FIBER",
                                            "PROTEIN",
                                            "CARBOHYDRATES",
                                            "SLEEP_INTERVAL",
                                            "MINDFUL_SESSION",
                                            "WORKOUT"};
constexpr std::string_view kSleepStages[] = {"AWAKE", "ASLEEP", "IN_BED", "UNKNOWN"};
constexpr std::string_view kSourceKinds[] = {"WEARABLE", "DEVICE", "APP", "IMPORT", "UNKNOWN"};
constexpr std::string_view kPlatforms[] = {"IOS", "ANDROID", "MACOS", "UNKNOWN"};

}  // namespace

std::string_view as_str(EventType value) { return kEventTypes[static_cast<std::size_t>(value)]; }
std::string_view as_str(SleepStage value) { return kSleepStages[static_cast<std::size_t>(value)]; }
std::string_view as_str(SourceKind value) { return kSourceKinds[static_cast<std::size_t>(value)]; }
std::string_view as_str(OperatingSystem value) {
  return kPlatforms[static_cast<std::size_t>(value)];
}

std::string default_kcal() { return "kcal"; }
std::string default_m() { return "m"; }

std::string canonical_json(const qm_base::Json& value) { return qm_base::json_text(value); }

}  // namespace qm_protocol
