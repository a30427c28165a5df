// Claim kinds, node-type labels and coding-system families. The four tables
// are read from the embedded health-domain vocabulary by their own loader,
// each on first use. See claim_kinds.h.
#include "qm_domain/claim_kinds.h"

#include <qm_base/result.h>
#include <qm_base/unicode.h>

#include <algorithm>
#include <array>

#include "json_util.h"
#include "qm_domain/vocabulary.h"

namespace qm_domain {
namespace {

using qm_base::Json;

constexpr std::string_view kConditionClaim = "condition_claim";
constexpr std::array<std::string_view, 3> kConditionNames = {"condition_claim", "diagnosis_claim",
                                                             "problem_claim"};

// One parse per table, from the shared bytes of the embedded document.
Json parsed_vocabulary() {
  return json_util::parse_document(embedded_vocabulary_document(), "vocabulary parses").value;
}

const Json& object_or_empty(const Json& document, std::string_view key) {
  static const Json empty = Json::object();
  const Json* member = qm_base::get_member(document, key);
  return member != nullptr && member->is_object() ? *member : empty;
}

bool health_entry_of(const Json& value) {
  const Json* flag = qm_base::get_member(value, "health_entry");
  return flag != nullptr && flag->is_boolean() && flag->get<bool>();
}

// A label map: members with a string "one" and "many", in key order.
TextMap<KindLabel> label_map(std::string_view member) {
  const Json document = parsed_vocabulary();
  TextMap<KindLabel> labels;
  for (const auto& [key, value] : object_or_empty(document, member).items()) {
    const auto one = qm_base::get_str(value, "one");
    const auto many = qm_base::get_str(value, "many");
    if (one && many) labels.insert_or_assign(key, KindLabel{std::string(*one), std::string(*many)});
  }
  return labels;
}

const TextMap<KindLabel>& claim_kind_labels() {
  static const TextMap<KindLabel> labels = label_map("claim_kind_labels");
  return labels;
}

const TextMap<KindLabel>& node_type_labels() {
  static const TextMap<KindLabel> labels = label_map("node_type_labels");
  return labels;
}

// The claim kind as the tables key it: trimmed, canonical, ASCII-lower-cased.
std::string table_key(std::string_view kind) {
  return qm_base::ascii_lower(canonical_claim_kind(qm_base::trim_white_space(kind)));
}

struct SystemText {
  std::string_view text;
  CodeSystem family;
};

// Written forms recognised without a crosswalk (compared after trimming,
// lower-casing and dropping "urn:oid:").
const std::array<SystemText, 9> kSystemTexts = {{
    {"icd10", CodeSystem::Icd10Cm},
    {"icd-10", CodeSystem::Icd10Cm},
    {fhir_system::kIcd10, CodeSystem::Icd10Cm},
    {"2.16.840.1.113883.6.3", CodeSystem::Icd10Cm},
    {"2.16.840.1.113883.6.90", CodeSystem::Icd10Cm},
    {"snomed ct", CodeSystem::SnomedCt},
    {"2.16.840.1.113883.6.96", CodeSystem::SnomedCt},
    {"2.16.840.1.113883.6.1", CodeSystem::Loinc},
    {"2.16.840.1.113883.6.88", CodeSystem::RxNorm},
}};

}  // namespace

CodeSystem code_system(std::string_view system) {
  for (const Crosswalk& crosswalk : vocab().crosswalks) {
    if (!crosswalk.accepts(system)) continue;
    if (crosswalk.crosswalk_id == kIcd10CmCrosswalkId) return CodeSystem::Icd10Cm;
    if (crosswalk.crosswalk_id == kSnomedCtCrosswalkId) return CodeSystem::SnomedCt;
    if (crosswalk.crosswalk_id == kLoincCrosswalkId) return CodeSystem::Loinc;
    if (crosswalk.crosswalk_id == kRxNormCrosswalkId) return CodeSystem::RxNorm;
  }
  std::string lowered = qm_base::ascii_lower(qm_base::trim_white_space(system));
  if (lowered.empty()) return CodeSystem::Other;
  std::string_view rest = lowered;
  constexpr std::string_view kOidPrefix = "urn:oid:";
  if (rest.starts_with(kOidPrefix)) rest.remove_prefix(kOidPrefix.size());
  for (const SystemText& known : kSystemTexts) {
    if (rest == known.text) return known.family;
  }
  return CodeSystem::Other;
}

const KindLabel* node_type_label(std::string_view node_type) {
  const auto& labels = node_type_labels();
  const auto it = labels.find(node_type);
  return it == labels.end() ? nullptr : &it->second;
}

const KindLabel* claim_kind_label(std::string_view kind) {
  const auto& labels = claim_kind_labels();
  const auto it = labels.find(table_key(kind));
  return it == labels.end() ? nullptr : &it->second;
}

const std::vector<ClaimKindEntry>& claim_kind_entries() {
  static const std::vector<ClaimKindEntry> entries = [] {
    const Json document = parsed_vocabulary();
    std::vector<ClaimKindEntry> out;
    for (const auto& [key, value] : object_or_empty(document, "claim_kind_labels").items()) {
      const auto one = qm_base::get_str(value, "one");
      const auto many = qm_base::get_str(value, "many");
      if (!one || !many) continue;
      out.push_back({key, std::string(*one), std::string(*many), health_entry_of(value)});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.kind < b.kind; });
    return out;
  }();
  return entries;
}

const std::vector<MomentKindEntry>& moment_kind_entries() {
  static const std::vector<MomentKindEntry> entries = [] {
    const Json document = parsed_vocabulary();
    std::vector<MomentKindEntry> out;
    for (const auto& [key, value] : object_or_empty(document, "moment_kinds").items()) {
      out.push_back({key, health_entry_of(value)});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.kind < b.kind; });
    return out;
  }();
  return entries;
}

std::string canonical_claim_kind(std::string_view kind) {
  if (is_condition_claim_kind(kind)) return std::string(kConditionClaim);
  return std::string(kind);
}

bool is_condition_claim_kind(std::string_view kind) {
  const std::string_view trimmed = qm_base::trim_white_space(kind);
  return std::any_of(kConditionNames.begin(), kConditionNames.end(), [&](std::string_view name) {
    return qm_base::eq_ignore_ascii_case(trimmed, name);
  });
}

bool is_health_entry_claim_kind(std::string_view kind) {
  const std::string key = table_key(kind);
  for (const ClaimKindEntry& entry : claim_kind_entries()) {
    if (entry.kind == key) return entry.health_entry;
  }
  return false;
}

bool is_health_entry_moment_kind(std::string_view kind) {
  const std::string_view trimmed = qm_base::trim_white_space(kind);
  for (const MomentKindEntry& entry : moment_kind_entries()) {
    if (entry.kind == trimmed) return entry.health_entry;
  }
  return false;
}

}  // namespace qm_domain
