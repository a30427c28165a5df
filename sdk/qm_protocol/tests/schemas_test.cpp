// Sample records read strictly from JSON, and the canonical JSON writer.
#include "qm_protocol/schemas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "qm_base/json_record.h"
#include "qm_base/testing.h"

namespace qm_protocol {
namespace {

using qm_base::Json;
using qm_base::read_json_text;

TEST(SampleRecords, DefaultsAndOptionalMembers) {
  ASSERT_OK_AND_ASSIGN(const auto vital, read_json_text<FloatVitalSample>(
                                             R"({"platform_id":"a","start_time":"t","x":[1]})"));
  EXPECT_EQ(vital.value, 0);
  EXPECT_EQ(vital.unit, "");
  EXPECT_FALSE(vital.end_time);
  EXPECT_FALSE(vital.source);

  ASSERT_OK_AND_ASSIGN(const auto source,
                       read_json_text<IntermediateSource>(R"({"platform":"IOS"})"));
  EXPECT_EQ(source.platform, "IOS");
  EXPECT_FALSE(source.bundle_id || source.source_name || source.device_model || source.device_type);
  EXPECT_FALSE(source.is_user_entered);

  ASSERT_OK_AND_ASSIGN(const auto bp, read_json_text<BloodPressureSample>(
                                          R"({"platform_id":"a","start_time":"t",)"
                                          R"("systolic":120,"diastolic":80.5,"end_time":null})"));
  EXPECT_FALSE(bp.end_time);
  EXPECT_EQ(bp.systolic, 120);
  EXPECT_EQ(bp.diastolic, 80.5);

  ASSERT_OK_AND_ASSIGN(
      const auto positional,
      read_json_text<FloatVitalSample>(R"(["id","t",null,72.5,"bpm",{"platform":"IOS"}])"));
  EXPECT_EQ(positional.value, 72.5);
  ASSERT_TRUE(positional.source);
  EXPECT_EQ(positional.source->platform, "IOS");
}

TEST(SampleRecords, RefusalsNameTheMember) {
  EXPECT_ERROR_TEXT(read_json_text<FloatVitalSample>(R"({"start_time":"t"})"),
                    "missing field `platform_id`");
  EXPECT_ERROR_TEXT(read_json_text<FloatVitalSample>(R"({"platform_id":"a"})"),
                    "missing field `start_time`");
  EXPECT_ERROR_TEXT(read_json_text<MindfulSessionSample>(R"({"platform_id":"a","start_time":"t"})"),
                    "missing field `end_time`");
  EXPECT_ERROR_TEXT(
      read_json_text<FloatVitalSample>(R"({"platform_id":"a","platform_id":"b","start_time":"t"})"),
      "duplicate field `platform_id`");
  EXPECT_ERROR_TEXT(
      read_json_text<FloatVitalSample>(R"({"platform_id":"a","start_time":"t","value":"72"})"),
      "invalid type: string \"72\", expected f64");
  EXPECT_ERROR_TEXT(read_json_text<IntermediateSource>(R"({"platform":"IOS","is_user_entered":1})"),
                    "invalid type: integer `1`, expected a boolean");
}

TEST(CanonicalJson, Numbers) {
  const struct {
    Json value;
    std::string_view text;
  } cases[] = {
      {Json(0.000001), "1e-6"},
      {Json(0.00001), "0.00001"},
      {Json(0.00123), "0.00123"},
      {Json(1e15), "1000000000000000.0"},
      {Json(1e16), "1e+16"},
      {Json(72.0), "72.0"},
      {Json(12.5), "12.5"},
      {Json(0.0), "0.0"},
      {Json(-0.0), "-0.0"},
      {Json(0.00000015), "1.5e-7"},
      {Json(std::ldexp(1.0, 70)), "1.1805916207174113e+21"},
      {Json(1e308), "1e+308"},
      {Json(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {Json(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {Json(std::int64_t{0}), "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(canonical_json(c.value), c.text) << c.text;
}

TEST(CanonicalJson, TextsAndObjects) {
  EXPECT_EQ(canonical_json(Json("a\tb\"c\xC3\xA9")), "\"a\\tb\\\"c\xC3\xA9\"");
  EXPECT_EQ(canonical_json(Json("\x1f/\x7f\\\b\f\n\r")), "\"\\u001f/\x7f\\\\\\b\\f\\n\\r\"");
  Json object = {{"b", {1, 2.5, "x"}}, {"a", nullptr}};
  EXPECT_EQ(canonical_json(object), R"({"a":null,"b":[1,2.5,"x"]})");
  Json nested = {{"ab", 1}, {"a", {{"z", true}, {"Z", false}}}, {"Z", Json::array()}};
  EXPECT_EQ(canonical_json(nested), R"({"Z":[],"a":{"Z":false,"z":true},"ab":1})");
  EXPECT_EQ(canonical_json(Json::object()), "{}");
}

TEST(Vocabularies, Texts) {
  EXPECT_EQ(as_str(EventType::SLEEPING_BREATHING_DISTURBANCES), "SLEEPING_BREATHING_DISTURBANCES");
  EXPECT_EQ(as_str(EventType::WORKOUT), "WORKOUT");
  EXPECT_EQ(as_str(SleepStage::IN_BED), "IN_BED");
  EXPECT_EQ(as_str(SourceKind::IMPORT), "IMPORT");
  EXPECT_EQ(as_str(OperatingSystem::MACOS), "MACOS");
  EXPECT_EQ(WorkoutSample{}.energy_unit, "kcal");
  EXPECT_EQ(WorkoutSample{}.distance_unit, "m");
}

}  // namespace
}  // namespace qm_protocol
