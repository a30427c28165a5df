// Face-scan results.
#include "qm_protocol/dira.h"

#include <span>
#include <utility>

#include "qm_protocol/schema_payload_builders.h"

namespace qm_protocol {
namespace {

using qm_base::Json;
using qm_base::make_unexpected;
using EK = DiraNormalizeErrorKind;

constexpr std::string_view kBundleId = "ai.dira";
constexpr std::string_view kDiraName = "Dira.AI";
constexpr std::string_view kDeviceType = "face_scan";
constexpr std::string_view kSensor = "rPPG";
constexpr std::string_view kBundleSchemaVersion = "dira.v1";
constexpr std::string_view kIdentifierSystem = "dira.scan_session";
constexpr std::string_view kServiceType = "biometric_scan";
constexpr std::string_view kVersionPrefix = "shenai_v";

constexpr std::string_view kTriggerKinds[] = {"onboarding", "manual", "encounter", "anomaly"};

// The result's members as they arrive, the blood-pressure aliases included.
struct DiraScanWire {
  std::string scan_session_id;
  std::string shenai_version;
  std::string device_id;
  std::string consent_ref;
  std::string completed_at;
  DiraTrigger trigger;
  double heart_rate_bpm = 0;
  std::optional<double> hrv_sdnn_ms;
  std::optional<double> hrv_lnrmssd_ms;
  std::optional<double> systolic_bp_mmhg;
  std::optional<double> systolic_blood_pressure_mmhg;
  std::optional<double> diastolic_bp_mmhg;
  std::optional<double> diastolic_blood_pressure_mmhg;
  std::optional<double> breathing_rate_bpm;
  std::optional<double> stress_index;
  std::optional<double> parasympathetic_activity;
  std::optional<double> cardiac_workload_mmhg_per_sec;
  std::optional<Json> quality_metrics;
  std::optional<DiraCapturePlatform> capture_platform;
};

}  // namespace
}  // namespace qm_protocol

template <>
struct qm_base::RecordFields<qm_protocol::DiraScanWire> {
  using R = qm_protocol::DiraScanWire;
  static constexpr std::string_view name = "DiraScanResult";
  static inline const auto fields = std::tuple{
      qm_base::required("scan_session_id", &R::scan_session_id),
      qm_base::required("shenai_version", &R::shenai_version),
      qm_base::required("device_id", &R::device_id),
      qm_base::required("consent_ref", &R::consent_ref),
      qm_base::required("completed_at", &R::completed_at),
      qm_base::required("trigger", &R::trigger),
      qm_base::required("heart_rate_bpm", &R::heart_rate_bpm),
      qm_base::optional("hrv_sdnn_ms", &R::hrv_sdnn_ms),
      qm_base::optional("hrv_lnrmssd_ms", &R::hrv_lnrmssd_ms),
      qm_base::optional("systolic_bp_mmhg", &R::systolic_bp_mmhg),
      qm_base::optional("systolic_blood_pressure_mmhg", &R::systolic_blood_pressure_mmhg),
      qm_base::optional("diastolic_bp_mmhg", &R::diastolic_bp_mmhg),
      qm_base::optional("diastolic_blood_pressure_mmhg", &R::diastolic_blood_pressure_mmhg),
      qm_base::optional("breathing_rate_bpm", &R::breathing_rate_bpm),
      qm_base::optional("stress_index", &R::stress_index),
      qm_base::optional("parasympathetic_activity", &R::parasympathetic_activity),
      qm_base::optional("cardiac_workload_mmhg_per_sec", &R::cardiac_workload_mmhg_per_sec),
      qm_base::optional("quality_metrics", &R::quality_metrics),
      qm_base::optional("capture_platform", &R::capture_platform),
  };
};

