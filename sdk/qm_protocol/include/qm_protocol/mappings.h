// Platform codes, source kinds and unit conversions into the protocol's
// vocabulary.
//
// Sleep-stage and workout-activity codes are looked up per platform ("IOS" or
// "ANDROID", case-sensitive). Unit conversions lower-case the unit (full
// Unicode lower-casing) and compare it exactly; an unlisted unit leaves the
// value unchanged (or multiplies it by 1). All arithmetic is in double
// precision in the order written.
//
// Thread safety: the code tables are built once on first use; pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qm_protocol {

// "AWAKE", "ASLEEP", "IN_BED" or "UNKNOWN" (other platforms, unknown codes).
std::string_view map_sleep_stage(std::string_view platform, std::int32_t code);

// The activity text ("running", "other" ...); "unknown" for other platforms
// and unknown codes.
std::string_view map_activity_type(std::string_view platform, std::int32_t code);

// "IMPORT" for a person-entered sample; "WEARABLE" or "DEVICE" by words in
// the device type; else by bundle id: none -> "UNKNOWN", the platforms' health
// stores -> "DEVICE", "unknown" -> "UNKNOWN", anything else -> "APP". The
// platform is not consulted.
std::string_view derive_source_kind(std::string_view platform,
                                    std::optional<std::string_view> device_type,
                                    bool person_entered, std::optional<std::string_view> bundle_id);

double convert_length_to_cm(double value, std::string_view unit);
double convert_weight_to_kg(double value, std::string_view unit);
double convert_energy_to_kcal(double value, std::string_view unit);
double convert_distance_to_meters(double value, std::string_view unit);
double normalize_glucose_to_mg_dl(double value, std::string_view unit);
double convert_temperature_to_celsius(double value, std::string_view unit);
// Values at or below 1 are fractions unless the unit is "%" or "percent".
double normalize_spo2_to_percent(double value, std::string_view unit);

// The factor `convert_energy_to_kcal` multiplies by for `unit`.
double energy_factor_to_kcal(std::string_view unit);

}  // namespace qm_protocol
