// The seven payload builders. Objects are `Json` values, which hold their
// keys in ascending byte order whatever order they are set in.
#include "qm_protocol/schema_payload_builders.h"

#include <cmath>
#include <utility>

#include "qm_base/record.h"

namespace qm_protocol {
namespace {

using qm_base::Json;

void put(Json& object, const char* key, std::optional<std::string>& value) {
  if (value) object[key] = std::move(*value);
}

void put(Json& object, const char* key, std::optional<Json>& value) {
  if (value) object[key] = std::move(*value);
}

void put_list(Json& object, const char* key, std::vector<std::string>& list) {
  if (list.empty()) return;
  Json array = Json::array();
  for (auto& text : list) array.push_back(std::move(text));
  object[key] = std::move(array);
}

Json confidence_json(double confidence) {
  if (!std::isfinite(confidence)) return Json(nullptr);
  return Json(confidence);
}

Json storage_json(const StoragePointer& storage) { return qm_base::to_json_value(storage); }

Json coding_json(PayloadCoding& coding) {
  Json out = Json::object();
  out["code"] = std::move(coding.code);
  out["system"] = std::move(coding.system);
  put(out, "display", coding.display);
  return out;
}

Json value_point_json(SignalValuePoint& point) {
  Json out = Json::object();
  out["t"] = std::move(point.t);
  out["v"] = std::move(point.v);
  put(out, "unit", point.unit);
  if (point.confidence) out["confidence"] = confidence_json(*point.confidence);
  return out;
}

}  // namespace

Json build_claim_payload(ClaimPayloadInput input) {
  Json out = Json::object();
  Json authority = Json::object();
  put(authority, "asserted_by_ref", input.asserted_by_ref);
  authority["source_kind"] = as_str(input.source_kind);
  out["authority"] = std::move(authority);
  out["claim_kind"] = as_str(input.claim_kind);
  if (input.confidence) out["confidence"] = confidence_json(*input.confidence);
  put_list(out, "evidence_refs", input.evidence_refs);
  put(out, "extensions", input.extensions);

  Json statement = Json::object();
  if (!input.codings.empty()) {
    Json codings = Json::array();
    for (auto& coding : input.codings) codings.push_back(coding_json(coding));
    statement["codings"] = std::move(codings);
  }
  if (input.polarity) statement["polarity"] = as_str(*input.polarity);
  statement["text"] = std::move(input.text);
  put(statement, "units", input.units);
  put(statement, "value", input.value);
  out["statement"] = std::move(statement);

  out["status"] = as_str(input.status);
  out["subject_ref"] = std::move(input.subject_ref);

  Json time = Json::object();
  put(time, "asserted_time", input.times.asserted_time);
  put(time, "effective_end", input.times.effective_end);
  put(time, "effective_start", input.times.effective_start);
  put(time, "imported_time", input.times.imported_time);
  put(time, "recorded_time", input.times.recorded_time);
  if (!time.empty()) out["time"] = std::move(time);
  return out;
}

Json build_person_payload(PersonPayloadInput input) {
  Json out = Json::object();
  put(out, "date_of_birth", input.date_of_birth);
  put(out, "display_name", input.display_name);
  put(out, "extensions", input.extensions);
  put(out, "gender_identity", input.gender_identity);
  if (input.did) {
    Json identifier = Json::object();
    put(identifier, "issued_at", input.issued_at);
    identifier["system"] = "did";
    identifier["value"] = *input.did;
    out["identifiers"] = Json::array({std::move(identifier)});
    Json binding = Json::object();
    binding["did"] = std::move(*input.did);
    binding["kind"] = "did";
    out["identity_bindings"] = Json::array({std::move(binding)});
  }
  put(out, "legal_name", input.legal_name);
  if (!input.roles.empty()) {
    Json roles = Json::array();
    for (const PersonRole role : input.roles) roles.push_back(as_str(role));
    out["roles"] = std::move(roles);
  }
  if (input.sex_at_birth) out["sex_at_birth"] = as_str(*input.sex_at_birth);
  out["status"] = as_str(input.status);
  return out;
}

Json build_signal_payload(SignalPayloadInput input) {
  Json out = Json::object();
  put(out, "extensions", input.extensions);
  if (input.granularity) out["granularity"] = as_str(*input.granularity);

  Json payload = Json::object();
  payload["storage"] = storage_json(input.storage);
  if (!input.values.empty()) {
    Json values = Json::array();
    for (auto& point : input.values) values.push_back(value_point_json(point));
    payload["values"] = std::move(values);
  }
  out["payload"] = std::move(payload);

  put_list(out, "related_encounters_refs", input.related_encounters_refs);
  out["signal_kind"] = as_str(input.signal_kind);
  if (input.source) {
    Json source = Json::object();
    put(source, "app", input.source->app);
    put(source, "device_ref", input.source->device_ref);
    put(source, "manufacturer", input.source->manufacturer);
    put(source, "model", input.source->model);
    put(source, "sensor", input.source->sensor);
    out["source"] = std::move(source);
  }
  out["status"] = as_str(input.status);
  out["subject_ref"] = std::move(input.subject_ref);
  Json time = Json::object();
  put(time, "end_time", input.end_time);
  time["event_time"] = std::move(input.event_time);
  out["time"] = std::move(time);
  put(out, "units", input.units);
  return out;
}

Json build_document_payload(DocumentPayloadInput input) {
  Json out = Json::object();
  if (input.byte_length) out["byte_length"] = *input.byte_length;
  out["checksum"] = std::move(input.checksum);
  out["document_kind"] = as_str(input.document_kind);
  put(out, "extensions", input.extensions);
  put(out, "mime_type", input.mime_type);
  put(out, "related_encounter_ref", input.related_encounter_ref);
  if (input.source) {
    Json source = Json::object();
    if (input.source->source_kind) source["source_kind"] = as_str(*input.source->source_kind);
    put(source, "source_system", input.source->source_system);
    out["source"] = std::move(source);
  }
  out["status"] = as_str(input.status);
  out["storage"] = storage_json(input.storage);
  put(out, "subject_ref", input.subject_ref);
  put(out, "title", input.title);
  return out;
}

Json build_encounter_payload(EncounterPayloadInput input) {
  Json out = Json::object();
  put_list(out, "artifacts_refs", input.artifacts_refs);
  put_list(out, "claims_refs", input.claims_refs);
  if (input.encounter_kind) out["encounter_kind"] = as_str(*input.encounter_kind);
  put(out, "extensions", input.extensions);
  put(out, "service_type", input.service_type);
  put_list(out, "signals_refs", input.signals_refs);
  out["status"] = as_str(input.status);
  out["subject_ref"] = std::move(input.subject_ref);
  Json time = Json::object();
  time["event_time"] = std::move(input.event_time);
  put(time, "recorded_time", input.recorded_time);
  out["time"] = std::move(time);
  return out;
}

Json build_lifemoment_payload(LifeMomentPayloadInput input) {
  Json out = Json::object();
  MomentAttributes& a = input.attributes;
  Json attributes = Json::object();
  if (a.body_location) attributes["body_location"] = Json{{"text", std::move(*a.body_location)}};
  if (a.duration_seconds) attributes["duration_seconds"] = *a.duration_seconds;
  put(attributes, "intensity", a.intensity);
  put(attributes, "onset", a.onset);
  put_list(attributes, "quality", a.quality);
  if (a.severity) attributes["severity"] = static_cast<std::uint64_t>(*a.severity);
  if (!attributes.empty()) out["attributes"] = std::move(attributes);

  put(out, "extensions", input.extensions);
  out["moment_kind"] = as_str(input.moment_kind);
  put(out, "narrative", input.narrative);
  put_list(out, "related_encounters_refs", input.related_encounters_refs);
  put_list(out, "related_signals_refs", input.related_signals_refs);
  out["status"] = as_str(input.status);
  out["subject_ref"] = std::move(input.subject_ref);
  Json time = Json::object();
  put(time, "end_time", input.end_time);
  time["event_time"] = std::move(input.event_time);
  put(time, "recorded_time", input.recorded_time);
  out["time"] = std::move(time);
  put(out, "title", input.title);
  return out;
}

Json build_derived_artifact_payload(DerivedArtifactPayloadInput input) {
  Json out = Json::object();
  if (input.confidence) out["confidence"] = confidence_json(*input.confidence);
  out["derived_kind"] = as_str(input.derived_kind);
  put(out, "description", input.description);
  put(out, "extensions", input.extensions);
  out["generated_at"] = std::move(input.generated_at);
  if (input.producer) out["model"] = Json{{"producer", std::move(*input.producer)}};
  Json sources = Json::array();
  for (auto& ref : input.source_refs) sources.push_back(std::move(ref));
  out["source_refs"] = std::move(sources);
  out["status"] = as_str(input.status);
  return out;
}

}  // namespace qm_protocol
