// Lab result and lab draw readers over claim and signal payloads.
#include "qm_vault/lab_results.h"

#include <nlohmann/json.hpp>

#include "qm_base/time.h"
#include "qm_base/unicode.h"
#include "qm_domain/lab.h"

namespace qm_vault {
namespace {

using qm_base::Json;

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> text_member(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<double> number_member(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

bool non_blank(std::string_view text) { return !qm_base::trim_white_space(text).empty(); }

std::optional<std::string> non_blank_text(const Json& object, std::string_view key) {
  auto text = text_member(object, key);
  if (!text || !non_blank(*text)) return std::nullopt;
  return text;
}

const Json& empty_object() {
  static const Json empty = Json::object();
  return empty;
}

const Json& first_value(const Json& payload) {
  const Json* values = member(payload, "values");
  if (values == nullptr || !values->is_array() || values->empty()) return empty_object();
  return values->front();
}

bool system_names_loinc(std::string_view system) {
  if (system.size() == 5) return qm_base::eq_ignore_ascii_case(system, "loinc");
  return system.size() > 5 && system.find("loinc") != std::string_view::npos;
}

}  // namespace

std::optional<std::string> statement_loinc_code(const Json& statement) {
  const Json* codings = member(statement, "codings");
  if (codings == nullptr || !codings->is_array()) return std::nullopt;
  for (const Json& coding : *codings) {
    auto system = text_member(coding, "system");
    if (!system || !system_names_loinc(*system)) continue;
    return text_member(coding, "code");
  }
  return std::nullopt;
}

std::optional<std::string> payload_time_text(const Json& payload) {
  const Json* time = member(payload, "time");
  if (time == nullptr) return std::nullopt;
  for (std::string_view key : {"effective_start", "recorded_time", "asserted_time", "event_time"}) {
    if (auto text = non_blank_text(*time, key)) return text;
  }
  return std::nullopt;
}

std::optional<std::string> time_text_or_clinical_date(std::optional<std::string> time_text,
                                                      const Json& payload) {
  if (time_text) return time_text;
  return non_blank_text(payload, "clinical_date");
}

std::int64_t time_text_to_epoch_ms(std::string_view text) {
  if (auto parsed = qm_base::parse_rfc3339(text)) return parsed->unix_millis().value_or(0);
  if (auto date = qm_base::parse_ymd(text)) {
    if (auto days = qm_base::days_from_civil(*date)) {
      return qm_base::unix_millis_from_days(*days).value_or(0);
    }
  }
  return 0;
}

std::optional<LabResult> finish_lab_result(const qm_vault_core::DecryptedNode& node,
                                           std::string display_name,
                                           std::optional<std::string> loinc,
                                           std::optional<std::string> unit,
                                           std::int64_t taken_at_ms, double value) {
  // An empty LOINC code says nothing about the analyte: the name decides, so
  // that a value with a blank code is still listed.
  std::string key = loinc && !loinc->empty()
                        ? *loinc
                        : qm_domain::analyte_slug(qm_base::trim_white_space(display_name));
  if (key.empty()) return std::nullopt;
  LabResult out;
  out.analyte_key = std::move(key);
  out.display_name = std::move(display_name);
  out.loinc = std::move(loinc);
  out.value = value;
  out.unit = std::move(unit);
  const Json* extensions = member(node.payload, "extensions");
  if (extensions != nullptr) out.reference_range = text_member(*extensions, "ref_range");
  if (extensions != nullptr) out.abnormal_flag = text_member(*extensions, "abnormal_flag");
  if (!out.abnormal_flag) {
    if (auto flag = text_member(node.payload, "flag")) {
      const std::string_view trimmed = qm_base::trim_white_space(*flag);
      if (!trimmed.empty()) out.abnormal_flag = std::string(trimmed);
    }
  }
  out.taken_at_ms = taken_at_ms;
  out.source_ref = node.node_id;
  return out;
}

std::optional<LabResult> lab_result_from_claim(const qm_vault_core::DecryptedNode& node) {
  const Json& payload = node.payload;
  if (text_member(payload, "claim_kind") != "lab_result_claim") return std::nullopt;
  const Json* statement = member(payload, "statement");
  if (statement == nullptr) return std::nullopt;
  auto value = number_member(*statement, "value");
  if (!value) return std::nullopt;
  auto time = time_text_or_clinical_date(payload_time_text(payload), payload);
  return finish_lab_result(node, text_member(*statement, "text").value_or(""),
                           statement_loinc_code(*statement), text_member(*statement, "units"),
                           time ? time_text_to_epoch_ms(*time) : 0, *value);
}

std::optional<LabResult> lab_result_from_signal(const qm_vault_core::DecryptedNode& node) {
  if (node.node_type != "Signal") return std::nullopt;
  Json typed = node.payload;
  if (typed.is_object()) typed["node_type"] = node.node_type;
  if (!qm_domain::is_lab_signal(typed)) return std::nullopt;

  const Json& payload = node.payload;
  const Json* statement = member(payload, "statement");
  if (statement == nullptr) return std::nullopt;
  const Json* values = member(payload, "values");
  if (values == nullptr || !values->is_array() || values->empty()) return std::nullopt;
  const Json& first = values->front();
  auto value = number_member(first, "v");
  if (!value) return std::nullopt;

  std::optional<std::string> unit;
  if (member(first, "unit") != nullptr) {
    unit = text_member(first, "unit");
  } else {
    unit = text_member(*statement, "units");
  }
  std::optional<std::string> time = payload_time_text(payload);
  if (!time) {
    auto t = text_member(first, "t");
    if (t && !t->empty()) time = std::move(t);
  }
  if (!time) time = non_blank_text(payload, "clinical_date");
  return finish_lab_result(node, text_member(*statement, "text").value_or(""),
                           statement_loinc_code(*statement), std::move(unit),
                           time ? time_text_to_epoch_ms(*time) : 0, *value);
}

LabDraw lab_draw_from_result(const qm_vault_core::DecryptedNode& node, LabResult result) {
  const Json& payload = node.payload;
  LabDraw draw;
  draw.effective_time = payload_time_text(payload);
  if (!draw.effective_time) {
    auto t = text_member(first_value(payload), "t");
    if (t && !t->empty()) draw.effective_time = std::move(t);
  }
  if (!draw.effective_time) draw.effective_time = non_blank_text(payload, "clinical_date");

  const Json& extensions =
      member(payload, "extensions") ? *member(payload, "extensions") : empty_object();
  draw.document_ref = text_member(extensions, "source_document");
  if (!draw.document_ref) draw.document_ref = text_member(extensions, "derived_from");
  if (!draw.document_ref) {
    const Json* evidence = member(payload, "evidence_refs");
    if (evidence != nullptr && evidence->is_array() && !evidence->empty() &&
        evidence->front().is_string()) {
      draw.document_ref = evidence->front().get<std::string>();
    }
  }
  draw.normalized_value = number_member(extensions, "normalized_value");
  draw.normalized_unit = text_member(extensions, "normalized_unit");
  if (const Json* authority = member(payload, "authority")) {
    draw.authority = text_member(*authority, "source_kind");
  }
  draw.source_kind = node.source_kind;
  draw.ingested_at_ms = node.created_at;

  draw.node_id = std::move(result.source_ref);
  draw.analyte_key = std::move(result.analyte_key);
  draw.display_name = std::move(result.display_name);
  draw.loinc = std::move(result.loinc);
  draw.value = result.value;
  draw.unit = std::move(result.unit);
  draw.reference_range = std::move(result.reference_range);
  draw.abnormal_flag = std::move(result.abnormal_flag);
  draw.taken_at_ms = result.taken_at_ms;
  return draw;
}

}  // namespace qm_vault
