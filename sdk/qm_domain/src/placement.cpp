// Record placement: the rules that place records and single facts in health
// domains and body places, and the merge of their answers. See placement.h.
#include "qm_domain/placement.h"

#include <qm_base/json.h>
#include <qm_base/unicode.h>

#include <algorithm>
#include <array>

#include "qm_domain/lab.h"

namespace qm_domain {
namespace {

using qm_base::Json;

template <class T>
bool contains(const std::vector<T>& list, const T& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

template <class T>
void push_unique(std::vector<T>& list, const T& value) {
  if (!contains(list, value)) list.push_back(value);
}

// The codings of a JSON array: objects whose "system" and "code" are strings.
void append_codings(const Json* array, std::vector<Coding>& out) {
  if (array == nullptr || !array->is_array()) return;
  for (const Json& element : *array) {
    const auto system = qm_base::get_str(element, "system");
    const auto code = qm_base::get_str(element, "code");
    if (system && code) out.push_back({std::string(*system), std::string(*code)});
  }
}

std::optional<std::string_view> string_at(const Json& payload, std::string_view pointer) {
  const Json* value = qm_base::json_pointer(payload, pointer);
  if (value == nullptr) return std::nullopt;
  return qm_base::as_str(*value);
}

Placement with_defaults(Placement placement, const Vocabulary& vocabulary) {
  placement.with_default_places(vocabulary);
  return placement;
}

Placement from_fixed(const FixedPlacement& fixed, Basis basis) {
  return Placement::make(fixed.primary, fixed.secondary, fixed.places, std::move(basis));
}

// A lab name placed by its analyte, or unplaced when no analyte was found.
Placement place_lab_text(const Vocabulary& vocabulary, std::string_view text) {
  Placement placement = place_lab_with(vocabulary, text);
  const bool found = std::any_of(placement.basis.begin(), placement.basis.end(),
                                 [](const Basis& b) { return b.is<Basis::LabAnalyte>(); });
  return found ? placement : Placement::unplaced();
}

// Every place in order, each with its domains; a place without domains adds
// nothing (an empty domain list names no primary).
Placement place_body_places(const Vocabulary& vocabulary, const std::vector<BodyPlace>& places,
                            std::string_view text) {
  Placement placement = Placement::unplaced();
  for (BodyPlace place : places) {
    const std::vector<HealthDomain>& domains = vocabulary.place_info(place).domains;
    if (domains.empty()) continue;
    placement.merge(Placement::make(domains.front(),
                                    std::vector<HealthDomain>(domains.begin() + 1, domains.end()),
                                    {place}, Basis::BodyLocation{place, std::string(text)}));
  }
  return placement;
}

std::optional<BodyPlace> place_for_term(const Vocabulary& vocabulary, std::string_view term) {
  if (const auto it = vocabulary.place_terms.find(term); it != vocabulary.place_terms.end()) {
    return it->second;
  }
  const std::string normal = normalize_place_phrase(term, vocabulary.ignored_words);
  if (const auto it = vocabulary.place_terms.find(normal); it != vocabulary.place_terms.end()) {
    return it->second;
  }
  return std::nullopt;
}

// Replaces every non-overlapping `from`, left to right.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t hit = text.find(from, start);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(start, hit - start));
    out.append(to);
    start = hit + from.size();
  }
  out.append(text.substr(start));
  return out;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t hit = text.find(separator, start);
    pieces.push_back(text.substr(start, hit - start));
    if (hit == std::string_view::npos) break;
    start = hit + 1;
  }
  return pieces;
}

Placement moment_fallback(const Vocabulary& vocabulary, const MomentRule& rule,
                          std::string_view kind) {
  if (!rule.placement) return Placement::unplaced();
  return with_defaults(from_fixed(*rule.placement, Basis::Fallback{std::string(kind)}), vocabulary);
}

Placement moment_body_placement(const Vocabulary& vocabulary,
                                std::optional<std::string_view> body_site,
                                std::optional<std::string_view> anatomy_ref) {
  if (anatomy_ref) {
    if (const auto place = try_from_str<BodyPlace>(*anatomy_ref)) {
      return place_body_places(vocabulary, {*place}, id(*place));
    }
  }
  if (body_site) return place_body_site_with(vocabulary, *body_site);
  return Placement::unplaced();
}

