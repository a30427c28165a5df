// The closed vocabularies of the canonical node payloads and the storage
// pointer that says where a payload's bytes live.
//
// Every vocabulary has exactly one canonical text per value: lower-case
// snake_case ASCII, written into payloads as it stands. `as_str` gives that
// text; `try_from_str<E>` is its exact inverse: case-sensitive, byte for byte,
// no trimming, no aliases (aliases and letter case belong to the HealthKit
// mapping, schema_payload_healthkit.h). Five vocabularies are only ever
// written and have no parser.
//
// Thread safety: constant tables; every function is pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qm_base/record.h"

namespace qm_protocol {

// The kind of a LifeMoment.
enum class MomentKind : std::uint8_t {
  symptom_episode,
  sensation,
  functional_capacity,
  routine,
  behavior,
  adherence_action,
  sleep,
  nutrition,
  exercise,
  stress,
  mood,
  environmental_exposure,
  injury,
  recovery,
  goal_update,
  subjective_note,
  context_event,
  other,
};

enum class PersonRole : std::uint8_t {
  patient,
  clinician,
  caregiver,
  proxy,
  payer_rep,
  employer_rep,
  other,
};

// The kind of a Signal. `activity_energy` is the canonical text; the
// HealthKit mapping also accepts "active_energy" for it.
enum class SignalKind : std::uint8_t {
  heart_rate,
  resting_heart_rate,
  walking_heart_rate,
  heart_rate_variability,
  respiration_rate,
  blood_pressure,
  temperature,
  blood_glucose,
  oxygen_saturation,
  sleep_stage,
  sleep_duration,
  steps,
  flights_climbed,
  activity_energy,
  basal_energy,
  distance_walking_running,
  distance_cycling,
  exercise_time,
  stand_time,
  move_time,
  activity_type,
  weight,
  height,
  body_mass_index,
  body_fat_percentage,
  lean_mass,
  waist_circumference,
  vo2_max,
  heart_rate_recovery,
  sleeping_wrist_temperature,
  sleeping_breathing_disturbances,
  environmental_audio_exposure,
  headphone_audio_exposure,
  dietary_protein,
  dietary_carbohydrates,
  dietary_fiber,
  dietary_energy,
  dietary_water,
  dietary_fat,
  dietary_sugar,
  dietary_sodium,
  dietary_caffeine,
  ecg,
  ppg,
  accelerometer,
  gyroscope,
  location,
  stress_index,
  parasympathetic_activity,
  cardiac_workload,
  daily_summary,
  other,
};

enum class DerivedKind : std::uint8_t {
  summary,
  normalization,
  embedding,
  prediction,
  risk_score,
  classification,
  timeline_view,
  diff,
  explanation,
  other,
};

enum class DocumentKind : std::uint8_t { pdf, image, text, html, audio, video, other };

enum class EncounterKind : std::uint8_t {
  outpatient,
  inpatient,
  emergency,
  urgent_care,
  telehealth,
  home_visit,
  pharmacy,
  lab,
  imaging,
  other,
};

enum class DocumentSourceKind : std::uint8_t {
  patient_upload,
  provider_portal,
  payer_portal,
  device_export,
  system_generated,
  email,
  scan,
  other,
};

// Who asserts a claim; "unknown" is a value of its own here.
enum class AuthoritySourceKind : std::uint8_t {
  patient,
  clinician,
  caregiver,
  payer,
  provider_org,
  device,
  system,
  ai,
  unknown,
};

enum class ClaimKind : std::uint8_t {
  symptom_claim,
  condition_claim,
  diagnosis_claim,
  allergy_claim,
  medication_claim,
  procedure_claim,
  lab_result_claim,
  vital_claim,
  immunization_claim,
  care_plan_claim,
  goal_claim,
  behavior_claim,
  coverage_claim,
  authorization_claim,
  billing_claim,
  identity_claim,
  consent_claim,
  other,
};

// Written only (no parser).
enum class PayloadStatus : std::uint8_t {
  active,
  superseded,
  corrected,
  disputed,
  merged,
  redacted
};
enum class ClaimPolarity : std::uint8_t { affirmed, negated, unknown };
enum class SexAtBirth : std::uint8_t { female, male, intersex, unknown };
enum class SignalGranularity : std::uint8_t {
  instant,
  sampled_series,
  windowed_aggregate,
  episode,
  unknown,
};
enum class StorageKind : std::uint8_t { content_addressed, uri, inline_bytes };

// The canonical text of a value (a static string). Never fails.
std::string_view as_str(MomentKind value);
std::string_view as_str(PersonRole value);
std::string_view as_str(SignalKind value);
std::string_view as_str(DerivedKind value);
std::string_view as_str(DocumentKind value);
std::string_view as_str(EncounterKind value);
std::string_view as_str(DocumentSourceKind value);
std::string_view as_str(AuthoritySourceKind value);
std::string_view as_str(ClaimKind value);
std::string_view as_str(PayloadStatus value);
std::string_view as_str(ClaimPolarity value);
std::string_view as_str(SexAtBirth value);
std::string_view as_str(SignalGranularity value);
std::string_view as_str(StorageKind value);

// The value whose canonical text equals `text` exactly, or none. Defined for
// the nine parsed vocabularies: MomentKind, PersonRole, SignalKind,
// DerivedKind, DocumentKind, EncounterKind, DocumentSourceKind,
// AuthoritySourceKind and ClaimKind.
template <class E>
std::optional<E> try_from_str(std::string_view text);

// Where the bytes of a payload or document live. JSON form: "byte_length"
// (when present), "kind", "media_type" (when present), "uri".
struct StoragePointer {
  std::optional<std::uint64_t> byte_length;
  StorageKind kind = StorageKind::inline_bytes;
  std::optional<std::string> media_type;
  // "sha256:" and the digest for content-addressed bytes; "inline" or a data
  // URI for inline bytes; any URI otherwise.
  std::string uri;

  // Kind content_addressed, uri "sha256:" + `digest` unchanged.
  static StoragePointer content_addressed(std::string_view digest);
  // Kind inline, uri "inline".
  static StoragePointer inline_storage();

  friend bool operator==(const StoragePointer&, const StoragePointer&) = default;
};

}  // namespace qm_protocol

template <>
struct qm_base::EnumTexts<qm_protocol::StorageKind> {
  using E = qm_protocol::StorageKind;
  static constexpr std::string_view name = "StorageKind";
  static constexpr qm_base::EnumText<E> table[] = {
      {"content_addressed", E::content_addressed}, {"uri", E::uri}, {"inline", E::inline_bytes}};
};

template <>
struct qm_base::RecordFields<qm_protocol::StoragePointer> {
  using R = qm_protocol::StoragePointer;
  static constexpr std::string_view name = "StoragePointer";
  // Declared in ascending key order, the order every payload object keeps.
  static inline const auto fields = std::tuple{
      qm_base::optional("byte_length", &R::byte_length),
      qm_base::required("kind", &R::kind),
      qm_base::optional("media_type", &R::media_type),
      qm_base::required("uri", &R::uri),
  };
};
