// The health-domain vocabulary loader: builds a Vocabulary from the embedded
// vocabulary, body-place and crosswalk documents, and holds the shared
// instance returned by vocab(). See vocabulary.h.
#include "qm_domain/vocabulary.h"

#include <qm_base/record.h>
#include <qm_base/result.h>

#include <algorithm>
#include <array>
#include <tuple>

#include "embedded_data.h"
#include "json_util.h"
#include "qm_domain/lab.h"

namespace qm_domain {
namespace {

using qm_base::Json;

// File names of the embedded documents.
constexpr std::string_view kVocabularyFile = "health_domain_vocabulary.json";
constexpr std::string_view kBodyPlaceFile = "body_place_vocabulary.json";

struct CrosswalkFile {
  std::string_view crosswalk_id;
  std::string_view file;
};
// In the order the shared vocabulary keeps them.
constexpr std::array<CrosswalkFile, 4> kCrosswalkFiles = {{
    {kIcd10CmCrosswalkId, "crosswalk_icd10cm_health_domain.json"},
    {kSnomedCtCrosswalkId, "crosswalk_snomedct_health_domain.json"},
    {kLoincCrosswalkId, "crosswalk_loinc_health_domain.json"},
    {kRxNormCrosswalkId, "crosswalk_rxnorm_health_domain.json"},
}};

[[noreturn]] void stop(const std::string& message) { throw qm_base::ProgrammingError(message); }

HealthDomain domain_or_stop(std::string_view id) {
  const auto domain = try_from_str<HealthDomain>(id);
  if (!domain) stop("vocabulary names unknown domain " + json_util::quoted(id));
  return *domain;
}

BodyPlace place_or_stop(std::string_view id) {
  const auto place = try_from_str<BodyPlace>(id);
  if (!place) stop("vocabulary names unknown place " + json_util::quoted(id));
  return *place;
}

std::string text_or_empty(const Json& entry, std::string_view key) {
  return std::string(qm_base::get_str(entry, key).value_or(std::string_view{}));
}

// The string elements of an array member, each converted; non-strings are
// skipped, and a member that is not an array gives an empty list.
template <class T, class Convert>
std::vector<T> string_list(const Json& entry, std::string_view key, Convert convert) {
  std::vector<T> out;
  const Json* list = qm_base::get_member(entry, key);
  if (list == nullptr || !list->is_array()) return out;
  for (const Json& element : *list) {
    if (element.is_string()) out.push_back(convert(element.get_ref<const std::string&>()));
  }
  return out;
}

HealthDomainInfo read_domain(const Json& entry) {
  const auto id = qm_base::get_str(entry, "id");
  if (!id) stop("id");
  HealthDomainInfo info;
  info.id = domain_or_stop(*id);
  info.label = text_or_empty(entry, "label");
  if (const auto short_label = qm_base::get_str(entry, "short_label")) {
    info.short_label = std::string(*short_label);
  }
  info.order = json_util::u32_or_zero(qm_base::get_member(entry, "order"));
  info.band = text_or_empty(entry, "band");
  info.definition = text_or_empty(entry, "definition");
  info.default_places = string_list<BodyPlace>(entry, "default_places", place_or_stop);
  return info;
}

FixedPlacement read_fixed_placement(const Json& entry) {
  const auto primary = qm_base::get_str(entry, "primary");
  if (!primary) stop("primary");
  FixedPlacement placement;
  placement.primary = domain_or_stop(*primary);
  placement.secondary = string_list<HealthDomain>(entry, "secondary", domain_or_stop);
  placement.places = string_list<BodyPlace>(entry, "places", place_or_stop);
  return placement;
}

SignalKindRule read_signal_kind_rule(const Json& entry) {
  const auto rule = qm_base::get_str(entry, "rule");
  if (rule == "extensions_metric") return {SignalKindRule::Kind::ExtensionsMetric, {}};
  if (rule == "rolled_up_kind") return {SignalKindRule::Kind::RolledUpKind, {}};
  return {SignalKindRule::Kind::Fixed, read_fixed_placement(entry)};
}

MomentRule read_moment_rule(const Json& entry) {
  std::optional<FixedPlacement> fallback;
  if (const Json* f = qm_base::get_member(entry, "fallback"); f != nullptr && !f->is_null()) {
    fallback = read_fixed_placement(*f);
  }
  const auto rule = qm_base::get_str(entry, "rule");
  if (!rule) stop("rule");
  using Kind = MomentRule::Kind;
  if (*rule == "fixed") return {Kind::Fixed, read_fixed_placement(entry)};
  if (*rule == "fixed_plus_body_location") {
    return {Kind::FixedPlusBodyLocation, read_fixed_placement(entry)};
  }
  if (*rule == "body_location") return {Kind::BodyLocation, std::move(fallback)};
  if (*rule == "referenced_claims") return {Kind::ReferencedClaims, std::move(fallback)};
  if (*rule == "related_signals") return {Kind::RelatedSignals, std::move(fallback)};
  stop("unknown moment rule " + std::string(*rule));
}

const Json& object_member_or_stop(const Json& document, std::string_view key,
                                  std::string_view message) {
  const Json* m = qm_base::get_member(document, key);
  if (m == nullptr || !m->is_object()) stop(std::string(message));
  return *m;
}

// The body-place document read as its two required members; the place entries
// stay generic JSON values for the second step.
struct RawPlaces {
  std::vector<std::string> ignored_words;
  std::vector<Json> places;
};

}  // namespace
}  // namespace qm_domain