// The placement a moment's own rule gives, before linked records are weighed.
Placement place_moment_by_rule(const Vocabulary& vocabulary, const MomentRule& rule,
                               std::string_view kind, std::optional<std::string_view> body_site,
                               std::optional<std::string_view> anatomy_ref,
                               std::optional<std::string_view> title,
                               const std::vector<Placement>& linked) {
  using Kind = MomentRule::Kind;
  switch (rule.kind) {
    case Kind::Fixed:
    case Kind::FixedPlusBodyLocation: {
      // The loader always gives these two rules a placement of their own.
      Placement placement = rule.placement
                                ? from_fixed(*rule.placement, Basis::MomentKind{std::string(kind)})
                                : Placement::unplaced();
      Placement body = moment_body_placement(vocabulary, body_site, anatomy_ref);
      if (rule.kind == Kind::Fixed) {
        if (body.is_placed()) {
          for (BodyPlace place : body.places) push_unique(placement.places, place);
        }
      } else {
        placement.merge(std::move(body));
      }
      return with_defaults(std::move(placement), vocabulary);
    }
    case Kind::BodyLocation: {
      Placement symptom =
          title ? place_symptom_name_with(vocabulary, *title) : Placement::unplaced();
      Placement body = moment_body_placement(vocabulary, body_site, anatomy_ref);
      if (!symptom.is_placed() && !body.is_placed()) {
        return moment_fallback(vocabulary, rule, kind);
      }
      if (!symptom.is_placed()) return body;
      if (!body.is_placed()) return with_defaults(std::move(symptom), vocabulary);
      symptom.places = body.places;
      for (HealthDomain domain : body.domains()) {
        if (domain != HealthDomain::Unplaced && domain != symptom.primary) {
          push_unique(symptom.secondary, domain);
        }
      }
      symptom.basis.insert(symptom.basis.end(), body.basis.begin(), body.basis.end());
      return symptom;
    }
    case Kind::ReferencedClaims:
    case Kind::RelatedSignals: {
      Placement graph = place_from_graph("referenced", linked);
      return graph.is_placed() ? graph : moment_fallback(vocabulary, rule, kind);
    }
  }
  return Placement::unplaced();
}

// The domains a derived record declares, as ids or signal kinds.
std::vector<HealthDomain> declared_domains(const Vocabulary& vocabulary, const Json& payload) {
  // The extensions' list counts only when the insight has none at all: a
  // present insight list of the wrong type declares nothing.
  const Json* list = qm_base::json_pointer(payload, "/insight/domains");
  if (list == nullptr) list = qm_base::json_pointer(payload, "/extensions/domains");
  std::vector<HealthDomain> domains;
  if (list == nullptr || !list->is_array()) return domains;
  for (const Json& element : *list) {
    const auto text = qm_base::as_str(element);
    if (!text) continue;
    if (const auto domain = try_from_str<HealthDomain>(*text)) {
      push_unique(domains, *domain);
      continue;
    }
    const Placement by_kind = place_signal_kind_with(vocabulary, *text);
    if (by_kind.is_placed()) push_unique(domains, by_kind.primary);
  }
  return domains;
}

// The second signal kind of a signal: the first present member among the
// extensions' metric and domain, the summary's domain and the top-level
// domain. A present member that is not a string gives none.
std::optional<std::string_view> second_signal_kind(const Json& payload) {
  for (std::string_view pointer :
       {"/extensions/metric", "/extensions/domain", "/summary/domain", "/domain"}) {
    if (const Json* value = qm_base::json_pointer(payload, pointer)) return qm_base::as_str(*value);
  }
  return std::nullopt;
}

constexpr std::array<std::string_view, 4> kReferenceNodeTypes = {
    "Outcome", "HealthState", "DifferentialSet", "HealthRelationship"};
constexpr std::array<std::string_view, 3> kDerivedNodeTypes = {"PatientWiki", "DerivedArtifact",
                                                               "ContributionRecord"};

bool is_one_of(std::string_view text, const auto& list) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

