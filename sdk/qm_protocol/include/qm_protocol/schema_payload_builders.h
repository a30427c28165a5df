// Builders of the canonical payloads of seven node types: Claim, Person,
// Signal, Document, Encounter, LifeMoment and DerivedArtifact.
//
// Each builder consumes its input record and returns the payload object. The
// builders decide key names, nesting and which keys are left out: a required
// field is always written, an optional one only when present, a list only when
// it has an element (a DerivedArtifact's "source_refs" is always written).
// Refs and times are copied unchanged and never checked; `extensions` is any
// JSON value, copied unchanged (a present null is written). A confidence that
// is NaN or infinite is written as null.
//
// The returned objects keep their keys in ascending byte order at every
// level, so the same facts always serialise to the same bytes.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qm_base/json.h"
#include "qm_protocol/schema_payload.h"

namespace qm_protocol {

// A code of a claim's statement.
struct PayloadCoding {
  std::string system;
  std::string code;
  std::optional<std::string> display;
};

// One value of a Signal; `v` is any JSON value, null included.
struct SignalValuePoint {
  std::string t;
  qm_base::Json v;
  std::optional<std::string> unit;
  std::optional<double> confidence;
};

struct SignalSource {
  std::optional<std::string> device_ref;
  std::optional<std::string> app;
  std::optional<std::string> manufacturer;
  std::optional<std::string> model;
  std::optional<std::string> sensor;
};

struct DocumentSource {
  std::optional<DocumentSourceKind> source_kind;
  std::optional<std::string> source_system;
};

struct ClaimTimes {
  std::optional<std::string> asserted_time;
  std::optional<std::string> effective_start;
  std::optional<std::string> effective_end;
  std::optional<std::string> recorded_time;
  std::optional<std::string> imported_time;
};

struct MomentAttributes {
  std::optional<std::uint8_t> severity;
  std::optional<std::string> intensity;
  std::optional<std::string> body_location;
  std::optional<std::int64_t> duration_seconds;
  std::optional<std::string> onset;
  std::vector<std::string> quality;
};

struct ClaimPayloadInput {
  PayloadStatus status = PayloadStatus::active;
  std::string subject_ref;
  ClaimKind claim_kind = ClaimKind::other;
  AuthoritySourceKind source_kind = AuthoritySourceKind::unknown;
  std::optional<std::string> asserted_by_ref;
  ClaimTimes times;
  std::string text;
  std::vector<PayloadCoding> codings;
  std::optional<qm_base::Json> value;
  std::optional<std::string> units;
  std::optional<ClaimPolarity> polarity;
  std::optional<double> confidence;
  std::vector<std::string> evidence_refs;
  std::optional<qm_base::Json> extensions;
};

struct PersonPayloadInput {
  PayloadStatus status = PayloadStatus::active;
  std::vector<PersonRole> roles;
  std::optional<std::string> display_name;
  std::optional<std::string> legal_name;
  std::optional<std::string> date_of_birth;
  std::optional<SexAtBirth> sex_at_birth;
  std::optional<std::string> gender_identity;
  std::optional<std::string> did;
  // Written only inside the DID identifier; dropped without a `did`.
  std::optional<std::string> issued_at;
  std::optional<qm_base::Json> extensions;
};

struct SignalPayloadInput {
  PayloadStatus status = PayloadStatus::active;
  std::string event_time;
  std::optional<std::string> end_time;
  std::string subject_ref;
  SignalKind signal_kind = SignalKind::other;
  std::optional<SignalGranularity> granularity;
  std::optional<SignalSource> source;
  std::optional<std::string> units;
  StoragePointer storage;
  std::vector<SignalValuePoint> values;
  std::vector<std::string> related_encounters_refs;
  std::optional<qm_base::Json> extensions;
};

struct DocumentPayloadInput {
  PayloadStatus status = PayloadStatus::active;
  DocumentKind document_kind = DocumentKind::other;
  std::optional<std::string> mime_type;
  std::optional<std::string> title;
  StoragePointer storage;
  std::string checksum;
  std::optional<std::uint64_t> byte_length;
  std::optional<DocumentSource> source;
  std::optional<std::string> subject_ref;
  std::optional<std::string> related_encounter_ref;
  std::optional<qm_base::Json> extensions;
};

struct EncounterPayloadInput {
  PayloadStatus status = PayloadStatus::active;
  std::string event_time;
  std::optional<std::string> recorded_time;
  std::string subject_ref;
  std::optional<EncounterKind> encounter_kind;
  std::optional<std::string> service_type;
  std::vector<std::string> claims_refs;
  std::vector<std::string> signals_refs;
  std::vector<std::string> artifacts_refs;
  std::optional<qm_base::Json> extensions;
};

struct LifeMomentPayloadInput {
  PayloadStatus status = PayloadStatus::active;
  std::string event_time;
  std::optional<std::string> end_time;
  std::optional<std::string> recorded_time;
  std::string subject_ref;
  MomentKind moment_kind = MomentKind::other;
  std::optional<std::string> title;
  std::optional<std::string> narrative;
  MomentAttributes attributes;
  std::vector<std::string> related_signals_refs;
  std::vector<std::string> related_encounters_refs;
  std::optional<qm_base::Json> extensions;
};

struct DerivedArtifactPayloadInput {
  PayloadStatus status = PayloadStatus::active;
  DerivedKind derived_kind = DerivedKind::other;
  std::optional<std::string> description;
  std::vector<std::string> source_refs;
  std::string generated_at;
  std::optional<std::string> producer;
  std::optional<double> confidence;
  std::optional<qm_base::Json> extensions;
};

qm_base::Json build_claim_payload(ClaimPayloadInput input);
qm_base::Json build_person_payload(PersonPayloadInput input);
qm_base::Json build_signal_payload(SignalPayloadInput input);
qm_base::Json build_document_payload(DocumentPayloadInput input);
qm_base::Json build_encounter_payload(EncounterPayloadInput input);
qm_base::Json build_lifemoment_payload(LifeMomentPayloadInput input);
qm_base::Json build_derived_artifact_payload(DerivedArtifactPayloadInput input);

}  // namespace qm_protocol
