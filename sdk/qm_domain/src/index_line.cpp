// Index lines from graph nodes: classify, title, date, key and place one vault
// node as a history index line.
//
// Payloads come from imports and from the person's own entries, so every
// member is read leniently: a member that is missing or of another JSON type
// counts as missing, and the field that needs it stays absent. Three ways of
// reading a text recur: trimmed (white space removed, counts when not empty),
// raw (a non-empty string copied exactly) and any string (even empty).
#include "qm_domain/index_line.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>

#include "index_text.h"
#include "qm_base/json.h"
#include "qm_base/time.h"
#include "qm_base/unicode.h"
#include "qm_domain/claim_kinds.h"
#include "qm_domain/clinical_time.h"
#include "qm_domain/health_domain.h"
#include "qm_domain/lab.h"
#include "qm_domain/vaccine.h"
#include "qm_domain/vocabulary.h"

namespace qm_domain {
namespace {

using qm_base::Json;
using Path = std::initializer_list<std::string_view>;

constexpr std::size_t kLabelLimit = 120;

// The value at a dotted path of objects, or nullptr when any step is missing
// or not an object.
const Json* at_path(const Json& payload, Path path) {
  const Json* current = &payload;
  for (const std::string_view key : path) {
    current = qm_base::get_member(*current, key);
    if (current == nullptr) return nullptr;
  }
  return current;
}

std::optional<std::string_view> any_string(const Json& payload, Path path) {
  const Json* value = at_path(payload, path);
  if (value == nullptr) return std::nullopt;
  return qm_base::as_str(*value);
}

std::optional<std::string_view> trimmed_text(const Json& payload, Path path) {
  const auto text = any_string(payload, path);
  if (!text) return std::nullopt;
  const std::string_view trimmed = qm_base::trim_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

std::optional<std::string> raw_text(const Json& payload, Path path) {
  const auto text = any_string(payload, path);
  if (!text || text->empty()) return std::nullopt;
  return std::string(*text);
}

// The first path whose trimmed text counts.
std::optional<std::string_view> first_trimmed(const Json& payload,
                                              std::initializer_list<Path> paths) {
  for (const Path& path : paths) {
    if (auto text = trimmed_text(payload, path)) return text;
  }
  return std::nullopt;
}

std::optional<std::string> owned(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

bool one_of(std::string_view text, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), text) != words.end();
}

bool is_context_entry(const Json& payload) {
  if (const auto subject = trimmed_text(payload, {"extensions", "fact_subject"})) {
    if (qm_base::ascii_lower(*subject).starts_with("family")) return true;
  }
  const auto kind = first_trimmed(payload, {{"category"}, {"subtype"}, {"context_kind"}});
  if (!kind) return false;
  std::string normal = qm_base::ascii_lower(*kind);
  std::replace_if(
      normal.begin(), normal.end(), [](char c) { return c == ' ' || c == '-'; }, '_');
  return one_of(normal, {"sdoh", "social", "family", "social_history", "family_history"});
}

Json copy_or_null(const Json* value) { return value != nullptr ? *value : Json(nullptr); }

bool is_lab_entry(std::string_view node_type, const Json& payload) {
  Json probe = Json::object();
  probe["node_type"] = std::string(node_type);
  probe["category"] = copy_or_null(at_path(payload, {"category"}));
  probe["signal_kind"] = copy_or_null(at_path(payload, {"signal_kind"}));
  probe["statement"] =
      Json::object({{"codings", copy_or_null(at_path(payload, {"statement", "codings"}))}});
  return is_lab_signal_with(vocab(), probe);
}

EntryKind claim_entry_kind(std::string_view kind) {
  if (is_condition_claim_kind(kind)) return EntryKind::Condition;
  if (kind == "allergy_claim") return EntryKind::Allergy;
  if (kind == "medication_claim") return EntryKind::Medication;
  if (kind == "immunization_claim") return EntryKind::Immunization;
  if (kind == "lab_result_claim") return EntryKind::Lab;
  if (kind == "vital_claim") return EntryKind::Measurement;
  if (one_of(kind, {"procedure_claim", "device_claim", "implant_claim"}))
    return EntryKind::Procedure;
  if (kind == "symptom_claim") return EntryKind::Event;
  if (one_of(kind,
             {"behavior_claim", "sdoh_claim", "social_history_claim", "family_history_claim"})) {
    return EntryKind::Context;
  }
  return EntryKind::Unknown;
}

// The codings of `statement.codings`, then of the top-level "codings", each
// (system, code) pair trimmed and kept once, in order of first appearance.
std::vector<LineCoding> line_codings(const Json& payload, bool include_top_level) {
  std::vector<LineCoding> codings;
  const auto visit = [&codings](const Json* list) {
    if (list == nullptr) return;
    const Json::array_t* array = qm_base::as_array(*list);
    if (array == nullptr) return;
    for (const Json& element : *array) {
      const auto system = trimmed_text(element, {"system"});
      const auto code = trimmed_text(element, {"code"});
      if (!system || !code) continue;
      LineCoding coding{std::string(*system), std::string(*code)};
      if (std::find(codings.begin(), codings.end(), coding) == codings.end())
        codings.push_back(std::move(coding));
    }
  };
  visit(at_path(payload, {"statement", "codings"}));
  if (include_top_level) visit(at_path(payload, {"codings"}));
  return codings;
}

std::optional<std::string> line_date(std::string_view node_type, const Json& payload) {
  if (auto time = clinical_time::clinical_time(node_type, payload)) return std::move(time->date);
  const Json* observed = at_path(payload, {"extensions", "observed_at_ms"});
  if (observed == nullptr) return std::nullopt;
  const auto ms = qm_base::as_i64(*observed);
  if (!ms) return std::nullopt;
  const auto day = record_day_from_unix_ms(*ms);
  if (!day) return std::nullopt;
  return qm_base::format_ymd(*day);
}

std::string_view specimen_word(Specimen specimen) {
  switch (specimen) {
    case Specimen::Serum:
      return "serum";
    case Specimen::Plasma:
      return "plasma";
    case Specimen::Blood:
      return "blood";
    case Specimen::Urine:
      return "urine";
    case Specimen::Unspecified:
      break;
  }
  return {};
}

void fill_series(IndexLine& line, const Json& payload) {
  switch (line.kind) {
    case EntryKind::Immunization: {
      std::vector<CodingRef> codings;
      codings.reserve(line.codings.size());
      for (const LineCoding& coding : line.codings) codings.push_back({coding.system, coding.code});
      if (auto series = vaccine_families().series(line.label, codings)) {
        line.series = std::move(series->key);
        line.series_also = std::move(series->also);
      }
      return;
    }
    case EntryKind::Medication: {
      if (auto identity = trimmed_text(payload, {"identity_sans_date"})) {
        line.series = std::string(*identity);
      } else if (std::string words = index_text::label_words(line.label); !words.empty()) {
        line.series = std::move(words);
      }
      return;
    }
    case EntryKind::Lab: {
      const LabNameKey key = lab_name_key_with(vocab(), line.label);
      if (key.key.empty()) return;
      const std::string_view specimen = specimen_word(key.specimen);
      line.series = specimen.empty() ? key.key : key.key + ":" + std::string(specimen);
      return;
    }
    case EntryKind::Measurement: {
      const auto signal_kind = trimmed_text(payload, {"signal_kind"});
      std::string words = index_text::label_words(line.label);
      if (signal_kind && !one_of(*signal_kind, {"lab_result", "vital", "lab"})) {
        std::string series(*signal_kind);
        if (!words.empty()) series += "|" + words;
        line.series = std::move(series);
      } else if (!words.empty()) {
        line.series = std::move(words);
      }
      return;
    }
    default:
      return;
  }
}

void fill_values(IndexLine& line, const Json& payload) {
  const Json* first_reading = nullptr;
  if (const Json* values = at_path(payload, {"values"})) {
    const Json::array_t* array = qm_base::as_array(*values);
    if (array != nullptr && !array->empty()) first_reading = &array->front();
  }
  const Json* statement_value = at_path(payload, {"statement", "value"});
  std::optional<double> value =
      statement_value != nullptr ? qm_base::as_f64(*statement_value) : std::nullopt;
  if (!value && first_reading != nullptr) {
    if (const Json* v = at_path(*first_reading, {"v"})) value = qm_base::as_f64(*v);
  }
  // A unit or flag never stands without its value.
  if (!value) return;
  line.value = value;
  auto unit = first_trimmed(payload, {{"statement", "units"}, {"statement", "unit"}});
  if (!unit && first_reading != nullptr) unit = trimmed_text(*first_reading, {"unit"});
  line.unit = owned(unit);
  line.flag = owned(first_trimmed(payload, {{"extensions", "flag"},
                                            {"extensions", "abnormal_flag"},
                                            {"extensions", "interpretation"},
                                            {"statement", "flag"}}));
}

LineClaim line_claim(const LineNode& node, const Json& payload) {
  LineClaim claim;
  claim.claim_kind = raw_text(payload, {"claim_kind"});
  claim.verification_status = raw_text(payload, {"extensions", "verification_status"});
  if (const Json* self = at_path(payload, {"extensions", "self_reported"})) {
    claim.self_reported = qm_base::as_bool(*self).value_or(false);
  }
  if (node.statement_digest) claim.statement_digest = std::string(*node.statement_digest);
  claim.effective_end = raw_text(payload, {"time", "effective_end"});
  claim.fhir_status = raw_text(payload, {"extensions", "fhir_status"});
  if (claim.claim_kind) {
    if (const auto field = own_status_field(*claim.claim_kind)) {
      claim.status_own = raw_text(payload, {"extensions", *field});
    }
  }
  claim.statement_codings = line_codings(payload, /*include_top_level=*/false);
  return claim;
}

bool is_dose_piece(std::string_view piece) {
  static constexpr std::array<std::string_view, 19> kDoseWords = {
      "g",    "mg",   "ml",   "iu",   "er",    "xr",     "sr",      "mcg",     "tab",      "cap",
      "unit", "tabs", "caps", "oral", "units", "tablet", "tablets", "capsule", "capsules",
  };
  if (std::all_of(piece.begin(), piece.end(),
                  [](char c) { return (c >= '0' && c <= '9') || c == '.'; })) {
    return true;
  }
  return std::find(kDoseWords.begin(), kDoseWords.end(), piece) != kDoseWords.end();
}

}  // namespace

EntryKind entry_kind(std::string_view node_type, const Json& payload) {
  if (node_type == "Claim") {
    if (is_context_entry(payload)) return EntryKind::Context;
    std::string kind;
    if (const auto written = trimmed_text(payload, {"claim_kind"})) {
      kind = qm_base::ascii_lower(*written);
    } else if (const auto derived = derive_claim_kind(payload, node_type)) {
      kind = std::string(*derived);
    } else {
      return EntryKind::Unknown;
    }
    return claim_entry_kind(kind);
  }
  if (node_type == "Signal") {
    if (const auto category = first_trimmed(payload, {{"category"}, {"signal_kind"}})) {
      const std::string lowered = qm_base::ascii_lower(*category);
      if (lowered == "vaccination" || lowered == "immunization") return EntryKind::Immunization;
    }
    if (is_context_entry(payload)) return EntryKind::Context;
    return is_lab_entry(node_type, payload) ? EntryKind::Lab : EntryKind::Measurement;
  }
  if (node_type == "Device") return EntryKind::Procedure;
  if (node_type == "Encounter") return EntryKind::Encounter;
  if (node_type == "LifeMoment") return EntryKind::Event;
  if (node_type == "Document") {
    const auto kind = trimmed_text(payload, {"extensions", "kind"});
    if (kind && (*kind == "primora_intake" || *kind == "primora_summary"))
      return EntryKind::SummaryDocument;
    return EntryKind::Document;
  }
  if (one_of(node_type, {"Person", "Location", "Collection", "Organization", "HistoryIndex",
                         "ConsentSnapshot", "ProvenanceRecord"})) {
    return EntryKind::Header;
  }
  return EntryKind::Unknown;
}

std::string entry_label(std::string_view fallback, const Json& payload) {
  std::optional<std::string_view> source = trimmed_text(payload, {"statement", "text"});
  if (!source) source = trimmed_text(payload, {"statement"});
  if (!source) {
    source = first_trimmed(payload, {{"title"},
                                     {"display"},
                                     {"label"},
                                     {"service_type"},
                                     {"extensions", "fhir_type_text"},
                                     {"filename"},
                                     {"extensions", "filename"},
                                     {"moment_kind"},
                                     {"encounter_kind"},
                                     {"signal_kind"},
                                     {"extensions", "kind"},
                                     {"name"}});
  }
  std::string joined;
  for (const std::string_view piece : qm_base::split_white_space(source.value_or(fallback))) {
    if (!joined.empty()) joined.push_back(' ');
    joined.append(piece);
  }
  return std::string(qm_base::truncate_code_points(joined, kLabelLimit));
}

std::optional<std::string_view> derive_claim_kind(const Json& payload, std::string_view fallback) {
  std::optional<std::string_view> source;
  for (const std::string_view key : {"category", "subtype", "node_subtype"}) {
    source = any_string(payload, {key});
    if (source) break;
  }
  const std::string text = qm_base::to_lower(source.value_or(fallback));
  const auto contains_any = [&text](std::initializer_list<std::string_view> parts) {
    return std::any_of(parts.begin(), parts.end(), [&text](std::string_view part) {
      return text.find(part) != std::string::npos;
    });
  };
  if (contains_any({"medication", "drug", "rxnorm"})) return "medication_claim";
  if (contains_any({"allerg", "intoleran"})) return "allergy_claim";
  if (contains_any({"lab", "result", "analyte"})) return "lab_result_claim";
  if (contains_any({"vital"})) return "vital_claim";
  if (contains_any({"procedure", "surg"})) return "procedure_claim";
  if (contains_any({"condition", "problem", "diagnos"})) return "condition_claim";
  return std::nullopt;
}

std::optional<std::string_view> claim_family(std::string_view kind) {
  if (kind == "medication_claim") return "medication";
  if (is_condition_claim_kind(kind)) return "condition";
  return std::nullopt;
}

std::optional<std::string_view> own_status_field(std::string_view kind) {
  if (kind == "medication_claim") return "fhir_status";
  if (is_condition_claim_kind(kind)) return "clinical_status";
  return std::nullopt;
}

std::string statement_key(std::string_view text, std::string_view family) {
  const std::string lowered = qm_base::to_lower(text);
  const bool medication = family == "medication";
  std::string out;
  const auto finish_piece = [&](std::string_view piece) {
    const std::size_t first = piece.find_first_not_of('.');
    if (first == std::string_view::npos) return;
    piece = piece.substr(first, piece.find_last_not_of('.') - first + 1);
    if (medication && is_dose_piece(piece)) return;
    if (!out.empty()) out.push_back(' ');
    out.append(piece);
  };
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < lowered.size();) {
    const auto decoded = qm_base::decode_utf8(lowered, pos);
    const char32_t cp = decoded ? decoded->code_point : U'\uFFFD';
    const std::size_t length = decoded ? decoded->length : 1;
    if (cp != U'.' && !qm_base::is_alphanumeric(cp)) {
      finish_piece(std::string_view(lowered).substr(start, pos - start));
      start = pos + length;
    }
    pos += length;
  }
  finish_piece(std::string_view(lowered).substr(start));
  return out;
}

