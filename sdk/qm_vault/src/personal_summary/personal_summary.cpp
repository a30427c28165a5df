// Personal summary entries, their field readers, doses, splits and rows.
#include "qm_vault/personal_summary.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "qm_base/regex.h"
#include "qm_base/time.h"
#include "qm_base/unicode.h"
#include "qm_domain/lab.h"

namespace qm_vault::personal_summary_html {
namespace {

using qm_base::Json;
using qm_vault_core::DecryptedNode;

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const std::string* text_member(const Json& object, std::string_view key) {
  const Json* m = member(object, key);
  return m && m->is_string() ? &m->get_ref<const std::string&>() : nullptr;
}

std::optional<std::string> trimmed_non_empty(const std::string* text) {
  if (!text) return std::nullopt;
  const std::string_view t = qm_base::trim_white_space(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

bool is_blank(std::string_view text) { return qm_base::trim_white_space(text).empty(); }

// The first ten bytes when they end a whole character and form a date.
std::optional<std::string> day_prefix(std::string_view text) {
  if (text.size() < 10) return std::nullopt;
  if (text.size() > 10 && (static_cast<unsigned char>(text[10]) & 0xC0) == 0x80)
    return std::nullopt;
  const std::string_view ten = text.substr(0, 10);
  if (!qm_base::is_valid_utf8(ten) || !qm_base::parse_ymd(ten)) return std::nullopt;
  return std::string(ten);
}

const Json* first_value(const Json& payload) {
  const Json* values = member(payload, "values");
  if (!values || !values->is_array() || values->empty()) return nullptr;
  return &(*values)[0];
}

std::optional<std::string> fhir_status(const DecryptedNode& node) {
  auto status = extension_text(node, "fhir_status");
  if (status && status->size() == 3 && qm_base::eq_ignore_ascii_case(*status, "n/a"))
    return std::nullopt;
  return status;
}

std::string category_of(const Json& payload) {
  const std::string* c = text_member(payload, "category");
  return c ? *c : std::string();
}

constexpr std::string_view kVitalKinds[] = {"spo2",
                                            "vital",
                                            "weight",
                                            "height",
                                            "heart_rate",
                                            "temperature",
                                            "blood_pressure",
                                            "body_mass_index",
                                            "respiratory_rate",
                                            "respiration_rate",
                                            "body_temperature",
                                            "oxygen_saturation"};

std::vector<SourcedText> distinct_by(const std::vector<const SummaryEntry*>& entries,
                                     std::optional<std::string> (*text_of)(const SummaryEntry&)) {
  std::vector<SourcedText> items;
  std::vector<std::set<std::string>> sources;
  for (const SummaryEntry* entry : entries) {
    if (!entry) continue;
    const auto text = text_of(*entry);
    if (!text) continue;
    auto it = std::find_if(items.begin(), items.end(),
                           [&](const SourcedText& s) { return s.text == *text; });
    std::size_t index = static_cast<std::size_t>(it - items.begin());
    if (it == items.end()) {
      items.push_back(SourcedText{*text, {}});
      sources.emplace_back();
    }
    if (entry->source) sources[index].insert(*entry->source);
  }
  for (std::size_t i = 0; i < items.size(); ++i)
    items[i].sources.assign(sources[i].begin(), sources[i].end());
  return items;
}

const qm_base::Regex& dose_pattern() {
  static const qm_base::Regex pattern =
      qm_base::Regex::compile_static(R"((?i)(\d+(?:\.\d+)?)\s*(mg|mcg|g|ml|units?|unt/ml|%)\b)");
  return pattern;
}

std::optional<std::string> dose_in(std::string_view text) {
  auto caps = dose_pattern().captures(text);
  if (!caps || !*caps) return std::nullopt;
  const std::string number((*caps)->str(1));
  char* end = nullptr;
  double value = std::strtod(number.c_str(), &end);
  if (end == number.c_str() || !std::isfinite(value)) value = 0.0;
  return format_number(value) + " " + qm_base::to_lower((*caps)->str(2));
}

// Dated entries first in ascending date order, undated ones after as given.
std::vector<const SummaryEntry*> sorted_group(std::vector<const SummaryEntry*> entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const SummaryEntry* a, const SummaryEntry* b) {
                     if (!a->date || !b->date) return a->date.has_value() && !b->date.has_value();
                     return *a->date < *b->date;
                   });
  return entries;
}

std::optional<EntryCorrection> first_correction(const std::vector<const SummaryEntry*>& entries) {
  for (const SummaryEntry* e : entries) {
    if (e->correction) return e->correction;
  }
  return std::nullopt;
}

std::vector<const SummaryEntry*> without_nulls(std::vector<const SummaryEntry*> entries) {
  std::erase(entries, nullptr);
  return entries;
}

}  // namespace

std::optional<std::string> entry_date(const DecryptedNode& node) {
  const Json& payload = node.payload;
  const std::string* found = nullptr;
  if (const Json* time = member(payload, "time")) {
    for (const char* key : {"effective_start", "event_time", "recorded_time", "asserted_time"}) {
      if ((found = text_member(*time, key))) break;
    }
  }
  if (!found) found = text_member(payload, "clinical_date");
  if (!found) {
    if (const Json* first = first_value(payload)) found = text_member(*first, "t");
  }
  if (!found) return std::nullopt;
  return day_prefix(qm_base::trim_white_space(*found));
}

std::optional<std::string> extension_text(const DecryptedNode& node, std::string_view key) {
  const Json* extensions = member(node.payload, "extensions");
  if (!extensions) return std::nullopt;
  return trimmed_non_empty(text_member(*extensions, key));
}

std::pair<std::optional<std::string>, std::optional<std::string>> lab_range_and_flag(
    const DecryptedNode& node) {
  auto flag = extension_text(node, "abnormal_flag");
  if (!flag) flag = trimmed_non_empty(text_member(node.payload, "flag"));
  return {extension_text(node, "ref_range"), std::move(flag)};
}

std::optional<std::string> source_system(const DecryptedNode& node) {
  return trimmed_non_empty(text_member(node.payload, "source_system"));
}

std::optional<std::string> statement_code(const DecryptedNode& node) {
  const Json* statement = member(node.payload, "statement");
  const Json* codings = statement ? member(*statement, "codings") : nullptr;
  if (!codings || !codings->is_array()) return std::nullopt;
  for (const Json& coding : *codings) {
    const std::string* system = text_member(coding, "system");
    if (!system || qm_base::to_lower(*system).find("icd") == std::string::npos) continue;
    if (auto code = trimmed_non_empty(text_member(coding, "code"))) return code;
    break;
  }
  for (const Json& coding : *codings) {
    if (auto code = trimmed_non_empty(text_member(coding, "code"))) return code;
  }
  return std::nullopt;
}

std::optional<EntryCorrection> person_correction(const DecryptedNode& node) {
  if (node.source_kind != "PERSON") return std::nullopt;
  const Json* extensions = member(node.payload, "extensions");
  const Json* correction = extensions ? member(*extensions, "person_correction") : nullptr;
  if (!correction) return std::nullopt;
  const std::string* status = text_member(*correction, "status");
  if (!status) return std::nullopt;
  EntryCorrection out;
  out.status = std::string(qm_base::trim_white_space(*status));
  if (const std::string* at = text_member(*correction, "at")) out.at = day_prefix(*at);
  out.original_source_system =
      trimmed_non_empty(text_member(*correction, "original_source_system"));
  return out;
}

std::string format_number(double x) {
  if (std::abs(x) < 1e15 && std::trunc(x) == x) return fmt::format("{}", static_cast<long long>(x));
  std::string text = fmt::format("{:.6f}", x);
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  return text;
}

std::vector<SourcedText> distinct_statuses(const std::vector<const SummaryEntry*>& entries) {
  return distinct_by(entries, [](const SummaryEntry& e) { return e.fhir_status; });
}

std::vector<SourcedText> distinct_instructions(const std::vector<const SummaryEntry*>& entries) {
  return distinct_by(entries, [](const SummaryEntry& e) -> std::optional<std::string> {
    if (!e.sig) return std::nullopt;
    const std::string_view t = qm_base::trim_white_space(*e.sig);
    if (t.empty()) return std::nullopt;
    return std::string(t);
  });
}

std::optional<SummaryEntry> signal_entry(const DecryptedNode& node) {
  const Json& payload = node.payload;
  SummaryEntry entry;
  entry.category = category_of(payload);
  const std::string* kind_text = text_member(payload, "signal_kind");
  const std::string signal_kind = kind_text ? *kind_text : std::string();
  Json lab_probe = payload;
  if (lab_probe.is_object()) lab_probe["node_type"] = "Signal";
  if (entry.category == "lab" || qm_domain::is_lab_signal(lab_probe)) {
    entry.kind = SummaryEntryKind::Lab;
  } else if (entry.category == "vital" || std::find(std::begin(kVitalKinds), std::end(kVitalKinds),
                                                    signal_kind) != std::end(kVitalKinds)) {
    entry.kind = SummaryEntryKind::Vital;
  } else {
    entry.kind = SummaryEntryKind::Other;
  }
  const Json* statement = member(payload, "statement");
  const std::string* text = statement ? text_member(*statement, "text") : nullptr;
  if (!text || is_blank(*text)) return std::nullopt;
  entry.text = *text;

  const Json* first = first_value(payload);
  const Json* v = first ? member(*first, "v") : nullptr;
  const Json* statement_value = statement ? member(*statement, "value") : nullptr;
  if (v && v->is_number()) {
    entry.value = v->get<double>();
  } else if (statement_value && statement_value->is_number()) {
    entry.value = statement_value->get<double>();
  }
  if (v && v->is_string()) entry.value_text = v->get<std::string>();
  const std::string* unit = first ? text_member(*first, "unit") : nullptr;
  if (!unit && statement) unit = text_member(*statement, "units");
  if (unit && !unit->empty()) entry.unit = *unit;

  std::tie(entry.ref_range, entry.abnormal_flag) = lab_range_and_flag(node);
  entry.date = entry_date(node);
  entry.source = source_system(node);
  entry.code = statement_code(node);
  entry.fhir_status = fhir_status(node);
  entry.active = node.status == "active";
  return entry;
}

std::optional<SummaryEntry> claim_entry(const DecryptedNode& node) {
  const Json& payload = node.payload;
  SummaryEntry entry;
  static const std::pair<std::string_view, SummaryEntryKind> kKinds[] = {
      {"condition_claim", SummaryEntryKind::Condition},
      {"diagnosis_claim", SummaryEntryKind::Condition},
      {"medication_claim", SummaryEntryKind::Medication},
      {"allergy_claim", SummaryEntryKind::Allergy},
      {"lab_result_claim", SummaryEntryKind::Lab},
      {"vital_claim", SummaryEntryKind::Vital},
      {"procedure_claim", SummaryEntryKind::Procedure},
      {"immunization_claim", SummaryEntryKind::Immunization}};
  if (const std::string* claim_kind = text_member(payload, "claim_kind")) {
    for (const auto& [name, kind] : kKinds) {
      if (*claim_kind == name) entry.kind = kind;
    }
  }
  const Json* statement = member(payload, "statement");
  const std::string* text = statement ? text_member(*statement, "text") : nullptr;
  if (!text || is_blank(*text)) return std::nullopt;
  entry.text = *text;
  if (statement && statement->is_object()) {
    const Json* value = member(*statement, "value");
    if (value && value->is_number()) entry.value = value->get<double>();
    if (value && value->is_string()) entry.value_text = value->get<std::string>();
    const std::string* units = text_member(*statement, "units");
    if (units && !units->empty()) entry.unit = *units;
  }
  std::tie(entry.ref_range, entry.abnormal_flag) = lab_range_and_flag(node);
  entry.date = entry_date(node);
  entry.code = statement_code(node);
  entry.fhir_status = fhir_status(node);
  entry.correction = person_correction(node);
  entry.source = source_system(node);
  if (!entry.source && entry.correction) entry.source = entry.correction->original_source_system;
  entry.sig = extension_text(node, "sig");
  if (!entry.sig) entry.sig = extension_text(node, "dosage");
  entry.category = category_of(payload);
  entry.active = node.status == "active";
  return entry;
}

SummaryEntry visit_entry(const DecryptedNode& node) {
  SummaryEntry entry;
  entry.kind = SummaryEntryKind::Visit;
  const Json* statement = member(node.payload, "statement");
  const std::string* text = statement ? text_member(*statement, "text") : nullptr;
  entry.text = text && !is_blank(*text) ? *text : std::string("Visit");
  entry.category = category_of(node.payload);
  entry.date = entry_date(node);
  entry.source = source_system(node);
  entry.active = node.status == "active";
  return entry;
}

std::optional<EntryDose> entry_dose(const SummaryEntry& entry) {
  if (entry.value && entry.unit) {
    return EntryDose{&entry, format_number(*entry.value) + " " + qm_base::to_lower(*entry.unit)};
  }
  auto dose = dose_in(entry.text);
  if (!dose) dose = dose_in(entry.value_text.value_or(std::string()));
  if (!dose) return std::nullopt;
  return EntryDose{&entry, std::move(*dose)};
}

std::pair<std::vector<const SummaryEntry*>, std::vector<const SummaryEntry*>>
split_matching_entries(const std::vector<const SummaryEntry*>& entries,
                       const qm_base::Regex& expression) {
  std::pair<std::vector<const SummaryEntry*>, std::vector<const SummaryEntry*>> out;
  for (const SummaryEntry* entry : entries) {
    if (!entry) continue;
    const std::string test = entry->text + " " + entry->value_text.value_or(std::string());
    const auto found = expression.is_match(test);
    (found && *found ? out.first : out.second).push_back(entry);
  }
  return out;
}

const qm_base::Regex& no_known_allergy_pattern() {
  static const qm_base::Regex pattern =
      qm_base::Regex::compile_static(R"((?i)\bno known\b|\bnkda\b|\bnka\b)");
  return pattern;
}

std::vector<DatedGroupRow> dated_group_row(std::vector<EntryGroup> groups) {
  std::vector<DatedGroupRow> rows;
  for (auto& [key, members] : groups) {
    const auto entries = sorted_group(without_nulls(std::move(members)));
    DatedGroupRow row;
    if (!entries.empty()) row.name = entries.front()->text;
    std::set<std::string> dates;
    for (const SummaryEntry* e : entries) {
      if (!row.code && e->code) row.code = e->code;
      if (e->date) dates.insert(*e->date);
    }
    row.dates.assign(dates.begin(), dates.end());
    row.statuses = distinct_statuses(entries);
    row.correction = first_correction(entries);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<InstructionGroupRow> instruction_group_row(std::vector<EntryGroup> groups) {
  std::vector<InstructionGroupRow> rows;
  for (auto& [key, members] : groups) {
    const auto entries = sorted_group(without_nulls(std::move(members)));
    InstructionGroupRow row;
    if (!entries.empty()) row.name = entries.front()->text;
    row.instructions = distinct_instructions(entries);
    row.correction = first_correction(entries);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace qm_vault::personal_summary_html