Placement place_node_impl(const Vocabulary& vocabulary, const Json& payload,
                          const NqmPlacement* sidecar, const std::vector<Placement>& linked) {
  if (const auto polarity = string_at(payload, "/statement/polarity");
      polarity && qm_base::eq_ignore_ascii_case(qm_base::trim_white_space(*polarity), "negated")) {
    return Placement::unplaced();
  }
  if (const auto subject = string_at(payload, "/extensions/fact_subject");
      subject && qm_base::ascii_lower(qm_base::trim_white_space(*subject)).starts_with("family")) {
    return with_defaults(Placement::make(HealthDomain::Context, {}, {}, Basis::Subject{"family"}),
                         vocabulary);
  }

  Placement placement = Placement::unplaced();
  if (sidecar != nullptr) {
    std::vector<BodyPlace> places;
    if (sidecar->place) places.push_back(*sidecar->place);
    placement = Placement::make(sidecar->domain, sidecar->secondary, places,
                                Basis::Sidecar{sidecar->domain});
  }

  const std::string_view node_type = qm_base::get_str(payload, "node_type").value_or("");
  if (node_type == "Claim") {
    const std::string_view kind = qm_base::get_str(payload, "claim_kind").value_or("");
    const std::string_view text = string_at(payload, "/statement/text").value_or("");
    std::vector<Coding> codings;
    append_codings(qm_base::json_pointer(payload, "/statement/codings"), codings);
    if (kind == "sdoh_claim" || kind == "exposure_claim") {
      placement.merge(
          Placement::make(HealthDomain::Context, {}, {}, Basis::Declared{std::string(kind)}));
    } else if (kind == "symptom_claim") {
      placement.merge(place_symptom_name_with(vocabulary, text));
    } else if (kind == "lab_result_claim") {
      placement.merge(place_lab_text(vocabulary, text));
    }
    placement.merge(place_from_graph("evidence", linked));
    // A medicine already placed by its evidence is not re-placed by what the
    // drug is generally for.
    if (kind == "medication_claim" && placement.is_placed()) {
      std::erase_if(codings,
                    [&](const Coding& c) { return vocabulary.is_rxnorm_system(c.system); });
    }
    placement.merge(place_codings_with(vocabulary, codings));
  } else if (node_type == "Signal") {
    if (is_lab_signal_with(vocabulary, payload)) {
      Placement lab =
          place_lab_text(vocabulary, string_at(payload, "/statement/text").value_or(""));
      std::vector<Coding> codings;
      append_codings(qm_base::json_pointer(payload, "/statement/codings"), codings);
      lab.merge(place_codings_with(vocabulary, codings));
      placement.merge(std::move(lab));
    } else {
      const std::string_view kind = qm_base::get_str(payload, "signal_kind").value_or("");
      placement.merge(place_signal_kind_with(vocabulary, kind, second_signal_kind(payload)));
    }
  } else if (node_type == "Encounter") {
    placement.merge(place_from_graph("bound", linked));
    std::vector<Coding> codings;
    append_codings(qm_base::json_pointer(payload, "/reason/codings"), codings);
    append_codings(qm_base::get_member(payload, "codings"), codings);
    placement.merge(place_codings_with(vocabulary, codings));
  } else if (node_type == "LifeMoment") {
    const std::string_view kind = qm_base::get_str(payload, "moment_kind").value_or("");
    const Json* location = qm_base::json_pointer(payload, "/attributes/body_location");
    std::optional<std::string_view> body_site;
    std::optional<std::string_view> anatomy_ref;
    if (location != nullptr) {
      body_site = qm_base::get_str(*location, "text");
      anatomy_ref = qm_base::get_str(*location, "anatomy_ref");
    }
    placement.merge(place_moment_with(vocabulary, kind, body_site, anatomy_ref,
                                      qm_base::get_str(payload, "title"), linked));
  } else if (is_one_of(node_type, kReferenceNodeTypes)) {
    placement.merge(place_from_graph("reference", linked));
  } else if (is_one_of(node_type, kDerivedNodeTypes)) {
    const std::vector<HealthDomain> domains = declared_domains(vocabulary, payload);
    if (!domains.empty()) {
      placement.merge(Placement::make(domains.front(),
                                      std::vector<HealthDomain>(domains.begin() + 1, domains.end()),
                                      {}, Basis::Declared{"domains"}));
    }
    placement.merge(place_from_graph("source_refs", linked));
  }
  return with_defaults(std::move(placement), vocabulary);
}

}  // namespace

