// Collection bundles of vault records: reading the envelope, mapping claims
// and signals to FHIR resources, and the Bundle shell.
#include "qm_fhir/vault_bundles.h"

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "qm_base/digest.h"
#include "qm_base/json.h"
#include "qm_base/numbers.h"
#include "qm_base/unicode.h"
#include "qm_policy/deident.h"
#include "vault_bundles/bundle_entry.h"

namespace qm_fhir::vault_bundles {
namespace {

using qm_base::Json;
using qm_policy::Redactor;

struct BundleEnvelope {
  std::vector<Json> claims;
  std::vector<Json> signals;
  std::vector<std::string> redact_names;
  std::string digest;
  Json person;
  bool identified = false;
};

bool is_blank(std::string_view text) { return qm_base::trim_white_space(text).empty(); }

// A member's text when it is a string that is not blank.
std::optional<std::string_view> non_blank(const Json& object, std::string_view key) {
  const auto text = qm_base::get_str(object, key);
  if (!text || is_blank(*text)) return std::nullopt;
  return text;
}

std::string str_or_empty(const Json* value) {
  if (value == nullptr) return {};
  const auto text = qm_base::as_str(*value);
  return text ? std::string(*text) : std::string();
}

std::vector<Json> array_or_empty(const Json& object, std::string_view key) {
  const Json::array_t* array = qm_base::get_array(object, key);
  return array ? *array : std::vector<Json>{};
}

FhirResult<BundleEnvelope> parse_envelope(std::string_view bytes) {
  auto parsed = qm_base::parse_json(bytes, kRefusedNesting - 1);
  if (!parsed)
    return qm_base::make_unexpected(FhirError::deserialization(parsed.error().message()));
  const Json& root = *parsed;
  if (!root.is_object()) {
    return qm_base::make_unexpected(FhirError::invalid_resource("envelope is not an object"));
  }
  BundleEnvelope env;
  env.identified = qm_base::get_bool(root, "identified").value_or(false);
  if (const Json* person = qm_base::get_member(root, "person")) env.person = *person;
  env.claims = array_or_empty(root, "claims");
  env.signals = array_or_empty(root, "signals");
  if (const Json::array_t* names = qm_base::get_array(root, "redact_names")) {
    for (const Json& name : *names) {
      if (const auto text = qm_base::as_str(name)) env.redact_names.emplace_back(*text);
    }
  }
  env.digest = qm_base::sha256_hex(bytes);
  return env;
}

std::string code_system_uri(std::string_view system) {
  const std::string upper = qm_base::to_upper(system);
  if (upper.empty()) return std::string(kOwnCodeSystemUri);
  if (upper == "ICD10" || upper == "ICD-10" || upper == "ICD10CM") return std::string(kIcd10Uri);
  if (upper == "LOINC") return std::string(kLoincUri);
  if (upper == "SNOMED" || upper == "SNOMEDCT" || upper == "SNOMED-CT") {
    return std::string(kSnomedUri);
  }
  if (upper == "RXNORM") return std::string(kRxNormUri);
  return std::string(system);
}

std::string hl7_system(std::string_view name) {
  return std::string(kHl7CodeSystems) + std::string(name);
}

Json observation_category(std::string_view code, std::string_view display) {
  return Json{{"coding", Json::array({Json{{"system", hl7_system("observation-category")},
                                           {"code", code},
                                           {"display", display}}})}};
}

Json status_concept(std::string_view system, std::string_view code) {
  return Json{{"coding", Json::array({Json{{"system", system}, {"code", code}}})}};
}

Json value_quantity(std::string_view unit, double value) {
  Json quantity{{"value", value}};
  if (!is_blank(unit)) quantity["unit"] = unit;
  return quantity;
}

// A coding member is left out rather than written as "": FHIR allows no
// empty strings, and a reader of the bundle would refuse the whole document.
void set_if_not_empty(Json& object, std::string_view key, std::string value) {
  if (!value.empty()) object[std::string(key)] = std::move(value);
}

Json codeable_concept(const Json* codings, const std::string& text, const Redactor& redactor) {
  Json concept_ = Json::object();
  const Json::array_t* list = codings ? qm_base::as_array(*codings) : nullptr;
  if (list != nullptr && !list->empty()) {
    Json coding = Json::array();
    for (const Json& element : *list) {
      Json c{{"system", code_system_uri(str_or_empty(qm_base::get_member(element, "system")))}};
      set_if_not_empty(c, "code", str_or_empty(qm_base::get_member(element, "code")));
      const auto display = qm_base::get_str(element, "display");
      set_if_not_empty(c, "display", display ? redactor.scrub(*display) : text);
      coding.push_back(std::move(c));
    }
    concept_["coding"] = std::move(coding);
  }
  if (!text.empty()) concept_["text"] = text;
  return concept_;
}

std::string urn_uuid_of(std::string_view stem, std::string_view suffix) {
  return urn_uuid(std::string(stem) + std::string(suffix));
}

std::string claim_time(const Json& payload) {
  for (const char* pointer : {"/time/effective_start", "/time/recorded_time", "/time/asserted_time",
                              "/time/event_time"}) {
    if (const Json* value = qm_base::json_pointer(payload, pointer)) {
      if (const auto text = qm_base::as_str(*value)) return std::string(*text);
    }
  }
  return {};
}

bool claim_is_active(const Json& node) {
  const auto status = qm_base::get_str(node, "status");
  if (status && *status != "active") return false;
  const Json* payload = qm_base::get_member(node, "payload");
  const Json* fhir_status =
      payload ? qm_base::json_pointer(*payload, "/extensions/fhir_status") : nullptr;
  if (fhir_status == nullptr) return true;
  const auto text = qm_base::as_str(*fhir_status);
  if (!text) return true;
  for (const char* ended : {"stopped", "inactive", "resolved", "completed", "entered-in-error"}) {
    if (*text == ended) return false;
  }
  return true;
}

// The text of an extension member, "" when missing or not a text.
std::string extension_text(const Json& payload, std::string_view key) {
  const Json* extensions = qm_base::get_member(payload, "extensions");
  return extensions ? str_or_empty(qm_base::get_member(*extensions, key)) : std::string();
}

std::optional<std::pair<double, double>> reference_range(const Json& payload) {
  const std::string range_text = extension_text(payload, "ref_range");
  const std::string_view range = qm_base::trim_white_space(range_text);
  const std::size_t dash = range.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto low = qm_base::parse_f64(qm_base::trim_white_space(range.substr(0, dash)));
  const auto high = qm_base::parse_f64(qm_base::trim_white_space(range.substr(dash + 1)));
  if (!low || !high) return std::nullopt;
  return std::pair{*low, *high};
}

Json lab_observation(const Json& payload, const Json& subject, const Redactor& redactor) {
  const std::string text =
      redactor.scrub(str_or_empty(qm_base::json_pointer(payload, "/statement/text")));
  Json obs{{"resourceType", "Observation"},
           {"status", "final"},
           {"category", Json::array({observation_category("laboratory", "Laboratory")})},
           {"code",
            codeable_concept(qm_base::json_pointer(payload, "/statement/codings"), text, redactor)},
           {"subject", subject}};
  const std::string time = claim_time(payload);
  if (!is_blank(time)) obs["effectiveDateTime"] = time;
  const std::string units = str_or_empty(qm_base::json_pointer(payload, "/statement/units"));
  const Json* value = qm_base::json_pointer(payload, "/statement/value");
  if (const auto number = value ? qm_base::as_f64(*value) : std::nullopt) {
    obs["valueQuantity"] = value_quantity(units, *number);
  } else if (!text.empty()) {
    obs["valueString"] = text;
  }
  if (const auto range = reference_range(payload)) {
    obs["referenceRange"] = Json::array({Json{{"low", value_quantity(units, range->first)},
                                              {"high", value_quantity(units, range->second)}}});
  }
  return obs;
}

std::string criticality(std::string_view text) {
  const std::string lowered = qm_base::to_lower(text);
  if (lowered == "high" || lowered == "severe") return "high";
  if (lowered == "low" || lowered == "mild") return "low";
  return "unable-to-assess";
}

std::optional<std::pair<std::string, Json>> claim_to_resource(const Json& node, const Json& subject,
                                                              std::string_view stem, std::size_t n,
                                                              const Redactor& redactor) {
  const Json* payload_ptr = qm_base::get_member(node, "payload");
  if (payload_ptr == nullptr) return std::nullopt;
  const Json& payload = *payload_ptr;
  const auto kind = qm_base::get_str(payload, "claim_kind");
  if (!kind) return std::nullopt;
  const std::string number = std::to_string(n);
  const std::string text =
      redactor.scrub(str_or_empty(qm_base::json_pointer(payload, "/statement/text")));
  const Json* codings = qm_base::json_pointer(payload, "/statement/codings");

  if (*kind == "vital_claim" || *kind == "lab_result_claim") {
    Json obs = lab_observation(payload, subject, redactor);
    if (*kind == "vital_claim") {
      obs["category"] = Json::array({observation_category("vital-signs", "Vital Signs")});
      return std::pair{urn_uuid_of(stem, ":vital:" + number), std::move(obs)};
    }
    return std::pair{urn_uuid_of(stem, ":obs:" + number), std::move(obs)};
  }
  if (*kind == "allergy_claim") {
    Json allergy{
        {"resourceType", "AllergyIntolerance"},
        {"clinicalStatus", status_concept(hl7_system("allergyintolerance-clinical"), "active")},
        {"code", codeable_concept(codings, text, redactor)},
        {"patient", subject}};
    const std::string crit = extension_text(payload, "criticality");
    if (!is_blank(crit)) allergy["criticality"] = criticality(crit);
    const std::string reaction = extension_text(payload, "reaction");
    if (!is_blank(reaction)) {
      allergy["reaction"] = Json::array(
          {Json{{"manifestation", Json::array({Json{{"text", redactor.scrub(reaction)}}})}}});
    }
    return std::pair{urn_uuid_of(stem, ":allergy:" + number), std::move(allergy)};
  }
  if (*kind == "condition_claim" || *kind == "diagnosis_claim") {
    Json condition{
        {"resourceType", "Condition"},
        {"clinicalStatus", status_concept(hl7_system("condition-clinical"),
                                          claim_is_active(node) ? "active" : "inactive")},
        {"verificationStatus",
         status_concept(hl7_system("condition-ver-status"),
                        *kind == "diagnosis_claim" ? "provisional" : "confirmed")},
        {"code", codeable_concept(codings, text, redactor)},
        {"subject", subject}};
    const std::string time = claim_time(payload);
    if (!is_blank(time)) condition["recordedDate"] = time;
    return std::pair{urn_uuid_of(stem, ":condition:" + number), std::move(condition)};
  }
  if (*kind == "medication_claim") {
    Json statement{{"resourceType", "MedicationStatement"},
                   {"status", claim_is_active(node) ? "active" : "stopped"},
                   {"medicationCodeableConcept", codeable_concept(codings, text, redactor)},
                   {"subject", subject}};
    std::string dosage = extension_text(payload, "sig");
    if (is_blank(dosage)) dosage = extension_text(payload, "dosage");
    if (!is_blank(dosage)) {
      statement["dosage"] = Json::array({Json{{"text", redactor.scrub(dosage)}}});
    }
    return std::pair{urn_uuid_of(stem, ":medstmt:" + number), std::move(statement)};
  }
  return std::nullopt;
}

std::pair<std::string, Json> patient_resource(const BundleEnvelope& env, bool identified,
                                              std::string_view stem) {
  std::string full_url = urn_uuid_of(stem, ":patient");
  if (!identified || env.person.is_null()) {
    Json security{
        {"system", hl7_system("v3-Confidentiality")}, {"code", "R"}, {"display", "restricted"}};
    return {std::move(full_url),
            Json{{"resourceType", "Patient"},
                 {"meta", Json{{"security", Json::array({std::move(security)})}}}}};
  }
  const Json& person = env.person;
  Json patient{{"resourceType", "Patient"}};
  std::optional<std::string_view> name = non_blank(person, "display_name");
  if (!name) name = non_blank(person, "legal_name");
  if (!name) {
    const Json::array_t* names = qm_base::get_array(person, "name");
    if (names != nullptr && !names->empty()) name = non_blank(names->front(), "text");
  }
  if (name) patient["name"] = Json::array({Json{{"text", *name}}});
  std::optional<std::string_view> birth = non_blank(person, "date_of_birth");
  if (!birth) birth = non_blank(person, "birth_date");
  if (birth) patient["birthDate"] = *birth;
  std::optional<std::string_view> sex = non_blank(person, "sex_at_birth");
  if (!sex) sex = non_blank(person, "gender");
  if (sex) {
    const std::string lowered = qm_base::to_lower(*sex);
    std::string gender = "unknown";
    if (lowered == "m" || lowered == "male") gender = "male";
    if (lowered == "f" || lowered == "female") gender = "female";
    if (lowered == "other" || lowered == "intersex") gender = "other";
    patient["gender"] = gender;
  }
  return {std::move(full_url), std::move(patient)};
}

std::string collection_bundle(std::string_view stem, Json entries, const qm_base::Clock& clock) {
  std::string id = urn_uuid_of(stem, ":bundle").substr(std::string_view("urn:uuid:").size());
  const Json bundle{{"resourceType", "Bundle"},
                    {"id", std::move(id)},
                    {"type", "collection"},
                    {"timestamp", bundle_time(clock)},
                    {"entry", std::move(entries)}};
  return qm_base::json_text(bundle);
}

// The frame every builder shares: the envelope, the stem, the Patient first.
struct Frame {
  BundleEnvelope env;
  std::string stem;
  Json subject;
  Json entries = Json::array();
};

FhirResult<Frame> open_frame(std::string_view bytes, std::string_view kind) {
  QM_TRY_ASSIGN(BundleEnvelope env, parse_envelope(bytes));
  Frame frame;
  frame.stem = env.digest.substr(0, 16) + ":" + std::string(kind);
  auto [full_url, patient] = patient_resource(env, env.identified, frame.stem);
  frame.subject = Json{{"reference", full_url}};
  frame.entries.push_back(bundle_entry(std::move(full_url), std::move(patient)));
  frame.env = std::move(env);
  return frame;
}

struct VitalValue {
  double value = 0;
  std::string time;
  std::string unit;
};

struct VitalCode {
  std::string_view kind;
  std::string_view code;
  std::string_view display;
};

constexpr VitalCode kVitalCodes[] = {
    {"heart_rate", "8867-4", "Heart rate"},
    {"resting_heart_rate", "40443-4", "Resting heart rate"},
    {"heart_rate_variability", "80404-7", "R-R interval SD (HRV)"},
    {"respiration_rate", "9279-1", "Respiratory rate"},
    {"oxygen_saturation", "59408-5", "Oxygen saturation"},
    {"temperature", "8310-5", "Body temperature"},
    {"weight", "29463-7", "Body weight"},
    {"body_mass_index", "39156-5", "Body mass index"},
    {"steps", "55423-8", "Number of steps"},
};

const Json& signal_record(const Json& node) {
  const Json* payload = qm_base::get_member(node, "payload");
  return payload ? *payload : node;
}

Json vital_code(const std::string& kind) {
  for (const VitalCode& v : kVitalCodes) {
    if (v.kind == kind) {
      return Json{
          {"coding",
           Json::array({Json{{"system", kLoincUri}, {"code", v.code}, {"display", v.display}}})},
          {"text", v.display}};
    }
  }
  Json coding{{"system", kOwnSignalSystemUri}, {"display", "Wearable signal"}};
  set_if_not_empty(coding, "code", kind);
  Json concept_{{"coding", Json::array({std::move(coding)})}};
  set_if_not_empty(concept_, "text", kind);
  return concept_;
}

}  // namespace

Json bundle_entry(std::string full_url, Json resource) {
  return Json{{"fullUrl", std::move(full_url)}, {"resource", std::move(resource)}};
}

std::string urn_uuid(std::string_view stem) {
  const std::string h = qm_base::sha256_hex(stem);
  // Digits are numbered from 1 in the design of this form; h[i] is digit i+1.
  const char variant = "89ab"[std::string_view("0123456789abcdef").find(h[16]) / 4];
  std::string out = "urn:uuid:";
  out += h.substr(0, 8);
  out += '-';
  out += h.substr(8, 4);
  out += "-4";
  out += h.substr(12, 3);
  out += '-';
  out += variant;
  out += h.substr(17, 3);
  out += '-';
  out += h.substr(20, 12);
  return out;
}

std::string bundle_time(const qm_base::Clock& clock) {
  return qm_base::format_rfc3339(clock.now(), qm_base::SecondsFormat::AutoSi, false)
      .value_or(std::string());
}

FhirResult<std::string> build_vitals_fhir_bundle(std::string_view envelope,
                                                 const qm_base::Clock& clock) {
  QM_TRY_ASSIGN(Frame frame, open_frame(envelope, "vitals"));
  std::map<std::string, VitalValue> latest;
  for (const Json& node : frame.env.signals) {
    const Json& record = signal_record(node);
    const auto kind = qm_base::get_str(record, "signal_kind");
    if (!kind || *kind == "daily_summary" || *kind == "insight") continue;
    const Json::array_t* values = qm_base::get_array(record, "values");
    if (values == nullptr || values->empty()) continue;
    for (const Json& value : *values) {
      const auto v = qm_base::get_f64(value, "v");
      if (!v) continue;
      VitalValue candidate{*v, std::string(qm_base::get_str(value, "t").value_or("")),
                           std::string(qm_base::get_str(value, "unit").value_or(""))};
      auto [it, inserted] = latest.try_emplace(std::string(*kind), candidate);
      if (!inserted && candidate.time > it->second.time) it->second = std::move(candidate);
    }
  }
  std::size_t n = 0;
  for (const auto& [kind, value] : latest) {
    Json obs{{"resourceType", "Observation"},
             {"status", "final"},
             {"category", Json::array({observation_category("vital-signs", "Vital Signs")})},
             {"code", vital_code(kind)},
             {"subject", frame.subject},
             {"valueQuantity", value_quantity(value.unit, value.value)}};
    if (!value.time.empty()) obs["effectiveDateTime"] = value.time;
    frame.entries.push_back(
        bundle_entry(urn_uuid_of(frame.stem, ":obs:" + std::to_string(n)), std::move(obs)));
    ++n;
  }
  return collection_bundle(frame.stem, std::move(frame.entries), clock);
}

FhirResult<std::string> build_clinical_fhir_bundle(std::string_view envelope,
                                                   const qm_base::Clock& clock) {
  QM_TRY_ASSIGN(Frame frame, open_frame(envelope, "clinical"));
  const Redactor redactor(frame.env.redact_names, !frame.env.identified);
  for (std::size_t n = 0; n < frame.env.claims.size(); ++n) {
    if (auto resource =
            claim_to_resource(frame.env.claims[n], frame.subject, frame.stem, n, redactor)) {
      frame.entries.push_back(
          bundle_entry(std::move(resource->first), std::move(resource->second)));
    }
  }
  return collection_bundle(frame.stem, std::move(frame.entries), clock);
}

FhirResult<std::string> build_emergency_fhir_bundle(std::string_view envelope,
                                                    const qm_base::Clock& clock) {
  QM_TRY_ASSIGN(Frame frame, open_frame(envelope, "emergency"));
  const Redactor redactor(frame.env.redact_names, !frame.env.identified);
  std::size_t n = 0;
  for (const std::string_view pass : {"allergy_claim", "medication_claim", "condition_claim"}) {
    for (const Json& node : frame.env.claims) {
      const Json* payload = qm_base::get_member(node, "payload");
      if (payload == nullptr) continue;
      const auto kind = qm_base::get_str(*payload, "claim_kind");
      if (!kind || *kind != pass) continue;
      if (pass != "allergy_claim" && !claim_is_active(node)) continue;
      if (auto resource = claim_to_resource(node, frame.subject, frame.stem, n, redactor)) {
        frame.entries.push_back(
            bundle_entry(std::move(resource->first), std::move(resource->second)));
        ++n;
      }
    }
  }

  std::optional<std::string> blood_type;
  if (const Json* extensions = qm_base::get_member(frame.env.person, "extensions")) {
    if (const auto text = non_blank(*extensions, "blood_type")) blood_type = std::string(*text);
  }
  if (!blood_type) {
    for (const Json& node : frame.env.signals) {
      const Json& record = signal_record(node);
      if (qm_base::get_str(record, "signal_kind") !=
          std::optional<std::string_view>("blood_type")) {
        continue;
      }
      const Json::array_t* values = qm_base::get_array(record, "values");
      if (values == nullptr || values->empty()) continue;
      if (const auto text = non_blank(values->back(), "v")) {
        blood_type = std::string(*text);
        break;
      }
    }
  }
  if (blood_type) {
    Json obs{{"resourceType", "Observation"},
             {"status", "final"},
             {"category", Json::array({observation_category("laboratory", "Laboratory")})},
             {"code", Json{{"coding", Json::array({Json{{"system", kLoincUri},
                                                        {"code", "883-9"},
                                                        {"display", "ABO and Rh group"}}})},
                           {"text", "Blood type"}}},
             {"subject", frame.subject},
             {"valueString", *blood_type}};
    frame.entries.push_back(bundle_entry(urn_uuid_of(frame.stem, ":bloodtype"), std::move(obs)));
  }
  return collection_bundle(frame.stem, std::move(frame.entries), clock);
}

}  // namespace qm_fhir::vault_bundles
