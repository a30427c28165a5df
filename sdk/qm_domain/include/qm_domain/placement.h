// Record placement: which health domain a record or a single fact belongs to,
// which further domains it touches, where on the body it sits, and why.
//
// The answer is a `Placement`: a primary `HealthDomain` (`Unplaced` when
// nothing placed it), secondary domains, body places and the list of `Basis`
// values that record every rule that contributed. All rules are table-driven
// from the vocabulary and its crosswalks. Each operation that reads the
// vocabulary has a form on the shared vocabulary and a `_with` form.
//
// Thread safety: every operation is a pure function of its arguments and the
// read-only vocabulary. Nothing fails: input that no rule places gives
// `Placement::unplaced()`.
#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "qm_domain/health_domain.h"
#include "qm_domain/vocabulary.h"

namespace qm_domain {

// Why a placement holds what it holds: one value per contributing rule. The
// key texts of `render` are handed to the application layer.
class Basis {
 public:
  struct SignalKind {  // "signal_kind:<kind>", the canonical kind
    std::string kind;
    bool operator==(const SignalKind&) const = default;
  };
  struct MomentKind {  // "moment_kind:<kind>"
    std::string kind;
    bool operator==(const MomentKind&) const = default;
  };
  struct BodyLocation {  // "body_location:<place id>:<text>"
    BodyPlace place;
    std::string text;
    bool operator==(const BodyLocation&) const = default;
  };
  struct Symptom {  // "symptom:<normalised term>"
    std::string term;
    bool operator==(const Symptom&) const = default;
  };
  struct LabAnalyte {  // "lab_analyte:<analyte key>"
    std::string key;
    bool operator==(const LabAnalyte&) const = default;
  };
  struct Graph {  // "graph:<relation>:<domain id>"
    std::string relation;
    HealthDomain domain;
    bool operator==(const Graph&) const = default;
  };
  struct Crosswalk {  // "crosswalk:<crosswalk id>:<system>:<code>"
    std::string crosswalk_id;
    std::string system;
    std::string code;
    bool operator==(const Crosswalk&) const = default;
  };
  struct Fallback {  // "fallback:<moment kind>"
    std::string moment_kind;
    bool operator==(const Fallback&) const = default;
  };
  struct Declared {  // "declared:<text>"
    std::string text;
    bool operator==(const Declared&) const = default;
  };
  struct Subject {  // "subject:<text>"
    std::string text;
    bool operator==(const Subject&) const = default;
  };
  struct Sidecar {  // "nqm_placement:sidecar:<domain id>"
    HealthDomain domain;
    bool operator==(const Sidecar&) const = default;
  };

  using Value = std::variant<SignalKind, MomentKind, BodyLocation, Symptom, LabAnalyte, Graph,
                             Crosswalk, Fallback, Declared, Subject, Sidecar>;

  template <class T>
  // NOLINTNEXTLINE(bugprone-forwarding-reference-overload): constraint rules out Basis itself
  requires std::is_constructible_v<Value, T&&> Basis(T&& value)
      : value_(std::forward<T>(value)) {}  // NOLINT: implicit on purpose

  const Value& value() const noexcept { return value_; }
  template <class T>
  bool is() const noexcept {
    return std::holds_alternative<T>(value_);
  }

  // The key text, texts inserted as they are, without escaping.
  std::string render() const;

  bool operator==(const Basis&) const = default;

 private:
  Value value_;
};

// A placement: owned value. `secondary` never holds `Unplaced` or the primary
// and has no repeats; `places` has no repeats; `basis` is in order of arrival.
struct Placement {
  HealthDomain primary = HealthDomain::Unplaced;
  std::vector<HealthDomain> secondary;
  std::vector<BodyPlace> places;
  std::vector<Basis> basis;

  // Primary `Unplaced`, three empty lists: the answer when no rule applies.
  static Placement unplaced() { return Placement{}; }

  // Primary `primary`, the secondary domains in order without `Unplaced`, the
  // primary or repeats, the places in order without repeats, and one basis.
  static Placement make(HealthDomain primary, const std::vector<HealthDomain>& secondary,
                        const std::vector<BodyPlace>& places, Basis basis);

  bool is_placed() const noexcept { return primary != HealthDomain::Unplaced; }

