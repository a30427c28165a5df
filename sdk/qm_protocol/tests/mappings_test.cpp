// Platform code tables, source kinds and unit conversions.
#include "qm_protocol/mappings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qm_protocol {
namespace {

TEST(CodeTables, SleepStagesAndActivities) {
  for (std::int32_t code = 0; code < 8; ++code) EXPECT_EQ(map_sleep_stage("ios", code), "UNKNOWN");
  EXPECT_EQ(map_sleep_stage("IOS", 0), "IN_BED");
  EXPECT_EQ(map_sleep_stage("IOS", 3), "ASLEEP");
  EXPECT_EQ(map_sleep_stage("IOS", 6), "UNKNOWN");
  EXPECT_EQ(map_sleep_stage("ANDROID", 0), "UNKNOWN");
  EXPECT_EQ(map_sleep_stage("ANDROID", 7), "IN_BED");
  EXPECT_EQ(map_sleep_stage("MACOS", 1), "UNKNOWN");

  EXPECT_EQ(map_activity_type("IOS", 3000), "other");
  EXPECT_EQ(map_activity_type("ANDROID", 3000), "unknown");
  EXPECT_EQ(map_activity_type("IOS", 37), "running");
  EXPECT_EQ(map_activity_type("IOS", 62), "core_training");
  EXPECT_EQ(map_activity_type("ANDROID", 14), "functional_training");
  EXPECT_EQ(map_activity_type("MACOS", 37), "unknown");
}

TEST(SourceKind, Rules) {
  EXPECT_EQ(derive_source_kind("IOS", "Apple Watch", false, "com.example"), "WEARABLE");
  EXPECT_EQ(derive_source_kind("IOS", "Apple Watch", false, std::nullopt), "WEARABLE");
  EXPECT_EQ(derive_source_kind("IOS", "Fitness BAND", false, std::nullopt), "WEARABLE");
  EXPECT_EQ(derive_source_kind("IOS", "iPhone", false, "com.example"), "DEVICE");
  EXPECT_EQ(derive_source_kind("IOS", "Scale", false, "com.apple.health"), "DEVICE");
  EXPECT_EQ(derive_source_kind("IOS", "Scale", false, "com.apple.Health"), "DEVICE");
  EXPECT_EQ(derive_source_kind("IOS", "Scale", false, "COM.APPLE.HEALTH"), "APP");
  EXPECT_EQ(derive_source_kind("IOS", std::nullopt, false, "com.example"), "APP");
  EXPECT_EQ(derive_source_kind("IOS", std::nullopt, false, "unknown"), "UNKNOWN");
  EXPECT_EQ(derive_source_kind("IOS", std::nullopt, false, std::nullopt), "UNKNOWN");
  EXPECT_EQ(derive_source_kind("IOS", "Apple Watch", true, "com.example"), "IMPORT");
  EXPECT_EQ(derive_source_kind("IOS", std::nullopt, true, std::nullopt), "IMPORT");
}

TEST(UnitConversions, WorkedExamples) {
  EXPECT_DOUBLE_EQ(convert_length_to_cm(70, "IN"), 177.8);
  EXPECT_EQ(convert_length_to_cm(70, "yards"), 70);
  EXPECT_EQ(convert_length_to_cm(2, "m"), 200);
  EXPECT_EQ(convert_length_to_cm(15, "mm"), 1.5);
  EXPECT_EQ(convert_length_to_cm(1, "Foot"), 30.48);
  EXPECT_EQ(convert_weight_to_kg(1000, "Grams"), 1);
  EXPECT_EQ(convert_weight_to_kg(154, "lb"), 154 * 0.453592);
  EXPECT_EQ(convert_weight_to_kg(10, "OZ"), 10 * 0.028349);
  EXPECT_EQ(convert_temperature_to_celsius(98.6, "\u00b0F"), 37.0);
  EXPECT_EQ(convert_temperature_to_celsius(310.15, "K"), 37.0);
  EXPECT_EQ(convert_temperature_to_celsius(36.6, "Celsius"), 36.6);
  EXPECT_EQ(convert_temperature_to_celsius(98.6, "degF"), 37.0);
  EXPECT_EQ(normalize_glucose_to_mg_dl(5.5, "mmol/L"), 5.5 * 18.0182);
  EXPECT_DOUBLE_EQ(normalize_glucose_to_mg_dl(5.5, "mmol/L"), 99.1001);
  EXPECT_EQ(normalize_glucose_to_mg_dl(99, "mg/dL"), 99);
  EXPECT_EQ(convert_energy_to_kcal(4184, "J"), 4184 * 0.0002390057361376673);
  EXPECT_EQ(convert_energy_to_kcal(1000, "kJ"), 1000 * 0.2390057361376673);
  EXPECT_EQ(convert_energy_to_kcal(1000, "cal"), 1);
  EXPECT_EQ(convert_energy_to_kcal(7, "kcal"), 7);
  EXPECT_EQ(convert_distance_to_meters(2, "KM"), 2000);
  EXPECT_EQ(convert_distance_to_meters(1, "miles"), 1609.344);
  EXPECT_EQ(convert_distance_to_meters(3, "ft"), 3 * 0.3048);
  EXPECT_EQ(convert_distance_to_meters(5, "m"), 5);
}

TEST(UnitConversions, OxygenSaturation) {
  EXPECT_EQ(normalize_spo2_to_percent(0.97, ""), 97);
  EXPECT_EQ(normalize_spo2_to_percent(0.97, "%"), 0.97);
  EXPECT_EQ(normalize_spo2_to_percent(0.97, "Percent"), 0.97);
  EXPECT_EQ(normalize_spo2_to_percent(97, ""), 97);
  EXPECT_EQ(normalize_spo2_to_percent(1, "ratio"), 100);
  EXPECT_TRUE(std::isnan(normalize_spo2_to_percent(std::numeric_limits<double>::quiet_NaN(), "")));
}

}  // namespace
}  // namespace qm_protocol