// `ignored_words` (strings) and `places` (any values); other members are
// skipped, a repeated member is refused.
template <>
struct qm_base::RecordFields<qm_domain::RawPlaces> {
  using R = qm_domain::RawPlaces;
  static constexpr std::string_view name = "RawPlaces";
  static inline const auto fields = std::tuple{
      qm_base::required("ignored_words", &R::ignored_words),
      qm_base::required("places", &R::places),
  };
};

namespace qm_domain {
namespace {

constexpr std::string_view kBodyPlacesUnreadable = "BodyPlace vocabulary parses";

// Reads the body-place document. Stops with "BodyPlace vocabulary parses:
// <reader error>".
RawPlaces read_raw_places(std::string_view text) {
  const qm_base::ParsedJson parsed = json_util::parse_document(text, kBodyPlacesUnreadable);
  auto raw = qm_base::read_json<RawPlaces>(
      qm_base::JsonNode(parsed.value, &parsed.duplicates, std::string()));
  if (!raw) stop(std::string(kBodyPlacesUnreadable) + ": " + raw.error().message());
  return std::move(*raw);
}

BodyPlaceInfo read_place(const Json& entry, TextMap<BodyPlace>& place_terms) {
  const auto id = qm_base::get_str(entry, "id");
  if (!id) stop("id");
  BodyPlaceInfo info;
  info.id = place_or_stop(*id);
  info.terms =
      string_list<std::string>(entry, "terms", [](const std::string& term) { return term; });
  for (const std::string& term : info.terms) place_terms.insert_or_assign(term, info.id);
  info.label = text_or_empty(entry, "label");
  info.kind = text_or_empty(entry, "kind");
  if (const auto parent = qm_base::get_str(entry, "parent")) {
    info.parent = place_or_stop(*parent);
  }
  info.order = json_util::u32_or_zero(qm_base::get_member(entry, "order"));
  info.domains = string_list<HealthDomain>(entry, "domains", domain_or_stop);
  return info;
}

std::vector<std::string> split_words(std::string_view phrase) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (true) {
    const std::size_t space = phrase.find(' ', start);
    words.emplace_back(phrase.substr(start, space - start));
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  return words;
}

}  // namespace

std::string normalize_place_phrase(std::string_view phrase,
                                   const std::vector<std::string>& ignored_words) {
  std::string out;
  bool first = true;
  for (const std::string& piece : split_words(phrase)) {
    if (std::find(ignored_words.begin(), ignored_words.end(), piece) != ignored_words.end()) {
      continue;
    }
    if (!first) out.push_back(' ');
    out += piece;
    first = false;
  }
  return out;
}

Vocabulary Vocabulary::from_json(std::string_view vocabulary_json,
                                 std::string_view body_places_json,
                                 const std::vector<std::string_view>& crosswalk_jsons,
                                 bool with_lab_qualifiers) {
  const Json document =
      json_util::parse_document(vocabulary_json, "HealthDomain vocabulary parses").value;
  RawPlaces raw = read_raw_places(body_places_json);
  Vocabulary v;

  const Json* domains = qm_base::get_member(document, "domains");
  if (domains == nullptr || !domains->is_array()) stop("domains");
  for (const Json& entry : *domains) v.domains.push_back(read_domain(entry));

  for (const Json& entry : raw.places) v.places.push_back(read_place(entry, v.place_terms));
  v.ignored_words = std::move(raw.ignored_words);

  for (const auto& [kind, entry] :
       object_member_or_stop(document, "signal_kinds", "signal_kinds").items()) {
    v.signal_kinds.insert_or_assign(kind, read_signal_kind_rule(entry));
  }
  for (const auto& [alias, kind] :
       object_member_or_stop(document, "signal_kind_aliases", "aliases").items()) {
    v.signal_kind_aliases.insert_or_assign(alias, kind.is_string() ? kind.get<std::string>() : "");
  }
  for (const auto& [kind, entry] :
       object_member_or_stop(document, "moment_kinds", "moment_kinds").items()) {
    v.moment_kinds.insert_or_assign(kind, read_moment_rule(entry));
  }

  // Add the normalised form of every place term, never remapping a term. The
  // places are walked in document order so that the result is the same in
  // every run.
  for (const BodyPlaceInfo& place : v.places) {
    for (const std::string& term : place.terms) {
      const auto mapped = v.place_terms.find(term);
      if (mapped == v.place_terms.end()) continue;
      v.place_terms.try_emplace(normalize_place_phrase(term, v.ignored_words), mapped->second);
    }
  }

  for (std::string_view text : crosswalk_jsons) v.crosswalks.push_back(Crosswalk::parse(text));

  if (with_lab_qualifiers) {
    v.urine_words = built_in_urine_words();
    v.lab_qualifier_phrases = built_in_lab_qualifier_phrases();
  }

  for (const auto& [term, entry] :
       object_member_or_stop(document, "symptom_terms", "symptom_terms").items()) {
    v.symptom_terms_map.insert_or_assign(term, read_fixed_placement(entry));
  }
  for (const auto& [key, entry] :
       object_member_or_stop(document, "lab_analyte_terms", "lab_analyte_terms").items()) {
    v.lab_analyte_terms.insert_or_assign(key, read_fixed_placement(entry));
  }
  return v;
}

const HealthDomainInfo& Vocabulary::domain_info(HealthDomain domain) const {
  for (const HealthDomainInfo& entry : domains) {
    if (entry.id == domain) return entry;
  }
  stop("vocabulary covers every HealthDomain (tested)");
}

const BodyPlaceInfo& Vocabulary::place_info(BodyPlace place) const {
  for (const BodyPlaceInfo& entry : places) {
    if (entry.id == place) return entry;
  }
  stop("vocabulary covers every BodyPlace (tested)");
}

std::vector<std::string_view> Vocabulary::lab_term_keys() const {
  std::vector<std::string_view> keys;
  keys.reserve(lab_analyte_terms.size());
  for (const auto& [key, placement] : lab_analyte_terms) keys.emplace_back(key);
  return keys;
}

bool Vocabulary::is_rxnorm_system(std::string_view system) const {
  const Crosswalk* rxnorm = crosswalk(kRxNormCrosswalkId);
  return rxnorm != nullptr && rxnorm->accepts(system);
}

const Crosswalk* Vocabulary::crosswalk(std::string_view crosswalk_id) const {
  for (const Crosswalk& c : crosswalks) {
    if (c.crosswalk_id == crosswalk_id) return &c;
  }
  return nullptr;
}

std::string_view embedded_vocabulary_document() noexcept {
  return qm_domain_embedded::file(kVocabularyFile);
}

std::string_view embedded_body_place_document() noexcept {
  return qm_domain_embedded::file(kBodyPlaceFile);
}

std::string_view embedded_crosswalk_document(std::string_view crosswalk_id) noexcept {
  for (const CrosswalkFile& f : kCrosswalkFiles) {
    if (f.crosswalk_id == crosswalk_id) return qm_domain_embedded::file(f.file);
  }
  return {};
}

const Vocabulary& vocab() {
  // A throwing initialiser leaves the static unbuilt, so the next call builds
  // again; concurrent first callers wait for the one build.
  static const Vocabulary shared = [] {
    std::vector<std::string_view> crosswalks;
    crosswalks.reserve(kCrosswalkFiles.size());
    for (const CrosswalkFile& f : kCrosswalkFiles) {
      crosswalks.push_back(qm_domain_embedded::file(f.file));
    }
    return Vocabulary::from_json(embedded_vocabulary_document(), embedded_body_place_document(),
                                 crosswalks, /*with_lab_qualifiers=*/true);
  }();
  return shared;
}

}  // namespace qm_domain
