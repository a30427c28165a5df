// Face-scan results: reading the application's JSON, signal ids and order,
// payload contents and refusals.
#include "qm_protocol/dira.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qm_base/json_record.h"
#include "qm_base/testing.h"

namespace qm_protocol {
namespace {

using qm_base::Json;
using qm_base::json_text;
using qm_base::read_json_text;
using EK = DiraNormalizeErrorKind;

constexpr std::string_view kNow = "2024-03-01T12:00:00Z";

std::string scan_json(std::string_view extra = "") {
  std::string out = R"({"scan_session_id":"S1","shenai_version":"2.4.1","device_id":"mac-1",)"
                    R"("consent_ref":"","completed_at":"2024-03-01T13:00:00+01:00",)"
                    R"("trigger":{"kind":"manual"},"heart_rate_bpm":72.46)";
  out += extra;
  out += "}";
  return out;
}

DiraScanResult read_scan(std::string_view extra = "") {
  auto result = read_json_text<DiraScanResult>(scan_json(extra));
  EXPECT_OK(result);
  return result.has_value() ? *result : DiraScanResult{};
}

std::vector<std::string> ids(const DiraScanBundle& bundle) {
  std::vector<std::string> out;
  for (const auto& [id, payload] : bundle.signals) out.push_back(id);
  return out;
}

TEST(DiraRead, RequiredAliasesAndRefusals) {
  const DiraScanResult minimal = read_scan();
  EXPECT_EQ(minimal.trigger.kind, DiraTrigger::Kind::Manual);
  EXPECT_TRUE(minimal.quality_metrics.is_null());
  EXPECT_FALSE(minimal.capture_platform);

  const DiraScanResult aliased =
      read_scan(R"(,"systolic_blood_pressure_mmhg":120,"diastolic_blood_pressure_mmhg":80,)"
                R"("hrv_sdnn_ms":null,"capture_platform":"MACOS","extra":1)");
  EXPECT_EQ(aliased.systolic_bp_mmhg, 120);
  EXPECT_EQ(aliased.diastolic_bp_mmhg, 80);
  EXPECT_FALSE(aliased.hrv_sdnn_ms);
  EXPECT_EQ(aliased.capture_platform, DiraCapturePlatform::MACOS);

  EXPECT_ERROR_TEXT(read_json_text<DiraScanResult>(
                        scan_json(R"(,"systolic_bp_mmhg":1,"systolic_blood_pressure_mmhg":2)")),
                    "duplicate field `systolic_bp_mmhg`");
  EXPECT_ERROR_TEXT(read_json_text<DiraScanResult>(scan_json(R"(,"capture_platform":"ANDROID")")),
                    "unknown variant `ANDROID`, expected `IOS` or `MACOS`");
  EXPECT_ERROR_TEXT(read_json_text<DiraScanResult>(R"({"scan_session_id":"S1"})"),
                    "missing field `shenai_version`");
  EXPECT_ERROR_TEXT(read_json_text<DiraTrigger>(R"({"kind":"panic"})"),
                    "unknown variant `panic`, expected one of `onboarding`, `manual`, "
                    "`encounter`, `anomaly`");
  EXPECT_ERROR_TEXT(read_json_text<DiraTrigger>(R"({"kind":"encounter"})"),
                    "missing field `encounter_id`");
  EXPECT_ERROR_TEXT(read_json_text<DiraTrigger>(R"({})"), "missing field `kind`");
  ASSERT_OK_AND_ASSIGN(const auto anomaly,
                       read_json_text<DiraTrigger>(R"({"kind":"anomaly","signal_kind":"hr"})"));
  EXPECT_EQ(anomaly.signal_kind, "hr");
}

TEST(DiraScan, OnlyRequiredMembers) {
  ASSERT_OK_AND_ASSIGN(const auto bundle, normalize_dira_scan(read_scan(), "person:1", kNow));
  EXPECT_EQ(bundle.encounter_id, "enc:S1");
  EXPECT_EQ(ids(bundle), std::vector<std::string>{"sig:S1:heart_rate"});
  EXPECT_EQ(
      json_text(bundle.signals[0].second),
      R"({"extensions":{"scan_session_id":"S1","shenai_version":"2.4.1"},"granularity":"instant",)"
      R"("payload":{"storage":{"kind":"inline","uri":"inline"},"values":[{"t":"2024-03-01T12:00:00Z",)"
      R"("unit":"bpm","v":72.5}]},"related_encounters_refs":["enc:S1"],"signal_kind":"heart_rate",)"
      R"("source":{"app":"Dira.AI","manufacturer":"Dira.AI","model":"2.4.1","sensor":"rPPG"},)"
      R"("status":"active","subject_ref":"person:1","time":{"event_time":"2024-03-01T12:00:00Z"},)"
      R"("units":"bpm"})");
  EXPECT_EQ(json_text(bundle.encounter_payload),
            R"({"encounter_kind":"other","extensions":{"completed_at":"2024-03-01T13:00:00+01:00",)"
            R"("created_at_utc":"2024-03-01T12:00:00Z","device_id":"mac-1",)"
            R"("dira_bundle_schema_version":"dira.v1","dira_quality_metrics":null,)"
            R"("dira_trigger":{"kind":"manual"},"scan_session_id":"S1","shenai_version":"2.4.1"},)"
            R"("external_identifiers":[{"system":"dira.scan_session","value":"S1"}],)"
            R"("service_type":"biometric_scan","signals_refs":["sig:S1:heart_rate"],)"
            R"("status":"active","subject_ref":"person:1","time":{"event_time":)"
            R"("2024-03-01T13:00:00+01:00","imported_time":"2024-03-01T12:00:00Z",)"
            R"("recorded_time":"2024-03-01T12:00:00Z"}})");
}

TEST(DiraScan, EveryVitalInOrder) {
  auto clean = read_json_text<DiraScanResult>(
      R"({"scan_session_id":"S1","shenai_version":"shenai_v2.4.1","device_id":"d",)"
      R"("consent_ref":"consent:9","completed_at":"1709294400","trigger":{"kind":"anomaly",)"
      R"("signal_kind":"heart_rate"},"heart_rate_bpm":60,"hrv_sdnn_ms":45.04,)"
      R"("hrv_lnrmssd_ms":3.8,"systolic_bp_mmhg":121.04,"diastolic_bp_mmhg":79.96,)"
      R"("breathing_rate_bpm":14,"stress_index":1.5,"parasympathetic_activity":55,)"
      R"("cardiac_workload_mmhg_per_sec":98,"capture_platform":"IOS","quality_metrics":{"snr":3}})");
  ASSERT_OK(clean);
  ASSERT_OK_AND_ASSIGN(const auto bundle, normalize_dira_scan(*clean, "p", kNow));
  const std::vector<std::string> expected = {"sig:S1:heart_rate",
                                             "sig:S1:hrv_sdnn",
                                             "sig:S1:hrv_lnrmssd",
                                             "sig:S1:blood_pressure_systolic",
                                             "sig:S1:blood_pressure_diastolic",
                                             "sig:S1:respiration_rate",
                                             "sig:S1:stress_index",
                                             "sig:S1:parasympathetic_activity",
                                             "sig:S1:cardiac_workload"};
  EXPECT_EQ(ids(bundle), expected);
  EXPECT_EQ(bundle.encounter_payload["signals_refs"], Json(expected));

  const Json& sdnn = bundle.signals[1].second;
  EXPECT_EQ(sdnn["signal_kind"], "heart_rate_variability");
  EXPECT_EQ(json_text(sdnn["extensions"]),
            R"({"hrv_metric":"sdnn","scan_session_id":"S1","shenai_version":"shenai_v2.4.1"})");
  EXPECT_EQ(json_text(sdnn["payload"]["values"][0]["v"]), "45.0");
  EXPECT_EQ(sdnn["consent_snapshot_ref"], "consent:9");
  EXPECT_EQ(sdnn["time"]["event_time"], "2024-03-01T12:00:00Z");

  const Json& diastolic = bundle.signals[4].second;
  EXPECT_EQ(diastolic["signal_kind"], "blood_pressure");
  EXPECT_EQ(diastolic["units"], "mmHg");
  EXPECT_EQ(json_text(diastolic["payload"]["values"][0]["v"]), "80.0");
  EXPECT_EQ(diastolic["extensions"]["bp_component"], "diastolic");
  EXPECT_EQ(bundle.signals[3].second["payload"]["values"][0]["v"], Json(121.0));

  EXPECT_EQ(bundle.signals[5].second["signal_kind"], "respiration_rate");
  EXPECT_FALSE(bundle.signals[5].second["extensions"].contains("dira_kind"));
  EXPECT_EQ(bundle.signals[6].second["units"], "unitless");
  EXPECT_EQ(bundle.signals[8].second["extensions"]["dira_kind"], "cardiac_workload");

  const Json& enc = bundle.encounter_payload;
  EXPECT_EQ(enc["consent_snapshot_ref"], "consent:9");
  EXPECT_EQ(json_text(enc["extensions"]["dira_trigger"]),
            R"({"kind":"anomaly","signal_kind":"heart_rate"})");
  EXPECT_EQ(enc["extensions"]["capture_platform"], "IOS");
  EXPECT_EQ(json_text(enc["extensions"]["dira_quality_metrics"]), R"({"snr":3})");
  EXPECT_EQ(enc["time"]["event_time"], "1709294400");
  EXPECT_EQ(enc["extensions"]["completed_at"], "1709294400");
}

TEST(DiraScan, Refusals) {
  DiraScanResult scan = read_scan(R"(,"hrv_sdnn_ms":-5)");
  scan.heart_rate_bpm = 0;
  EXPECT_ERROR(normalize_dira_scan(scan, "p", kNow), EK::InvalidHeartRate,
               "invalid heart_rate_bpm");

  scan.heart_rate_bpm = 70;
  EXPECT_ERROR(normalize_dira_scan(scan, "p", kNow), EK::Normalizer,
               "normalizer error: Negative value is invalid for HEART_RATE_VARIABILITY");

  scan = read_scan(R"(,"systolic_bp_mmhg":80,"diastolic_bp_mmhg":120)");
  EXPECT_ERROR(normalize_dira_scan(scan, "p", kNow), EK::InvalidBp, "invalid blood pressure");

  scan = read_scan(R"(,"systolic_bp_mmhg":120)");
  ASSERT_OK_AND_ASSIGN(const auto lone, normalize_dira_scan(scan, "p", kNow));
  EXPECT_EQ(lone.signals.size(), 1u);

  scan = read_scan();
  scan.completed_at = "yesterday";
  const auto unreadable = normalize_dira_scan(scan, "p", kNow);
  EXPECT_ERROR(unreadable, EK::Normalizer, "normalizer error: Unsupported time format: yesterday");
  ASSERT_FALSE(unreadable.has_value());
  ASSERT_TRUE(unreadable.error().cause);
  EXPECT_EQ(unreadable.error().cause->kind, NormalizeErrorKind::UnsupportedTimeFormat);
  EXPECT_EQ(DiraNormalizeError(EK::InvalidTimestamp).message(), "invalid timestamp");
}

}  // namespace
}  // namespace qm_protocol
