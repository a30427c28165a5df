// HealthKit identifier and name mapping: exact identifiers, names in any case.
#include "qm_protocol/schema_payload_healthkit.h"

#include <gtest/gtest.h>

#include <string_view>

namespace qm_protocol {
namespace {

TEST(HkSignalKind, WorkedExamples) {
  const struct {
    std::string_view name;
    SignalKind kind;
  } cases[] = {
      {"HKQuantityTypeIdentifierHeartRate", SignalKind::heart_rate},
      {"HEART_RATE", SignalKind::heart_rate},
      {"heart_rate", SignalKind::heart_rate},
      {"Heart_Rate", SignalKind::heart_rate},
      {"hkquantitytypeidentifierheartrate", SignalKind::other},
      {"HeartRate", SignalKind::other},
      {"HRV", SignalKind::heart_rate_variability},
      {"hrv", SignalKind::heart_rate_variability},
      {"HRV_SDNN", SignalKind::heart_rate_variability},
      {"CARBS", SignalKind::dietary_carbohydrates},
      {"SLEEP_INTERVAL", SignalKind::sleep_stage},
      {"sleep_interval", SignalKind::other},
      {"Sleep_Interval", SignalKind::other},
      {"activity_energy", SignalKind::other},
      {"temperature", SignalKind::other},
      {"active_energy", SignalKind::activity_energy},
      {"", SignalKind::other},
      {"HKCategoryTypeIdentifierSleepAnalysis", SignalKind::sleep_stage},
      {"ecg", SignalKind::other},
      {"respiratory_rate", SignalKind::respiration_rate},
      {"HKQuantityTypeIdentifierVO2Max", SignalKind::vo2_max},
  };
  for (const auto& c : cases) EXPECT_EQ(map_hk_event_to_signal_kind(c.name), c.kind) << c.name;
}

TEST(HkCategory, MomentKindAndLabel) {
  for (std::string_view name : {"Fever", "FEVER", "fever", "HKCategoryTypeIdentifierFever"}) {
    const auto mapped = map_hk_category_to_moment_kind(name);
    ASSERT_TRUE(mapped) << name;
    EXPECT_EQ(mapped->first, MomentKind::symptom_episode);
    EXPECT_EQ(mapped->second, "Fever");
  }
  EXPECT_FALSE(map_hk_category_to_moment_kind("hkcategorytypeidentifierfever"));
  EXPECT_FALSE(map_hk_category_to_moment_kind(""));
  EXPECT_FALSE(map_hk_category_to_moment_kind("HKCategoryTypeIdentifierSleepAnalysis"));
  EXPECT_FALSE(map_hk_category_to_moment_kind("ChestTightnessOrPain"));
  const auto rapid =
      map_hk_category_to_moment_kind("HKCategoryTypeIdentifierRapidPoundingOrFlutteringHeartbeat");
  ASSERT_TRUE(rapid);
  EXPECT_EQ(rapid->second, "Rapid, pounding or fluttering heartbeat");
}

TEST(HkCategory, OriginAndPersonEntered) {
  using O = HkCategoryOrigin;
  EXPECT_EQ(hk_category_origin("menstrual_flow"), O::PersonLogged);
  EXPECT_EQ(hk_category_origin("Menstrual_Flow"), O::PersonLogged);
  EXPECT_EQ(hk_category_origin("HKCategoryTypeIdentifierMenstrualFlow"), O::PersonLogged);
  EXPECT_EQ(hk_category_origin("HKCategoryTypeIdentifierIrregularMenstrualCycles"),
            O::DeviceDetected);
  EXPECT_EQ(hk_category_origin("sleep_apnea_event"), O::DeviceDetected);
  EXPECT_EQ(hk_category_origin("HKCategoryTypeIdentifierSleepAnalysis"), O::Unmapped);
  EXPECT_EQ(hk_category_origin("nothing"), O::Unmapped);

  EXPECT_FALSE(
      hk_category_sample_is_person_entered("HKCategoryTypeIdentifierHighHeartRateEvent", false));
  EXPECT_TRUE(
      hk_category_sample_is_person_entered("HKCategoryTypeIdentifierHighHeartRateEvent", true));
  EXPECT_TRUE(hk_category_sample_is_person_entered("fever", false));
  EXPECT_TRUE(hk_category_sample_is_person_entered("fever", true));
  EXPECT_FALSE(hk_category_sample_is_person_entered("unmapped", false));
}

TEST(CanonicalMomentKind, CanonicalTextThenCategory) {
  EXPECT_EQ(canonical_moment_kind("symptom_episode"), MomentKind::symptom_episode);
  EXPECT_EQ(canonical_moment_kind("headache"), MomentKind::symptom_episode);
  EXPECT_EQ(canonical_moment_kind("LACTATION"), MomentKind::context_event);
  EXPECT_EQ(canonical_moment_kind("SYMPTOM_EPISODE"), std::nullopt);
}

}  // namespace
}  // namespace qm_protocol
