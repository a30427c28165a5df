// The encounter document bundle: reading the note envelope, building the
// narrative sections and the resources, and writing the document.
#include "qm_fhir/encounter_bundle.h"

#include <utility>
#include <vector>

#include "qm_base/digest.h"
#include "qm_base/json.h"
#include "qm_base/unicode.h"
#include "qm_fhir/vault_bundles.h"
#include "vault_bundles/bundle_entry.h"

namespace qm_fhir::encounter_bundle {
namespace {

using qm_base::Json;
using vault_bundles::bundle_entry;
using vault_bundles::urn_uuid;

constexpr std::string_view kMiddleDot = " \xC2\xB7 ";

const Json& null_json() {
  static const Json null;
  return null;
}

// The member `key` of `object`, or null when it is missing or `object` is
// not an object.
const Json& member(const Json& object, std::string_view key) {
  const Json* found = qm_base::get_member(object, key);
  return found ? *found : null_json();
}

bool has_member(const Json& object, std::string_view key) {
  return qm_base::get_member(object, key) != nullptr;
}

std::string value_text(const Json& value) {
  if (value.is_null()) return {};
  if (const auto text = qm_base::as_str(value)) return std::string(*text);
  if (const auto flag = qm_base::as_bool(value)) return *flag ? "true" : "false";
  return qm_base::json_text(value);
}

bool is_blank(std::string_view text) { return qm_base::trim_white_space(text).empty(); }

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

std::string xhtml_div(std::string_view text) {
  std::string out = "<div xmlns=\"http://www.w3.org/1999/xhtml\">";
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  out += "</div>";
  return out;
}

Json section(std::string_view title, std::string_view narrative) {
  return Json{{"title", title},
              {"text", Json{{"status", "generated"}, {"div", xhtml_div(narrative)}}}};
}

std::optional<Json> narrative_section(std::string_view title, const std::string& text) {
  if (is_blank(text)) return std::nullopt;
  return section(title, text);
}

Json entry_section(std::string_view title, const std::string& text, const Json& references) {
  Json s = section(title, is_blank(text) ? std::string(title) : text);
  if (!references.empty()) s["entry"] = references;
  return s;
}

std::vector<std::string> labelled_phrases(const Json::object_t& object) {
  std::vector<std::string> phrases;
  for (const auto& [key, value] : object) phrases.push_back(key + ": " + value_text(value));
  return phrases;
}

std::vector<std::string> vitals_phrases(const Json::object_t& object) {
  std::vector<std::string> phrases;
  for (const auto& [key, value] : object) phrases.push_back(key + " " + value_text(value));
  return phrases;
}

std::vector<std::string> plan_items(const Json::array_t& array) {
  std::vector<std::string> items;
  for (const Json& item : array) {
    std::string text = value_text(item);
    if (!is_blank(text)) items.push_back(std::move(text));
  }
  return items;
}

Json coding(std::string_view system, std::string code, std::string display) {
  Json c{{"system", system}, {"code", std::move(code)}};
  // FHIR allows no empty strings; an item without text keeps its code alone.
  if (!display.empty()) c["display"] = std::move(display);
  return c;
}

Json single_coding(std::string_view system, std::string_view code,
                   std::optional<std::string_view> display = std::nullopt) {
  Json c{{"system", system}, {"code", code}};
  if (display) c["display"] = *display;
  return Json{{"coding", Json::array({std::move(c)})}};
}

std::string hl7_system(std::string_view name) {
  return std::string(vault_bundles::kHl7CodeSystems) + std::string(name);
}

Json encounter_condition(const Json& item, const Json& patient_ref, const Json& encounter_ref,
                         const std::string& recorded, bool differential, std::size_t index) {
  std::string text;
  Json codings = Json::array();
  if (const auto s = qm_base::as_str(item)) {
    text = std::string(*s);
  } else if (item.is_object()) {
    const std::string display = value_text(member(item, "display"));
    const std::string icd10 = value_text(member(item, "icd10"));
    const std::string snomed = value_text(member(item, "snomed"));
    text = is_blank(display) ? icd10 : display;
    if (!icd10.empty()) codings.push_back(coding(vault_bundles::kIcd10CmUri, icd10, text));
    if (!snomed.empty()) codings.push_back(coding(vault_bundles::kSnomedUri, snomed, text));
  }
  Json code{{"text", text}};
  if (!codings.empty()) code["coding"] = std::move(codings);
  Json condition{
      {"resourceType", "Condition"},
      {"id", (differential ? "differential-" : "condition-") + std::to_string(index)},
      {"clinicalStatus", single_coding(hl7_system("condition-clinical"), "active")},
      {"verificationStatus", single_coding(hl7_system("condition-ver-status"),
                                           differential ? "differential" : "confirmed")},
      {"category", Json::array({single_coding(hl7_system("condition-category"),
                                              "encounter-diagnosis", "Encounter Diagnosis")})},
      {"code", std::move(code)},
      {"subject", patient_ref},
      {"encounter", encounter_ref},
      {"recordedDate", recorded}};
  // An empty text is not valid FHIR; a Condition from an item with no text
  // at all still names nothing rather than an empty string.
  if (text.empty()) condition["code"].erase("text");
  return condition;
}

struct KindRow {
  std::string_view kind;
  std::string_view title;
  std::string_view class_code;
  std::string_view class_display;
};

constexpr KindRow kKinds[] = {
    {"inpatient", "Inpatient Encounter Note", "IMP", "inpatient encounter"},
    {"emergency", "Emergency Encounter Note", "EMER", "emergency"},
    {"outpatient", "Outpatient Encounter Note", "AMB", "ambulatory"},
    {"telehealth", "Telehealth Encounter Note", "AMB", "ambulatory"},
    {"home_visit", "Home Visit Encounter Note", "AMB", "ambulatory"},
    {"urgent_care", "Urgent Care Encounter Note", "AMB", "ambulatory"},
};
constexpr KindRow kDefaultKind{"", "Encounter Note", "AMB", "ambulatory"};

const KindRow& kind_row(const Json& meta) {
  const std::string kind = value_text(member(meta, "encounter_kind"));
  for (const KindRow& row : kKinds) {
    if (row.kind == kind) return row;
  }
  return kDefaultKind;
}

std::string medication_status(const std::string& action) {
  const std::string lowered = qm_base::to_lower(action);
  if (lowered == "d/c" || lowered == "stop" || lowered == "discontinue" ||
      lowered == "discontinued") {
    return "stopped";
  }
  if (lowered == "hold") return "on-hold";
  return "active";
}

Json reference_to(const std::string& full_url) { return Json{{"reference", full_url}}; }

}  // namespace

FhirResult<std::string> build_encounter_document_bundle(std::string_view envelope_text,
                                                        const qm_base::Clock& clock) {
  auto parsed = qm_base::parse_json(envelope_text, vault_bundles::kRefusedNesting - 1);
  if (!parsed)
    return qm_base::make_unexpected(FhirError::deserialization(parsed.error().message()));
  const Json& envelope = *parsed;
  const Json& note_body = member(envelope, "note_body");
  if (note_body.is_null()) {
    return qm_base::make_unexpected(
        FhirError::invalid_resource("encounter note envelope missing note_body"));
  }
  const Json& attestation = member(envelope, "attestation");
  const Json& atoms =
      has_member(note_body, "atoms") ? member(note_body, "atoms") : member(envelope, "atoms");
  const Json& meta = member(note_body, "encounter_meta");

  std::string finalized = value_text(member(attestation, "finalized_at"));
  if (finalized.empty()) finalized = vault_bundles::bundle_time(clock);
  const std::string checksum = value_text(member(attestation, "note_checksum"));
  const std::string seed = checksum.empty() ? qm_base::sha256_hex(envelope_text) : checksum;

  const std::string patient_url = urn_uuid(seed + ":patient");
  const std::string encounter_url = urn_uuid(seed + ":encounter");
  const std::string composition_url = urn_uuid(seed + ":composition");
  const Json patient_ref = reference_to(patient_url);
  const Json encounter_ref = reference_to(encounter_url);

  Json assessment_refs = Json::array();
  Json plan_refs = Json::array();
  std::vector<Json> resource_entries;

  const auto add_conditions = [&](const Json& items, std::string_view suffix, bool differential) {
    const Json::array_t* list = qm_base::as_array(items);
    if (list == nullptr) return;
    for (std::size_t i = 0; i < list->size(); ++i) {
      const std::string url = urn_uuid(seed + std::string(suffix) + std::to_string(i));
      assessment_refs.push_back(reference_to(url));
      resource_entries.push_back(bundle_entry(
          url,
          encounter_condition((*list)[i], patient_ref, encounter_ref, finalized, differential, i)));
    }
  };
  add_conditions(member(atoms, "diagnoses"), ":condition:", false);
  const Json& assessment = member(note_body, "assessment");
  add_conditions(has_member(assessment, "differential") ? member(assessment, "differential")
                                                        : member(assessment, "differentials"),
                 ":differential:", true);

  if (const Json::array_t* changes = qm_base::get_array(atoms, "rx_changes")) {
    for (std::size_t i = 0; i < changes->size(); ++i) {
      const Json& item = (*changes)[i];
      const std::string url = urn_uuid(seed + ":medreq:" + std::to_string(i));
      const std::string drug = value_text(member(item, "drug"));
      if (is_blank(drug)) continue;
      const std::string action = value_text(member(item, "action"));
      const std::string prior = value_text(member(item, "prior_dose"));
      const std::string dose = value_text(member(item, "new_dose"));
      const std::string rxnorm = value_text(member(item, "rxnorm"));
      Json medication{{"text", drug}};
      if (!rxnorm.empty()) {
        medication["coding"] = Json::array({coding(vault_bundles::kRxNormUri, rxnorm, drug)});
      }
      Json request{{"resourceType", "MedicationRequest"},
                   {"id", "medreq-" + std::to_string(i)},
                   {"status", medication_status(action)},
                   {"intent", "order"},
                   {"medicationCodeableConcept", std::move(medication)},
                   {"subject", patient_ref},
                   {"encounter", encounter_ref}};
      if (!is_blank(dose)) request["dosageInstruction"] = Json::array({Json{{"text", dose}}});
      std::vector<std::string> notes;
      if (!action.empty()) notes.push_back("action: " + action);
      if (!is_blank(prior)) notes.push_back("prior dose: " + prior);
      if (!notes.empty()) request["note"] = Json::array({Json{{"text", join(notes, "; ")}}});
      plan_refs.push_back(reference_to(url));
      resource_entries.push_back(bundle_entry(url, std::move(request)));
    }
  }

  Json sections = Json::array();
  const Json& subjective = member(note_body, "subjective");
  std::string subjective_text;
  if (const Json::object_t* object = qm_base::as_object(subjective)) {
    subjective_text = join(labelled_phrases(*object), kMiddleDot);
  } else {
    subjective_text = value_text(subjective);
  }
  if (auto s = narrative_section("Subjective", subjective_text)) sections.push_back(std::move(*s));

  const Json& objective = member(note_body, "objective");
  std::string objective_text;
  if (const Json::object_t* object = qm_base::as_object(objective)) {
    std::vector<std::string> phrases;
    if (const Json::object_t* vitals = qm_base::get_object(objective, "vitals");
        vitals != nullptr && !vitals->empty()) {
      phrases.push_back("Vitals: " + join(vitals_phrases(*vitals), ", "));
    }
    for (const auto& [key, value] : *object) {
      if (key != "vitals") phrases.push_back(key + ": " + value_text(value));
    }
    objective_text = join(phrases, kMiddleDot);
  } else {
    objective_text = value_text(objective);
  }
  if (auto s = narrative_section("Objective", objective_text)) sections.push_back(std::move(*s));

  std::string assessment_text;
  if (assessment.is_object()) {
    if (has_member(assessment, "text")) {
      assessment_text = value_text(member(assessment, "text"));
    } else if (has_member(assessment, "narrative")) {
      assessment_text = value_text(member(assessment, "narrative"));
    }
  } else {
    assessment_text = value_text(assessment);
  }
  if (!assessment_text.empty() || !assessment_refs.empty()) {
    sections.push_back(entry_section("Assessment", assessment_text, assessment_refs));
  }

  const Json& plan = member(note_body, "plan");
  const Json::array_t* plan_array = qm_base::as_array(plan);
  const std::string plan_text = plan_array ? join(plan_items(*plan_array), "; ") : value_text(plan);
  if (!plan_text.empty() || !plan_refs.empty()) {
    sections.push_back(entry_section("Plan", plan_text, plan_refs));
  }

  const KindRow& kind = kind_row(meta);
  Json attester{{"mode", "professional"},
                {"time", finalized},
                {"party", Json{{"display", "Clinician (attested)"}}}};
  if (!checksum.empty()) {
    attester["extension"] =
        Json::array({Json{{"url", kNoteChecksumExtensionUrl}, {"valueString", checksum}}});
  }
  Json composition{{"resourceType", "Composition"},
                   {"id", "composition"},
                   {"status", "final"},
                   {"type", Json{{"coding", Json::array({Json{{"system", vault_bundles::kLoincUri},
                                                              {"code", "11488-4"},
                                                              {"display", "Consultation note"}}})},
                                 {"text", "Encounter note"}}},
                   {"subject", patient_ref},
                   {"encounter", encounter_ref},
                   {"date", finalized},
                   {"title", kind.title},
                   {"author", Json::array({Json{{"display", "Clinician (attested)"}}})},
                   {"attester", Json::array({std::move(attester)})},
                   {"section", std::move(sections)}};

  Json patient{
      {"resourceType", "Patient"},
      {"id", "patient"},
      {"meta", Json{{"security", Json::array({Json{{"system", hl7_system("v3-Confidentiality")},
                                                   {"code", "R"},
                                                   {"display", "restricted"}}})}}}};

  Json encounter{{"resourceType", "Encounter"},
                 {"id", "encounter"},
                 {"status", "finished"},
                 {"class", Json{{"system", hl7_system("v3-ActCode")},
                                {"code", kind.class_code},
                                {"display", kind.class_display}}},
                 {"subject", patient_ref},
                 {"period", Json{{"start", finalized}}}};
  const std::string service = value_text(member(meta, "service_type"));
  if (!service.empty()) encounter["serviceType"] = Json{{"text", service}};

  Json entries = Json::array();
  entries.push_back(bundle_entry(composition_url, std::move(composition)));
  entries.push_back(bundle_entry(patient_url, std::move(patient)));
  entries.push_back(bundle_entry(encounter_url, std::move(encounter)));
  for (Json& entry : resource_entries) entries.push_back(std::move(entry));

  const Json bundle{{"resourceType", "Bundle"},
                    {"type", "document"},
                    {"timestamp", finalized},
                    {"entry", std::move(entries)}};
  return bundle.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace qm_fhir::encounter_bundle
