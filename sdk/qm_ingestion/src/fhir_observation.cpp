// FHIR Observations: laboratory claims and measurement signals.
#include "qm_ingestion/fhir_observation.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "fhir_reading.h"

namespace qm_ingestion {
namespace {

using fhir::Json;
using qm_protocol::SignalKind;

constexpr std::string_view kSystolic = "8480-6";
constexpr std::string_view kDiastolic = "8462-4";

SignalKind signal_kind_of(const std::optional<std::string>& code) {
  if (!code) return SignalKind::other;
  static constexpr std::pair<std::string_view, SignalKind> kTable[] = {
      {"8867-4", SignalKind::heart_rate},         {kSystolic, SignalKind::blood_pressure},
      {kDiastolic, SignalKind::blood_pressure},   {"85354-9", SignalKind::blood_pressure},
      {"8310-5", SignalKind::temperature},        {"9279-1", SignalKind::respiration_rate},
      {"59408-5", SignalKind::oxygen_saturation}, {"29463-7", SignalKind::weight},
      {"2339-0", SignalKind::blood_glucose},      {"2345-7", SignalKind::blood_glucose},
      {"4548-4", SignalKind::blood_glucose},
  };
  for (const auto& [value, kind] : kTable) {
    if (*code == value) return kind;
  }
  return SignalKind::other;
}

bool mentions_loinc(std::string_view system) {
  std::string lower(system);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("loinc") != std::string::npos;
}

// The effective time: the first of "effectiveDateTime", "effectivePeriod"."start"
// and "issued" that is a JSON string.
std::optional<std::string> effective_time(const Json& resource) {
  if (auto t = fhir::text_at(resource, "effectiveDateTime")) return t;
  if (auto t = fhir::text_at(fhir::member_or_null(resource, "effectivePeriod"), "start")) return t;
  return fhir::text_at(resource, "issued");
}

std::optional<double> quantity_value(const Json& observation) {
  return qm_base::get_f64(fhir::member_or_null(observation, "valueQuantity"), "value");
}

// "unit", else "code" of the quantity.
std::optional<std::string> quantity_unit(const Json& observation) {
  const Json& quantity = fhir::member_or_null(observation, "valueQuantity");
  if (auto unit = fhir::text_at(quantity, "unit")) return unit;
  return fhir::text_at(quantity, "code");
}

// The systolic and diastolic values of a blood-pressure panel's components,
// as one value {"diastolic": d, "systolic": s} (either key only when
// present), with the unit of the first component read. None when no
// component holds a numeric systolic or diastolic quantity.
struct PressureReading {
  Json value = Json::object();
  std::optional<std::string> unit;        // "unit", else "code"
  std::optional<std::string> plain_unit;  // "unit" alone
};

std::optional<PressureReading> pressure_components(const Json& resource) {
  const Json::array_t* components = qm_base::get_array(resource, "component");
  if (components == nullptr) return std::nullopt;
  PressureReading reading;
  for (const Json& component : *components) {
    const auto code = fhir::first_coding_code(fhir::member_or_null(component, "code"));
    if (!code || (*code != kSystolic && *code != kDiastolic)) continue;
    const auto number = quantity_value(component);
    if (!number) continue;
    const char* key = *code == kSystolic ? "systolic" : "diastolic";
    if (reading.value.contains(key)) continue;  // the first reading of each wins
    reading.value[key] = *number;
    if (!reading.unit) {
      reading.unit = quantity_unit(component);
      reading.plain_unit = fhir::text_at(fhir::member_or_null(component, "valueQuantity"), "unit");
    }
  }
  if (reading.value.empty()) return std::nullopt;
  return reading;
}

}  // namespace

std::optional<CanonicalNode> normalize_observation(std::string_view issuer_id,
                                                   std::string_view subject, const Json& resource) {
  const auto id = fhir::text_at(resource, "id");
  if (!id) return std::nullopt;

  std::string category = "unknown";
  if (const Json* first = fhir::first_of(resource, "category")) {
    if (auto code = fhir::first_coding_code(*first)) category = std::move(*code);
  }
  const Json& code = fhir::member_or_null(resource, "code");
  const auto code_text = fhir::codeable_text(code);
  const Json* first_coding = fhir::first_of(code, "coding");
  const auto code_system =
      first_coding ? fhir::text_at(*first_coding, "system") : std::optional<std::string>();
  const auto code_value =
      first_coding ? fhir::text_at(*first_coding, "code") : std::optional<std::string>();
  const std::string effective = effective_time(resource).value_or(std::string(fhir::kEpochTime));
  const auto number = quantity_value(resource);
  const auto status = fhir::text_at(resource, "status");

  CanonicalNode node = fhir::base_node(issuer_id, subject, "Observation", *id,
                                       fhir::text_at(resource, "effectiveDateTime"));

  if (category == "laboratory") {
    qm_protocol::ClaimPayloadInput claim;
    claim.subject_ref = std::string(subject);
    claim.claim_kind = qm_protocol::ClaimKind::lab_result_claim;
    claim.source_kind = qm_protocol::AuthoritySourceKind::clinician;
    claim.times.effective_start = effective;
    claim.text = code_text.value_or("lab result");
    if (number) claim.value = Json(*number);
    claim.units = quantity_unit(resource);
    if (code_system && code_value && mentions_loinc(*code_system)) {
      claim.codings.push_back({"LOINC", *code_value, code_text});
    }
    fhir::Extensions extensions;
    if (const Json* range = fhir::first_of(resource, "referenceRange")) {
      extensions.put("ref_range", fhir::text_at(*range, "text"));
    }
    if (const Json* interpretation = fhir::first_of(resource, "interpretation")) {
      extensions.put("abnormal_flag", fhir::first_coding_code(*interpretation));
    }
    extensions.put("fhir_status", status);
    claim.extensions = std::move(extensions).take();
    node.payload = qm_protocol::build_claim_payload(std::move(claim));
    node.node_type = "Claim";
    node.node_class = "Claim";
    node.ring = "R3";
    node.subtype = "lab_result";
    node.provenance_level = ProvenanceLevel::Verified;
    return node;
  }

  qm_protocol::SignalPayloadInput signal;
  signal.event_time = effective;
  signal.subject_ref = std::string(subject);
  signal.signal_kind = signal_kind_of(code_value);
  signal.granularity = qm_protocol::SignalGranularity::instant;
  signal.source = qm_protocol::SignalSource{};
  signal.source->app = std::string(issuer_id);
  signal.units = fhir::text_at(fhir::member_or_null(resource, "valueQuantity"), "unit");
  signal.storage = qm_protocol::StoragePointer::inline_storage();
  if (number) {
    signal.values.push_back({effective, Json(*number), quantity_unit(resource), std::nullopt});
  } else if (auto text = fhir::text_at(resource, "valueString")) {
    signal.values.push_back({effective, Json(*text), std::nullopt, std::nullopt});
  } else if (signal.signal_kind == SignalKind::blood_pressure) {
    if (auto reading = pressure_components(resource)) {
      signal.values.push_back({effective, std::move(reading->value), reading->unit, std::nullopt});
      signal.units = std::move(reading->plain_unit);
    }
  }
  fhir::Extensions extensions;
  extensions.put("code_text", code_text);
  extensions.put("code_system", code_system);
  extensions.put("code_value", code_value);
  extensions.put("category", category);
  extensions.put("fhir_status", status);
  signal.extensions = std::move(extensions).take();
  node.payload = qm_protocol::build_signal_payload(std::move(signal));
  node.node_type = "Signal";
  node.node_class = "Signal";
  node.ring = "R1";
  node.subtype = category == "vital-signs" ? "vital_sign" : "observation";
  node.provenance_level =
      category == "vital-signs" ? ProvenanceLevel::Verified : ProvenanceLevel::Clinical;
  return node;
}

}  // namespace qm_ingestion
