// FHIR Patients, Encounters, DiagnosticReports and DocumentReferences.
#include "qm_ingestion/fhir_records.h"

#include <utility>

#include "fhir_reading.h"
#include "qm_base/unicode.h"

namespace qm_ingestion {
namespace {

using fhir::Json;

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(); }

// The first name's "text", else its given names and family name joined.
std::optional<std::string> display_name(const Json& resource) {
  const Json* name = fhir::first_of(resource, "name");
  if (name == nullptr) return std::nullopt;
  if (auto text = fhir::text_at(*name, "text")) return text;
  std::string joined;
  if (const Json::array_t* given = qm_base::get_array(*name, "given")) {
    bool first = true;
    for (const Json& part : *given) {
      const auto text = qm_base::as_str(part);
      if (!text) continue;
      if (!first) joined += ' ';
      joined += *text;
      first = false;
    }
  }
  joined += ' ';
  joined += fhir::text_at(*name, "family").value_or("");
  return std::string(qm_base::trim_white_space(joined));
}

std::optional<qm_protocol::EncounterKind> encounter_kind(const std::optional<std::string>& code) {
  using qm_protocol::EncounterKind;
  if (!code) return std::nullopt;
  static constexpr std::pair<std::string_view, EncounterKind> kTable[] = {
      {"AMB", EncounterKind::outpatient},        {"ambulatory", EncounterKind::outpatient},
      {"IMP", EncounterKind::inpatient},         {"inpatient", EncounterKind::inpatient},
      {"EMER", EncounterKind::emergency},        {"emergency", EncounterKind::emergency},
      {"VR", EncounterKind::telehealth},         {"virtual", EncounterKind::telehealth},
      {"telehealth", EncounterKind::telehealth}, {"HH", EncounterKind::home_visit},
      {"home", EncounterKind::home_visit},
  };
  for (const auto& [value, kind] : kTable) {
    if (*code == value) return kind;
  }
  return EncounterKind::other;
}

qm_protocol::StoragePointer uri_storage(std::string uri) {
  qm_protocol::StoragePointer storage;
  storage.kind = qm_protocol::StorageKind::uri;
  storage.uri = std::move(uri);
  return storage;
}

Json document_payload(std::string_view issuer_id, std::string_view subject,
                      std::optional<std::string> title, std::string uri, std::string checksum,
                      std::optional<Json> extensions) {
  qm_protocol::DocumentPayloadInput input;
  input.document_kind = qm_protocol::DocumentKind::other;
  input.title = std::move(title);
  input.storage = uri_storage(std::move(uri));
  input.checksum = std::move(checksum);
  input.source = qm_protocol::DocumentSource{qm_protocol::DocumentSourceKind::provider_portal,
                                             std::string(issuer_id)};
  input.subject_ref = std::string(subject);
  input.extensions = std::move(extensions);
  return qm_protocol::build_document_payload(std::move(input));
}

}  // namespace

std::optional<CanonicalNode> normalize_patient(std::string_view issuer_id, std::string_view subject,
                                               const Json& resource) {
  const auto id = fhir::text_at(resource, "id");
  if (!id) return std::nullopt;
  const auto birth_date = fhir::text_at(resource, "birthDate");
  CanonicalNode node = fhir::base_node(issuer_id, subject, "Patient", *id, birth_date);
  const auto active = qm_base::get_bool(resource, "active");
  node.payload = Json{{"roles", Json::array({"patient"})},
                      {"display_name", text_or_null(display_name(resource))},
                      {"date_of_birth", text_or_null(birth_date)},
                      {"sex_at_birth", text_or_null(fhir::text_at(resource, "gender"))},
                      {"active", active ? Json(*active) : Json()}};
  node.node_type = "Person";
  node.node_class = "Entity";
  node.ring = "R0";
  node.provenance_level = ProvenanceLevel::Structured;
  return node;
}