qm_base::Result<qm_protocol::DiraTrigger, qm_base::JsonError>
qm_base::JsonRead<qm_protocol::DiraTrigger>::read(const qm_base::JsonNode& node) {
  using qm_protocol::DiraTrigger;
  if (!node.value().is_object()) {
    return make_unexpected(json_invalid_type(node.value(), "internally tagged enum DiraTrigger"));
  }
  static constexpr std::string_view kFields[] = {"kind", "encounter_id", "signal_kind"};
  QM_TRY_ASSIGN(const RecordReader reader, RecordReader::open(node, "DiraTrigger", kFields));
  QM_TRY_ASSIGN(const std::string kind, reader.required<std::string>("kind"));
  DiraTrigger out;
  std::size_t index = std::size(qm_protocol::kTriggerKinds);
  for (std::size_t i = 0; i < std::size(qm_protocol::kTriggerKinds); ++i) {
    if (qm_protocol::kTriggerKinds[i] == kind) index = i;
  }
  if (index == std::size(qm_protocol::kTriggerKinds)) {
    return make_unexpected(json_unknown_variant(kind, qm_protocol::kTriggerKinds));
  }
  out.kind = static_cast<DiraTrigger::Kind>(index);
  if (out.kind == DiraTrigger::Kind::Encounter) {
    QM_TRY_ASSIGN(out.encounter_id, reader.required<std::string>("encounter_id"));
  } else if (out.kind == DiraTrigger::Kind::Anomaly) {
    QM_TRY_ASSIGN(out.signal_kind, reader.required<std::string>("signal_kind"));
  }
  return out;
}

qm_base::Result<qm_protocol::DiraScanResult, qm_base::JsonError>
qm_base::JsonRead<qm_protocol::DiraScanResult>::read(const qm_base::JsonNode& node) {
  QM_TRY_ASSIGN(auto wire, read_record_json<qm_protocol::DiraScanWire>(node));
  // One member under two names is a member given twice.
  if (wire.systolic_bp_mmhg && wire.systolic_blood_pressure_mmhg) {
    return make_unexpected(json_duplicate_field("systolic_bp_mmhg"));
  }
  if (wire.diastolic_bp_mmhg && wire.diastolic_blood_pressure_mmhg) {
    return make_unexpected(json_duplicate_field("diastolic_bp_mmhg"));
  }
  qm_protocol::DiraScanResult out;
  out.scan_session_id = std::move(wire.scan_session_id);
  out.shenai_version = std::move(wire.shenai_version);
  out.device_id = std::move(wire.device_id);
  out.consent_ref = std::move(wire.consent_ref);
  out.completed_at = std::move(wire.completed_at);
  out.trigger = std::move(wire.trigger);
  out.heart_rate_bpm = wire.heart_rate_bpm;
  out.hrv_sdnn_ms = wire.hrv_sdnn_ms;
  out.hrv_lnrmssd_ms = wire.hrv_lnrmssd_ms;
  out.systolic_bp_mmhg =
      wire.systolic_bp_mmhg ? wire.systolic_bp_mmhg : wire.systolic_blood_pressure_mmhg;
  out.diastolic_bp_mmhg =
      wire.diastolic_bp_mmhg ? wire.diastolic_bp_mmhg : wire.diastolic_blood_pressure_mmhg;
  out.breathing_rate_bpm = wire.breathing_rate_bpm;
  out.stress_index = wire.stress_index;
  out.parasympathetic_activity = wire.parasympathetic_activity;
  out.cardiac_workload_mmhg_per_sec = wire.cardiac_workload_mmhg_per_sec;
  out.quality_metrics = wire.quality_metrics ? std::move(*wire.quality_metrics) : Json(nullptr);
  out.capture_platform = wire.capture_platform;
  return out;
}

