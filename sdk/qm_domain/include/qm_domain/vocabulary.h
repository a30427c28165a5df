// The health-domain vocabulary: the embedded document that names the health
// domains and says how signal kinds, moment kinds, symptom names and lab
// analyte names fall into them, loaded together with the body-place document
// and the four code crosswalks into one read-only `Vocabulary`.
//
// `vocab()` returns the one shared instance, built on first use from the
// embedded documents; `Vocabulary::from_json` builds others (tests). Every
// lookup into the maps is an exact match on keys as written in the documents:
// callers normalise first (lab.h). Operations that read the vocabulary come in
// two forms, one on `vocab()` and one ending in `_with` that takes a
// vocabulary.
//
// A document that breaks a loader rule is a fault of the build, not of input:
// the loader throws qm_base::ProgrammingError with a fixed message naming the
// member or the unknown id.
//
// Thread safety: concurrent first callers of `vocab()` wait for the one build;
// a built Vocabulary is never modified, so any number of threads read it at
// once. Iteration order of the maps is unspecified.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qm_domain/crosswalk.h"
#include "qm_domain/health_domain.h"

namespace qm_domain {

// Hash and equality that let the text-keyed maps be searched with a
// std::string_view without a copy.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
};
template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

// One element of the vocabulary's `domains`, in document order.
struct HealthDomainInfo {
  HealthDomain id = HealthDomain::Unplaced;
  std::string label;
  std::optional<std::string> short_label;  // absent for context and unplaced
  std::uint32_t order = 0;
  std::string band;        // "body" or "outer" as shipped
  std::string definition;  // what the domain covers and excludes
  std::vector<BodyPlace> default_places;
};

// One element of the body-place document's `places`, in document order.
struct BodyPlaceInfo {
  BodyPlace id = BodyPlace::Head;
  std::string label;
  std::string kind;  // "place" or "layer" as shipped
  std::optional<BodyPlace> parent;
  std::uint32_t order = 0;
  std::vector<HealthDomain> domains;  // the first is the place's main domain
  std::vector<std::string> terms;     // as written
};

// A placement as written in the vocabulary (duplicates kept, document order).
struct FixedPlacement {
  HealthDomain primary = HealthDomain::Unplaced;
  std::vector<HealthDomain> secondary;
  std::vector<BodyPlace> places;
};

// How a signal kind is placed. `placement` is meaningful only for `Fixed`.
struct SignalKindRule {
  enum class Kind : std::uint8_t { Fixed, RolledUpKind, ExtensionsMetric };
  Kind kind = Kind::Fixed;
  FixedPlacement placement;
};

// How a moment kind is placed. For `Fixed` and `FixedPlusBodyLocation`,
// `placement` holds the rule's own placement (always present); for the other
// three it holds the optional fallback.
struct MomentRule {
  enum class Kind : std::uint8_t {
    Fixed,
    FixedPlusBodyLocation,
    BodyLocation,
    ReferencedClaims,
    RelatedSignals,
  };
  Kind kind = Kind::Fixed;
  std::optional<FixedPlacement> placement;
};

// The loaded vocabulary. It owns all its parts; the members are read directly
// by placement and lab-name handling and never written after the build.
class Vocabulary {
 public:
  std::vector<HealthDomainInfo> domains;                        // document order (16)
  std::vector<BodyPlaceInfo> places;                            // document order (23)
  TextMap<BodyPlace> place_terms;                               // terms and their normalised forms
  std::vector<std::string> ignored_words;                       // positional words of body sites
  TextMap<SignalKindRule> signal_kinds;                         // signal kind to rule
  TextMap<std::string> signal_kind_aliases;                     // alias to canonical signal kind
  TextMap<MomentRule> moment_kinds;                             // moment kind to rule
  TextMap<FixedPlacement> symptom_terms_map;                    // symptom phrase to placement
  TextMap<FixedPlacement> lab_analyte_terms;                    // analyte key to placement
  std::vector<Crosswalk> crosswalks;                            // in the order given
  std::vector<std::vector<std::string>> lab_qualifier_phrases;  // sorted, or empty
  std::vector<std::string> urine_words;                         // or empty

  // Builds a vocabulary from the vocabulary document, the body-place document
  // and the crosswalk documents (in the order given). `with_lab_qualifiers`
  // fills `urine_words` and `lab_qualifier_phrases` from the built-in tables.
  // Throws qm_base::ProgrammingError with the loader's fixed message when a
  // document breaks a rule; there is no error value.
  static Vocabulary from_json(std::string_view vocabulary_json, std::string_view body_places_json,
                              const std::vector<std::string_view>& crosswalk_jsons,
                              bool with_lab_qualifiers);

  // The first entry of `domains` / `places` with that id. Throws
  // qm_base::ProgrammingError "vocabulary covers every HealthDomain (tested)" /
  // "vocabulary covers every BodyPlace (tested)" when there is none.
  const HealthDomainInfo& domain_info(HealthDomain domain) const;
  const BodyPlaceInfo& place_info(BodyPlace place) const;

  // The keys of `lab_analyte_terms`, unordered; views into this vocabulary.
  std::vector<std::string_view> lab_term_keys() const;

  // The symptom terms with their placements, unordered.
  const TextMap<FixedPlacement>& symptom_terms() const noexcept { return symptom_terms_map; }

  // True when the vocabulary holds the RxNorm crosswalk and it accepts the
  // system.
  bool is_rxnorm_system(std::string_view system) const;

  // The crosswalk with this id, or nullptr.
  const Crosswalk* crosswalk(std::string_view crosswalk_id) const;
};

// The shared vocabulary, built on first call from the embedded documents with
// the lab qualifiers on. The reference is valid for the rest of the process.
// A failed build throws and leaves it unbuilt; the next call tries again.
const Vocabulary& vocab();

// The phrase normalisation of body sites: splits `phrase` at every single
// space, drops the pieces exactly equal to an ignored word (empty pieces stay)
// and joins the rest with single spaces. Does not lower-case. Returns the
// empty text for a phrase made only of ignored words.
std::string normalize_place_phrase(std::string_view phrase,
                                   const std::vector<std::string>& ignored_words);

// The embedded documents, as text (for tests and for loaders that read their
// own copy of a document).
std::string_view embedded_vocabulary_document() noexcept;
std::string_view embedded_body_place_document() noexcept;
std::string_view embedded_crosswalk_document(std::string_view crosswalk_id) noexcept;

}  // namespace qm_domain