std::optional<CanonicalNode> normalize_encounter(std::string_view issuer_id,
                                                 std::string_view subject, const Json& resource) {
  const auto id = fhir::text_at(resource, "id");
  if (!id) return std::nullopt;
  const auto class_code = fhir::text_at(fhir::member_or_null(resource, "class"), "code");
  std::optional<std::string> type_text;
  if (const Json* type = fhir::first_of(resource, "type")) type_text = fhir::text_at(*type, "text");
  const Json& period = fhir::member_or_null(resource, "period");
  const std::string start = fhir::text_at(period, "start").value_or(std::string(fhir::kEpochTime));

  fhir::Extensions extensions;
  extensions.put("fhir_class", class_code);
  extensions.put("fhir_type_text", type_text);
  extensions.put("period_end", fhir::text_at(period, "end"));
  extensions.put("fhir_status", fhir::text_at(resource, "status"));

  qm_protocol::EncounterPayloadInput input;
  input.event_time = start;
  input.subject_ref = std::string(subject);
  input.encounter_kind = encounter_kind(class_code);
  input.service_type = type_text;
  input.extensions = std::move(extensions).take();

  CanonicalNode node = fhir::base_node(issuer_id, subject, "Encounter", *id, start);
  node.payload = qm_protocol::build_encounter_payload(std::move(input));
  node.node_type = "Encounter";
  node.node_class = "Event";
  node.ring = "R3";
  node.provenance_level = ProvenanceLevel::Unverified;
  return node;
}

std::optional<CanonicalNode> normalize_diagnostic(std::string_view issuer_id,
                                                  std::string_view subject, const Json& resource) {
  const auto id = fhir::text_at(resource, "id");
  if (!id) return std::nullopt;
  const auto code_text = fhir::codeable_text(fhir::member_or_null(resource, "code"));
  const auto effective = fhir::text_at(resource, "effectiveDateTime");
  const auto issued = fhir::text_at(resource, "issued");

  fhir::Extensions extensions;
  extensions.put("fhir_status", fhir::text_at(resource, "status"));
  extensions.put("code_text", code_text);
  extensions.put("conclusion", fhir::text_at(resource, "conclusion"));
  extensions.put("effective_date", effective);
  extensions.put("issued", issued);
  extensions.put("subtype", std::string("diagnostic_report"));

  CanonicalNode node =
      fhir::base_node(issuer_id, subject, "DiagnosticReport", *id, effective ? effective : issued);
  node.payload = document_payload(issuer_id, subject, code_text, "fhir:DiagnosticReport/" + *id,
                                  "sha256:fhir-diag-" + *id, std::move(extensions).take());
  node.node_type = "Document";
  node.node_class = "Artifact";
  node.ring = "R3";
  node.subtype = "diagnostic_report";
  node.provenance_level = ProvenanceLevel::Verified;
  return node;
}

std::optional<CanonicalNode> normalize_document_ref(std::string_view issuer_id,
                                                    std::string_view subject,
                                                    const Json& resource) {
  const auto id = fhir::text_at(resource, "id");
  if (!id) return std::nullopt;
  const auto type_text = fhir::text_at(fhir::member_or_null(resource, "type"), "text");
  const auto date = fhir::text_at(resource, "date");

  fhir::Extensions extensions;
  extensions.put("fhir_status", fhir::text_at(resource, "status"));
  extensions.put("doc_status", fhir::text_at(resource, "docStatus"));
  extensions.put("fhir_type_text", type_text);
  extensions.put("fhir_date", date);
  extensions.put("description", fhir::text_at(resource, "description"));

  CanonicalNode node = fhir::base_node(issuer_id, subject, "DocumentReference", *id, date);
  node.payload = document_payload(issuer_id, subject, type_text, "fhir:DocumentReference/" + *id,
                                  "sha256:fhir-ref-" + *id, std::move(extensions).take());
  node.node_type = "Document";
  node.node_class = "Artifact";
  node.ring = "R3";
  node.provenance_level = ProvenanceLevel::Unverified;
  return node;
}

}  // namespace qm_ingestion