std::string Basis::render() const {
  struct Render {
    std::string operator()(const SignalKind& b) const { return "signal_kind:" + b.kind; }
    std::string operator()(const MomentKind& b) const { return "moment_kind:" + b.kind; }
    std::string operator()(const BodyLocation& b) const {
      return "body_location:" + std::string(id(b.place)) + ":" + b.text;
    }
    std::string operator()(const Symptom& b) const { return "symptom:" + b.term; }
    std::string operator()(const LabAnalyte& b) const { return "lab_analyte:" + b.key; }
    std::string operator()(const Graph& b) const {
      return "graph:" + b.relation + ":" + std::string(id(b.domain));
    }
    std::string operator()(const Crosswalk& b) const {
      return "crosswalk:" + b.crosswalk_id + ":" + b.system + ":" + b.code;
    }
    std::string operator()(const Fallback& b) const { return "fallback:" + b.moment_kind; }
    std::string operator()(const Declared& b) const { return "declared:" + b.text; }
    std::string operator()(const Subject& b) const { return "subject:" + b.text; }
    std::string operator()(const Sidecar& b) const {
      return "nqm_placement:sidecar:" + std::string(id(b.domain));
    }
  };
  return std::visit(Render{}, value_);
}

Placement Placement::make(HealthDomain primary, const std::vector<HealthDomain>& secondary,
                          const std::vector<BodyPlace>& places, Basis basis) {
  Placement placement;
  placement.primary = primary;
  for (HealthDomain domain : secondary) {
    if (domain != HealthDomain::Unplaced && domain != primary) {
      push_unique(placement.secondary, domain);
    }
  }
  for (BodyPlace place : places) push_unique(placement.places, place);
  placement.basis.push_back(std::move(basis));
  return placement;
}

void Placement::merge(Placement other) {
  if (!other.is_placed()) return;
  if (!is_placed()) {
    *this = std::move(other);
    return;
  }
  for (HealthDomain domain : other.domains()) {
    if (domain != HealthDomain::Unplaced && domain != primary) push_unique(secondary, domain);
  }
  for (BodyPlace place : other.places) push_unique(places, place);
  basis.insert(basis.end(), std::make_move_iterator(other.basis.begin()),
               std::make_move_iterator(other.basis.end()));
}

void Placement::with_default_places(const Vocabulary& vocabulary) {
  if (!places.empty() || !is_placed()) return;
  for (BodyPlace place : vocabulary.domain_info(primary).default_places) push_unique(places, place);
}

std::vector<HealthDomain> Placement::domains() const {
  if (!is_placed()) return {};
  std::vector<HealthDomain> out;
  out.reserve(secondary.size() + 1);
  out.push_back(primary);
  out.insert(out.end(), secondary.begin(), secondary.end());
  return out;
}

std::optional<NqmPlacement> NqmPlacement::from_ids(
    std::string_view domain_id, std::optional<std::string_view> place_id,
    const std::vector<std::string_view>& secondary_ids) {
  const auto domain = try_from_str<HealthDomain>(qm_base::trim_white_space(domain_id));
  if (!domain || *domain == HealthDomain::Unplaced) return std::nullopt;
  NqmPlacement placement;
  placement.domain = *domain;
  if (place_id) placement.place = try_from_str<BodyPlace>(qm_base::trim_white_space(*place_id));
  for (std::string_view secondary_id : secondary_ids) {
    const auto secondary = try_from_str<HealthDomain>(qm_base::trim_white_space(secondary_id));
    if (secondary && *secondary != HealthDomain::Unplaced && *secondary != *domain) {
      push_unique(placement.secondary, *secondary);
    }
  }
  return placement;
}

Placement place_node(const nlohmann::json& payload, const std::vector<Placement>& linked) {
  return place_node_impl(vocab(), payload, nullptr, linked);
}

Placement place_node_with(const Vocabulary& vocabulary, const nlohmann::json& payload,
                          const std::vector<Placement>& linked) {
  return place_node_impl(vocabulary, payload, nullptr, linked);
}

