// Face-scan results: a camera measurement of vital signs, as the application
// sends it, becomes one Encounter payload for the scan session and one Signal
// payload per measured vital. Each vital goes through the sample normaliser
// first, so it carries the same units and checks as any other sample.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qm_base/error.h"
#include "qm_base/json.h"
#include "qm_base/json_record.h"
#include "qm_base/record.h"
#include "qm_base/result.h"
#include "qm_protocol/normalizer.h"

namespace qm_protocol {

// Why the scan ran. JSON: an object tagged by "kind" ("onboarding",
// "manual", "encounter" with "encounter_id", "anomaly" with "signal_kind").
struct DiraTrigger {
  enum class Kind : std::uint8_t { Onboarding, Manual, Encounter, Anomaly };
  Kind kind = Kind::Manual;
  std::string encounter_id;  // Encounter only
  std::string signal_kind;   // Anomaly only

  friend bool operator==(const DiraTrigger&, const DiraTrigger&) = default;
};

// The trigger in its JSON form.
qm_base::Json dira_trigger_json(const DiraTrigger& trigger);

enum class DiraCapturePlatform : std::uint8_t { IOS, MACOS };

// The measurement as the application sends it. Read with
// qm_base::read_json_text<DiraScanResult>: the first seven members are
// required; a member given twice is refused; unknown members are skipped;
// an optional member given as null is absent; the blood-pressure members are
// also read under "systolic_blood_pressure_mmhg" and
// "diastolic_blood_pressure_mmhg" (both names at once count as a repeat).
struct DiraScanResult {
  std::string scan_session_id;
  std::string shenai_version;
  std::string device_id;
  std::string consent_ref;  // may be empty
  std::string completed_at;
  DiraTrigger trigger;
  double heart_rate_bpm = 0;
  std::optional<double> hrv_sdnn_ms;
  std::optional<double> hrv_lnrmssd_ms;
  std::optional<double> systolic_bp_mmhg;
  std::optional<double> diastolic_bp_mmhg;
  std::optional<double> breathing_rate_bpm;
  std::optional<double> stress_index;
  std::optional<double> parasympathetic_activity;
  std::optional<double> cardiac_workload_mmhg_per_sec;
  qm_base::Json quality_metrics;  // null when absent
  std::optional<DiraCapturePlatform> capture_platform;
};

enum class DiraNormalizeErrorKind : std::uint8_t {
  InvalidHeartRate,
  InvalidBp,
  InvalidTimestamp,
  Normalizer,
};

}  // namespace qm_protocol

template <>
struct qm_base::ErrorCases<qm_protocol::DiraNormalizeErrorKind> {
  using K = qm_protocol::DiraNormalizeErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::InvalidHeartRate, "invalid_heart_rate", "invalid heart_rate_bpm"},
      {K::InvalidBp, "invalid_bp", "invalid blood pressure"},
      {K::InvalidTimestamp, "invalid_timestamp", "invalid timestamp"},
      {K::Normalizer, "normalizer", "normalizer error: {}"},
  };
};

template <>
struct qm_base::EnumTexts<qm_protocol::DiraCapturePlatform> {
  using E = qm_protocol::DiraCapturePlatform;
  static constexpr std::string_view name = "DiraCapturePlatform";
  static constexpr qm_base::EnumText<E> table[] = {{"IOS", E::IOS}, {"MACOS", E::MACOS}};
};

template <>
struct qm_base::JsonRead<qm_protocol::DiraTrigger> {
  static qm_base::Result<qm_protocol::DiraTrigger, qm_base::JsonError> read(
      const qm_base::JsonNode& node);
};

template <>
struct qm_base::JsonRead<qm_protocol::DiraScanResult> {
  static qm_base::Result<qm_protocol::DiraScanResult, qm_base::JsonError> read(
      const qm_base::JsonNode& node);
};

namespace qm_protocol {

struct DiraNormalizeError : qm_base::Error<DiraNormalizeErrorKind> {
  using Error::Error;
  // The normaliser's own error behind a Normalizer case.
  std::optional<NormalizeError> cause;

  static DiraNormalizeError normalizer(NormalizeError error) {
    DiraNormalizeError out(DiraNormalizeErrorKind::Normalizer, error.message());
    out.cause = std::move(error);
    return out;
  }
};

struct DiraScanBundle {
  std::string encounter_id;  // "enc:" + scan session id
  // (signal id, Signal payload): heart rate, SDNN, lnRMSSD, systolic,
  // diastolic, breathing rate, stress index, parasympathetic activity,
  // cardiac workload, each only when measured.
  std::vector<std::pair<std::string, qm_base::Json>> signals;
  qm_base::Json encounter_payload;
};

// The scan as records, or the first refusal: a heart rate not above zero
// (InvalidHeartRate, before anything else), a refused blood-pressure pair
// (InvalidBp), any other normaliser refusal (Normalizer). `now_utc` is the
// present UTC time as "YYYY-MM-DDTHH:MM:SSZ".
qm_base::Result<DiraScanBundle, DiraNormalizeError> normalize_dira_scan(
    const DiraScanResult& result, std::string_view subject_ref, std::string_view now_utc);

}  // namespace qm_protocol