  // Merges `other` into this placement: an unplaced `other` changes nothing;
  // an unplaced receiver becomes `other`; otherwise `other`'s domains join the
  // secondary ones, its places and basis entries are appended. The first placed
  // contribution of a chain of merges decides the primary.
  void merge(Placement other);

  // When `places` is empty and the placement is placed, `places` becomes the
  // primary domain's default places from the vocabulary.
  void with_default_places(const Vocabulary& vocabulary);

  // Empty when unplaced, else the primary followed by the secondary domains.
  std::vector<HealthDomain> domains() const;

  bool operator==(const Placement&) const = default;
};

// A placement declared from outside (an import's placement sidecar row).
struct NqmPlacement {
  HealthDomain domain = HealthDomain::Mind;  // never Unplaced
  std::optional<BodyPlace> place;
  std::vector<HealthDomain> secondary;  // no repeats, no Unplaced, never `domain`

  // Builds a declared placement from ids, each trimmed of white space. Returns
  // nullopt when the domain id names no domain or names "unplaced"; a place id
  // that names no place gives no place; secondary ids that name no domain,
  // "unplaced" or the primary are skipped and repeats dropped.
  static std::optional<NqmPlacement> from_ids(std::string_view domain_id,
                                              std::optional<std::string_view> place_id,
                                              const std::vector<std::string_view>& secondary_ids);

  bool operator==(const NqmPlacement&) const = default;
};

// A coding as placement reads it: (coding system, code), untrimmed.
struct Coding {
  std::string system;
  std::string code;
  bool operator==(const Coding&) const = default;
};

// Records: a vault node's JSON payload and the placements of records linked to
// it (computed by the caller; may be empty).
Placement place_node(const nlohmann::json& payload, const std::vector<Placement>& linked);
Placement place_node_with(const Vocabulary& vocabulary, const nlohmann::json& payload,
                          const std::vector<Placement>& linked);
Placement place_node_sidecar(const nlohmann::json& payload, const NqmPlacement& sidecar,
                             const std::vector<Placement>& linked);
Placement place_node_sidecar_with(const Vocabulary& vocabulary, const nlohmann::json& payload,
                                  const NqmPlacement& sidecar,
                                  const std::vector<Placement>& linked);
Placement place_node_natively(const nlohmann::json& payload);
Placement place_node_natively_with(const Vocabulary& vocabulary, const nlohmann::json& payload);

// The placement that linked records imply: scores their domains (primary 2,
// secondary 1), highest first, ties by domain order; `Unplaced` when none.
Placement place_from_graph(std::string_view relation, const std::vector<Placement>& linked);

// Single facts.
Placement place_signal_kind(std::string_view kind,
                            std::optional<std::string_view> second_kind = std::nullopt);
Placement place_signal_kind_with(const Vocabulary& vocabulary, std::string_view kind,
                                 std::optional<std::string_view> second_kind = std::nullopt);
Placement place_symptom_name(std::string_view name);
Placement place_symptom_name_with(const Vocabulary& vocabulary, std::string_view name);
Placement place_lab(std::string_view lab_name,
                    std::optional<std::string_view> loinc_code = std::nullopt);
Placement place_lab_with(const Vocabulary& vocabulary, std::string_view lab_name,
                         std::optional<std::string_view> loinc_code = std::nullopt);
Placement place_codings(const std::vector<Coding>& codings);
Placement place_codings_with(const Vocabulary& vocabulary, const std::vector<Coding>& codings);
Placement place_body_site(std::string_view phrase);
Placement place_body_site_with(const Vocabulary& vocabulary, std::string_view phrase);
std::vector<BodyPlace> places_for_site(std::string_view phrase);
std::vector<BodyPlace> places_for_site_with(const Vocabulary& vocabulary, std::string_view phrase);

// A life moment: its kind, the optional body-site text, anatomy reference
// (a body-place id) and title, and the placements of linked records.
Placement place_moment(std::string_view moment_kind, std::optional<std::string_view> body_site,
                       std::optional<std::string_view> anatomy_ref,
                       std::optional<std::string_view> title, const std::vector<Placement>& linked);
Placement place_moment_with(const Vocabulary& vocabulary, std::string_view moment_kind,
                            std::optional<std::string_view> body_site,
                            std::optional<std::string_view> anatomy_ref,
                            std::optional<std::string_view> title,
                            const std::vector<Placement>& linked);

}  // namespace qm_domain