Placement place_node_sidecar(const nlohmann::json& payload, const NqmPlacement& sidecar,
                             const std::vector<Placement>& linked) {
  return place_node_impl(vocab(), payload, &sidecar, linked);
}

Placement place_node_sidecar_with(const Vocabulary& vocabulary, const nlohmann::json& payload,
                                  const NqmPlacement& sidecar,
                                  const std::vector<Placement>& linked) {
  return place_node_impl(vocabulary, payload, &sidecar, linked);
}

Placement place_node_natively(const nlohmann::json& payload) {
  return place_node_impl(vocab(), payload, nullptr, {});
}

Placement place_node_natively_with(const Vocabulary& vocabulary, const nlohmann::json& payload) {
  return place_node_impl(vocabulary, payload, nullptr, {});
}

Placement place_from_graph(std::string_view relation, const std::vector<Placement>& linked) {
  std::array<unsigned, kHealthDomainCount> scores{};
  std::vector<BodyPlace> places;
  for (const Placement& placement : linked) {
    if (!placement.is_placed()) continue;
    unsigned weight = 2;  // the primary counts twice
    for (HealthDomain domain : placement.domains()) {
      const auto index = static_cast<std::size_t>(domain);
      if (domain != HealthDomain::Unplaced && index < scores.size()) scores[index] += weight;
      weight = 1;
    }
    for (BodyPlace place : placement.places) push_unique(places, place);
  }
  std::vector<HealthDomain> scored;
  for (HealthDomain domain : all_health_domains()) {
    if (scores[static_cast<std::size_t>(domain)] > 0) scored.push_back(domain);
  }
  if (scored.empty()) return Placement::unplaced();
  // Highest score first; the walk above is in domain order, so a stable sort
  // breaks ties by the lower domain.
  std::stable_sort(scored.begin(), scored.end(), [&](HealthDomain a, HealthDomain b) {
    return scores[static_cast<std::size_t>(a)] > scores[static_cast<std::size_t>(b)];
  });
  Placement placement;
  placement.primary = scored.front();
  placement.secondary.assign(scored.begin() + 1, scored.end());
  placement.places = std::move(places);
  for (HealthDomain domain : scored) {
    placement.basis.push_back(Basis::Graph{std::string(relation), domain});
  }
  return placement;
}

Placement place_signal_kind(std::string_view kind, std::optional<std::string_view> second_kind) {
  return place_signal_kind_with(vocab(), kind, second_kind);
}

Placement place_signal_kind_with(const Vocabulary& vocabulary, std::string_view kind,
                                 std::optional<std::string_view> second_kind) {
  // At most two rounds: the kind, then (for a rule kind) the second kind.
  for (int round = 0; round < 2; ++round) {
    std::string_view resolved = kind;
    if (const auto alias = vocabulary.signal_kind_aliases.find(kind);
        alias != vocabulary.signal_kind_aliases.end()) {
      resolved = alias->second;
    }
    const auto rule = vocabulary.signal_kinds.find(resolved);
    if (rule == vocabulary.signal_kinds.end()) return Placement::unplaced();
    if (rule->second.kind == SignalKindRule::Kind::Fixed) {
      return with_defaults(
          from_fixed(rule->second.placement, Basis::SignalKind{std::string(resolved)}), vocabulary);
    }
    if (!second_kind || *second_kind == resolved || *second_kind == "other" ||
        *second_kind == "daily_summary") {
      return Placement::unplaced();
    }
    kind = *second_kind;
    second_kind = std::nullopt;
  }
  return Placement::unplaced();
}

Placement place_symptom_name(std::string_view name) {
  return place_symptom_name_with(vocab(), name);
}

Placement place_symptom_name_with(const Vocabulary& vocabulary, std::string_view name) {
  std::string term = normalize_term(name);
  const auto entry = vocabulary.symptom_terms().find(term);
  if (entry == vocabulary.symptom_terms().end()) return Placement::unplaced();
  return from_fixed(entry->second, Basis::Symptom{std::move(term)});
}

Placement place_lab(std::string_view lab_name, std::optional<std::string_view> loinc_code) {
  return place_lab_with(vocab(), lab_name, loinc_code);
}