namespace qm_protocol {
namespace {

struct ScanContext {
  const DiraScanResult& result;
  std::string_view subject_ref;
  std::string encounter_id;
};

Json base_extensions(const DiraScanResult& result) {
  Json out = Json::object();
  out["scan_session_id"] = result.scan_session_id;
  out["shenai_version"] = result.shenai_version;
  return out;
}

// One Signal payload of an instant reading.
Json vital_signal(const ScanContext& scan, SignalKind kind, const std::string& time,
                  const std::string& unit, Json value, Json extensions) {
  SignalPayloadInput input;
  input.status = PayloadStatus::active;
  input.granularity = SignalGranularity::instant;
  input.signal_kind = kind;
  input.event_time = time;
  input.subject_ref = scan.subject_ref;
  input.units = unit;
  SignalSource source;
  source.app = std::string(kDiraName);
  source.manufacturer = std::string(kDiraName);
  source.model = scan.result.shenai_version;
  source.sensor = std::string(kSensor);
  input.source = std::move(source);
  input.storage = StoragePointer::inline_storage();
  input.values.push_back({time, std::move(value), unit, std::nullopt});
  input.related_encounters_refs = {scan.encounter_id};
  input.extensions = std::move(extensions);
  Json payload = build_signal_payload(std::move(input));
  if (!scan.result.consent_ref.empty()) payload["consent_snapshot_ref"] = scan.result.consent_ref;
  return payload;
}

std::string signal_id(const DiraScanResult& result, std::string_view suffix) {
  std::string out = "sig:" + result.scan_session_id + ":";
  out += suffix;
  return out;
}

struct OptionalVital {
  std::optional<double> DiraScanResult::*member;
  std::string_view event_type;
  std::string_view unit;
  std::string_view suffix;
  SignalKind kind;
  std::string_view extra_key;  // empty: none
  std::string_view extra_value;
};

constexpr OptionalVital kBeforePressure[] = {
    {&DiraScanResult::hrv_sdnn_ms, "HEART_RATE_VARIABILITY", "ms", "hrv_sdnn",
     SignalKind::heart_rate_variability, "hrv_metric", "sdnn"},
    {&DiraScanResult::hrv_lnrmssd_ms, "HEART_RATE_VARIABILITY", "ms", "hrv_lnrmssd",
     SignalKind::heart_rate_variability, "hrv_metric", "lnrmssd"},
};

constexpr OptionalVital kAfterPressure[] = {
    {&DiraScanResult::breathing_rate_bpm, "RESPIRATORY_RATE", "breaths/min", "respiration_rate",
     SignalKind::respiration_rate, "", ""},
    {&DiraScanResult::stress_index, "STRESS_INDEX", "unitless", "stress_index",
     SignalKind::stress_index, "dira_kind", "stress_index"},
    {&DiraScanResult::parasympathetic_activity, "PARASYMPATHETIC_ACTIVITY", "%",
     "parasympathetic_activity", SignalKind::parasympathetic_activity, "dira_kind",
     "parasympathetic_activity"},
    {&DiraScanResult::cardiac_workload_mmhg_per_sec, "CARDIAC_WORKLOAD", "mmHg/s",
     "cardiac_workload", SignalKind::cardiac_workload, "dira_kind", "cardiac_workload"},
};

qm_base::Result<void, DiraNormalizeError> add_optional_vitals(const ScanContext& scan,
                                                              const IntermediateSource& source,
                                                              std::string_view now,
                                                              std::span<const OptionalVital> vitals,
                                                              DiraScanBundle& bundle) {
  for (const auto& vital : vitals) {
    const std::optional<double>& measured = scan.result.*vital.member;
    if (!measured) continue;
    FloatVitalSample sample{scan.result.scan_session_id,
                            scan.result.completed_at,
                            std::nullopt,
                            *measured,
                            std::string(vital.unit),
                            source};
    QM_TRY_ASSIGN(NormalizedHealthEvent event, normalize_float_vital(vital.event_type, sample, now),
                  DiraNormalizeError::normalizer);
    Json extensions = base_extensions(scan.result);
    if (!vital.extra_key.empty()) extensions[std::string(vital.extra_key)] = vital.extra_value;
    bundle.signals.emplace_back(signal_id(scan.result, vital.suffix),
                                vital_signal(scan, vital.kind, event.start_time, event.unit,
                                             std::move(event.value), std::move(extensions)));
  }
  return {};
}

}  // namespace

Json dira_trigger_json(const DiraTrigger& trigger) {
  Json out = Json::object();
  out["kind"] = kTriggerKinds[static_cast<std::size_t>(trigger.kind)];
  if (trigger.kind == DiraTrigger::Kind::Encounter) out["encounter_id"] = trigger.encounter_id;
  if (trigger.kind == DiraTrigger::Kind::Anomaly) out["signal_kind"] = trigger.signal_kind;
  return out;
}

qm_base::Result<DiraScanBundle, DiraNormalizeError> normalize_dira_scan(
    const DiraScanResult& result, std::string_view subject_ref, std::string_view now_utc) {
  ScanContext scan{result, subject_ref, "enc:" + result.scan_session_id};
  const std::string now(now_utc);

  IntermediateSource source;
  source.platform = result.capture_platform == DiraCapturePlatform::MACOS ? "MACOS" : "IOS";
  source.bundle_id = std::string(kBundleId);
  source.source_name = std::string(kDiraName);
  const std::string& version = result.shenai_version;
  source.device_model = (version.size() >= 8 && version.starts_with(kVersionPrefix))
                            ? version
                            : std::string(kVersionPrefix) + version;
  source.device_type = std::string(kDeviceType);
  source.is_user_entered = false;

  if (result.heart_rate_bpm <= 0) return make_unexpected(DiraNormalizeError(EK::InvalidHeartRate));

  DiraScanBundle bundle;
  bundle.encounter_id = scan.encounter_id;
  {
    HeartRateSample sample{result.scan_session_id, result.completed_at, std::nullopt, source,
                           result.heart_rate_bpm};
    QM_TRY_ASSIGN(NormalizedHealthEvent event, normalize_heart_rate(sample, now),
                  DiraNormalizeError::normalizer);
    bundle.signals.emplace_back(
        signal_id(result, "heart_rate"),
        vital_signal(scan, SignalKind::heart_rate, event.start_time, event.unit,
                     std::move(event.value), base_extensions(result)));
  }
  QM_TRY(add_optional_vitals(scan, source, now, kBeforePressure, bundle));

  if (result.systolic_bp_mmhg && result.diastolic_bp_mmhg) {
    BloodPressureSample sample{result.scan_session_id,   result.completed_at,       std::nullopt,
                               *result.systolic_bp_mmhg, *result.diastolic_bp_mmhg, source};
    auto event = normalize_blood_pressure(sample, now);
    if (!event) return make_unexpected(DiraNormalizeError(EK::InvalidBp));
    const Json* systolic = qm_base::get_member(event->value, "systolic");
    const Json* diastolic = qm_base::get_member(event->value, "diastolic");
    if (systolic == nullptr || diastolic == nullptr) {
      return make_unexpected(DiraNormalizeError(EK::InvalidBp));
    }
    for (const auto& [component, value] :
         {std::pair<std::string_view, const Json*>{"systolic", systolic},
          {"diastolic", diastolic}}) {
      Json extensions = base_extensions(result);
      extensions["bp_component"] = component;
      bundle.signals.emplace_back(signal_id(result, "blood_pressure_" + std::string(component)),
                                  vital_signal(scan, SignalKind::blood_pressure, event->start_time,
                                               event->unit, *value, std::move(extensions)));
    }
  }
  QM_TRY(add_optional_vitals(scan, source, now, kAfterPressure, bundle));

  Json extensions = Json::object();
  extensions["dira_bundle_schema_version"] = kBundleSchemaVersion;
  extensions["dira_trigger"] = dira_trigger_json(result.trigger);
  extensions["shenai_version"] = result.shenai_version;
  extensions["device_id"] = result.device_id;
  extensions["scan_session_id"] = result.scan_session_id;
  extensions["completed_at"] = result.completed_at;
  extensions["created_at_utc"] = now;
  extensions["dira_quality_metrics"] = result.quality_metrics;
  if (result.capture_platform) {
    extensions["capture_platform"] = qm_base::enum_text(*result.capture_platform);
  }

  EncounterPayloadInput input;
  input.status = PayloadStatus::active;
  input.event_time = result.completed_at;
  input.recorded_time = now;
  input.subject_ref = subject_ref;
  input.encounter_kind = EncounterKind::other;
  input.service_type = std::string(kServiceType);
  for (const auto& [id, payload] : bundle.signals) input.signals_refs.push_back(id);
  input.extensions = std::move(extensions);
  bundle.encounter_payload = build_encounter_payload(std::move(input));
  bundle.encounter_payload["time"]["imported_time"] = now;
  bundle.encounter_payload["external_identifiers"] =
      Json::array({Json{{"system", kIdentifierSystem}, {"value", result.scan_session_id}}});
  if (!result.consent_ref.empty()) {
    bundle.encounter_payload["consent_snapshot_ref"] = result.consent_ref;
  }
  return bundle;
}

}  // namespace qm_protocol
