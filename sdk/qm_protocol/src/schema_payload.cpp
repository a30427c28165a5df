// Vocabulary texts: one static table per enumeration, indexed by the value.
#include "qm_protocol/schema_payload.h"

#include <array>
#include <cstddef>
#include <span>

namespace qm_protocol {
namespace {

using Text = std::string_view;

constexpr Text kMomentKind[] = {"symptom_episode", "sensation",     "functional_capacity",
                                "routine",         "behavior",      "adherence_action",
                                "sleep",           "nutrition",     "exercise",
                                "stress",          "mood",          "environmental_exposure",
                                "injury",          "recovery",      "goal_update",
                                "subjective_note", "context_event", "other"};

constexpr Text kPersonRole[] = {"patient",   "clinician",    "caregiver", "proxy",
                                "payer_rep", "employer_rep", "other"};

constexpr Text kSignalKind[] = {"heart_rate",
                                "resting_heart_rate",
                                "walking_heart_rate",
                                "heart_rate_variability",
                                "respiration_rate",
                                "blood_pressure",
                                "temperature",
                                "blood_glucose",
                                "oxygen_saturation",
                                "sleep_stage",
                                "sleep_duration",
                                "steps",
                                "flights_climbed",
                                "activity_energy",
                                "basal_energy",
                                "distance_walking_running",
                                "distance_cycling",
                                "exercise_time",
                                "stand_time",
                                "move_time",
                                "activity_type",
                                "weight",
                                "height",
                                "body_mass_index",
                                "body_fat_percentage",
                                "lean_mass",
                                "waist_circumference",
                                "vo2_max",
                                "heart_rate_recovery",
                                "sleeping_wrist_temperature",
                                "sleeping_breathing_disturbances",
                                "environmental_audio_exposure",
                                "headphone_audio_exposure",
                                "dietary_protein",
                                "dietary_carbohydrates",
                                "dietary_fiber",
                                "dietary_energy",
                                "dietary_water",
                                "dietary_fat",
                                "dietary_sugar",
                                "dietary_sodium",
                                "dietary_caffeine",
                                "ecg",
                                "ppg",
                                "accelerometer",
                                "gyroscope",
                                "location",
                                "stress_index",
                                "parasympathetic_activity",
                                "cardiac_workload",
                                "daily_summary",
                                "other"};

constexpr Text kDerivedKind[] = {"summary",     "normalization",  "embedding",     "prediction",
                                 "risk_score",  "classification", "timeline_view", "diff",
                                 "explanation", "other"};

constexpr Text kDocumentKind[] = {"pdf", "image", "text", "html", "audio", "video", "other"};

constexpr Text kEncounterKind[] = {"outpatient", "inpatient",  "emergency", "urgent_care",
                                   "telehealth", "home_visit", "pharmacy",  "lab",
                                   "imaging",    "other"};

constexpr Text kDocumentSourceKind[] = {
    "patient_upload",   "provider_portal", "payer_portal", "device_export",
    "system_generated", "email",           "scan",         "other"};

constexpr Text kAuthoritySourceKind[] = {"patient", "clinician",    "caregiver",
                                         "payer",   "provider_org", "device",
                                         "system",  "ai",           "unknown"};

constexpr Text kClaimKind[] = {"symptom_claim",    "condition_claim",     "diagnosis_claim",
                               "allergy_claim",    "medication_claim",    "procedure_claim",
                               "lab_result_claim", "vital_claim",         "immunization_claim",
                               "care_plan_claim",  "goal_claim",          "behavior_claim",
                               "coverage_claim",   "authorization_claim", "billing_claim",
                               "identity_claim",   "consent_claim",       "other"};

constexpr Text kPayloadStatus[] = {"active",   "superseded", "corrected",
                                   "disputed", "merged",     "redacted"};
constexpr Text kClaimPolarity[] = {"affirmed", "negated", "unknown"};
constexpr Text kSexAtBirth[] = {"female", "male", "intersex", "unknown"};
constexpr Text kSignalGranularity[] = {"instant", "sampled_series", "windowed_aggregate", "episode",
                                       "unknown"};
constexpr Text kStorageKind[] = {"content_addressed", "uri", "inline"};

// Each enumeration's texts, indexed by its value.
template <class E>
constexpr std::span<const Text> kVocabulary{};
template <>
constexpr std::span<const Text> kVocabulary<MomentKind> = kMomentKind;
template <>
constexpr std::span<const Text> kVocabulary<PersonRole> = kPersonRole;
template <>
constexpr std::span<const Text> kVocabulary<SignalKind> = kSignalKind;
template <>
constexpr std::span<const Text> kVocabulary<DerivedKind> = kDerivedKind;
template <>
constexpr std::span<const Text> kVocabulary<DocumentKind> = kDocumentKind;
template <>
constexpr std::span<const Text> kVocabulary<EncounterKind> = kEncounterKind;
template <>
constexpr std::span<const Text> kVocabulary<DocumentSourceKind> = kDocumentSourceKind;
template <>
constexpr std::span<const Text> kVocabulary<AuthoritySourceKind> = kAuthoritySourceKind;
template <>
constexpr std::span<const Text> kVocabulary<ClaimKind> = kClaimKind;
template <>
constexpr std::span<const Text> kVocabulary<PayloadStatus> = kPayloadStatus;
template <>
constexpr std::span<const Text> kVocabulary<ClaimPolarity> = kClaimPolarity;
template <>
constexpr std::span<const Text> kVocabulary<SexAtBirth> = kSexAtBirth;
template <>
constexpr std::span<const Text> kVocabulary<SignalGranularity> = kSignalGranularity;
template <>
constexpr std::span<const Text> kVocabulary<StorageKind> = kStorageKind;

template <class E>
Text text_of(E value) {
  return kVocabulary<E>[static_cast<std::size_t>(value)];
}

}  // namespace

Text as_str(MomentKind value) { return text_of(value); }
Text as_str(PersonRole value) { return text_of(value); }
Text as_str(SignalKind value) { return text_of(value); }
Text as_str(DerivedKind value) { return text_of(value); }
Text as_str(DocumentKind value) { return text_of(value); }
Text as_str(EncounterKind value) { return text_of(value); }
Text as_str(DocumentSourceKind value) { return text_of(value); }
Text as_str(AuthoritySourceKind value) { return text_of(value); }
Text as_str(ClaimKind value) { return text_of(value); }
Text as_str(PayloadStatus value) { return text_of(value); }
Text as_str(ClaimPolarity value) { return text_of(value); }
Text as_str(SexAtBirth value) { return text_of(value); }
Text as_str(SignalGranularity value) { return text_of(value); }
Text as_str(StorageKind value) { return text_of(value); }

// Exact lookup. Comparing views checks the length before any byte, so only
// texts of the same length are compared further.
template <class E>
std::optional<E> try_from_str(Text text) {
  const std::span<const Text> table = kVocabulary<E>;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

template std::optional<MomentKind> try_from_str<MomentKind>(Text text);
template std::optional<PersonRole> try_from_str<PersonRole>(Text text);
template std::optional<SignalKind> try_from_str<SignalKind>(Text text);
template std::optional<DerivedKind> try_from_str<DerivedKind>(Text text);
template std::optional<DocumentKind> try_from_str<DocumentKind>(Text text);
template std::optional<EncounterKind> try_from_str<EncounterKind>(Text text);
template std::optional<DocumentSourceKind> try_from_str<DocumentSourceKind>(Text text);
template std::optional<AuthoritySourceKind> try_from_str<AuthoritySourceKind>(Text text);
template std::optional<ClaimKind> try_from_str<ClaimKind>(Text text);

StoragePointer StoragePointer::content_addressed(std::string_view digest) {
  StoragePointer out;
  out.kind = StorageKind::content_addressed;
  out.uri = "sha256:";
  out.uri += digest;
  return out;
}

StoragePointer StoragePointer::inline_storage() {
  StoragePointer out;
  out.kind = StorageKind::inline_bytes;
  out.uri = "inline";
  return out;
}

}  // namespace qm_protocol