Placement place_lab_with(const Vocabulary& vocabulary, std::string_view lab_name,
                         std::optional<std::string_view> loinc_code) {
  Placement placement = Placement::unplaced();
  if (auto found = find_lab_analyte(vocabulary, lab_name)) {
    placement = from_fixed(*found->second, Basis::LabAnalyte{std::move(found->first)});
  }
  if (loinc_code) {
    const Crosswalk* loinc = vocabulary.crosswalk(kLoincCrosswalkId);
    if (loinc != nullptr && !loinc->source_system_uris.empty()) {
      placement.merge(place_codings_with(
          vocabulary, {Coding{loinc->source_system_uris.front(), std::string(*loinc_code)}}));
    }
  }
  return with_defaults(std::move(placement), vocabulary);
}

Placement place_codings(const std::vector<Coding>& codings) {
  return place_codings_with(vocab(), codings);
}

Placement place_codings_with(const Vocabulary& vocabulary, const std::vector<Coding>& codings) {
  Placement placement = Placement::unplaced();
  for (const Coding& coding : codings) {
    for (const Crosswalk& crosswalk : vocabulary.crosswalks) {
      const CrosswalkEntry* entry = crosswalk.lookup(coding.system, coding.code);
      if (entry == nullptr) continue;
      placement.merge(
          Placement::make(entry->primary, entry->secondary, entry->places,
                          Basis::Crosswalk{crosswalk.crosswalk_id, coding.system, coding.code}));
    }
  }
  return with_defaults(std::move(placement), vocabulary);
}

Placement place_body_site(std::string_view phrase) { return place_body_site_with(vocab(), phrase); }

Placement place_body_site_with(const Vocabulary& vocabulary, std::string_view phrase) {
  return place_body_places(vocabulary, places_for_site_with(vocabulary, phrase),
                           normalize_term(phrase));
}

std::vector<BodyPlace> places_for_site(std::string_view phrase) {
  return places_for_site_with(vocab(), phrase);
}

std::vector<BodyPlace> places_for_site_with(const Vocabulary& vocabulary, std::string_view phrase) {
  const std::string whole = normalize_term(phrase);
  if (whole.empty()) return {};
  if (const auto place = place_for_term(vocabulary, whole)) return {*place};
  std::vector<BodyPlace> places;
  bool any_piece = false;
  for (std::string_view part : split(phrase, ',')) {
    const std::string joined =
        replace_all(replace_all(normalize_term(part), " and ", ","), " or ", ",");
    for (std::string_view piece : split(joined, ',')) {
      piece = qm_base::trim_white_space(piece);
      if (piece.empty()) continue;
      any_piece = true;
      const auto place = place_for_term(vocabulary, piece);
      if (!place) return {};
      push_unique(places, *place);
    }
  }
  if (!any_piece) return {};
  return places;
}

Placement place_moment(std::string_view moment_kind, std::optional<std::string_view> body_site,
                       std::optional<std::string_view> anatomy_ref,
                       std::optional<std::string_view> title,
                       const std::vector<Placement>& linked) {
  return place_moment_with(vocab(), moment_kind, body_site, anatomy_ref, title, linked);
}

Placement place_moment_with(const Vocabulary& vocabulary, std::string_view moment_kind,
                            std::optional<std::string_view> body_site,
                            std::optional<std::string_view> anatomy_ref,
                            std::optional<std::string_view> title,
                            const std::vector<Placement>& linked) {
  const auto rule = vocabulary.moment_kinds.find(moment_kind);
  Placement own = Placement::unplaced();
  if (rule != vocabulary.moment_kinds.end()) {
    own = place_moment_by_rule(vocabulary, rule->second, moment_kind, body_site, anatomy_ref, title,
                               linked);
    const auto kind = rule->second.kind;
    if (kind == MomentRule::Kind::ReferencedClaims || kind == MomentRule::Kind::RelatedSignals) {
      return own;
    }
  }
  Placement graph = place_from_graph("related", linked);
  if (!graph.is_placed()) return own;
  const bool only_fallback = std::all_of(own.basis.begin(), own.basis.end(),
                                         [](const Basis& b) { return b.is<Basis::Fallback>(); });
  if (only_fallback) {
    graph.merge(std::move(own));
    return graph;
  }
  own.merge(std::move(graph));
  return own;
}

}  // namespace qm_domain