std::optional<std::string> statement_digest_key(const Json& payload) {
  const auto kind = any_string(payload, {"claim_kind"});
  if (!kind) return std::nullopt;
  const auto family = claim_family(*kind);
  if (!family) return std::nullopt;
  const auto text = any_string(payload, {"statement", "text"});
  if (!text) return std::nullopt;
  const std::string key = statement_key(*text, *family);
  if (key.empty()) return std::nullopt;
  return "stmt2:" + std::string(*family) + ":" + key;
}

LinePlacement line_placement(const NqmPlacement& placement) {
  LinePlacement out;
  out.domain = std::string(id(placement.domain));
  if (placement.place) out.place = std::string(id(*placement.place));
  out.secondary.reserve(placement.secondary.size());
  for (const HealthDomain domain : placement.secondary) out.secondary.emplace_back(id(domain));
  return out;
}

IndexLine index_line_from_node(const LineNode& node, const Json& payload,
                               const LinePlacement* placement, bool with_values) {
  IndexLine line;
  line.node_id = std::string(node.node_id);
  line.payload_hash = std::string(node.payload_hash);
  line.node_type = std::string(node.node_type);
  line.node_class = std::string(node.node_class);
  if (node.dedup_key) line.dedup_key = std::string(*node.dedup_key);
  line.identity_sans_date = owned(trimmed_text(payload, {"identity_sans_date"}));
  line.kind = entry_kind(node.node_type, payload);
  line.label = entry_label(node.node_type, payload);
  line.date = line_date(node.node_type, payload);
  line.end = owned(first_trimmed(payload, {{"time", "effective_end"},
                                           {"time", "end_time"},
                                           {"time", "end"},
                                           {"extensions", "period_end"},
                                           {"extensions", "abatement"},
                                           {"extensions", "effective_end"}}));
  line.status_src = owned(first_trimmed(payload, {{"extensions", "clinical_status"},
                                                  {"extensions", "fhir_status"},
                                                  {"clinical_status"},
                                                  {"extensions", "verification_status"}}));
  line.codings = line_codings(payload, /*include_top_level=*/true);
  fill_series(line, payload);
  if (with_values && (line.kind == EntryKind::Lab || line.kind == EntryKind::Measurement)) {
    fill_values(line, payload);
  }
  if (placement != nullptr) line.placement = *placement;
  line.source_document =
      owned(first_trimmed(payload, {{"extensions", "source_document"}, {"source_document"}}));
  if (node.node_type == "Claim") line.claim = line_claim(node, payload);
  return line;
}

}  // namespace qm_domain
