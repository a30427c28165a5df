// Signal kinds: for every measured signal of the person (heart rate, steps,
// sleep, body weight, food intake, sound exposure) its plain-language label,
// the construct it measures, its main domain, how one day's value is formed
// and what it observes; alias resolution; and the sorted list of all accepted
// names.
//
// The table is read once per process from the embedded health-domain
// vocabulary by a loader of its own (independent of `vocab()`). Lookups are
// exact: no trimming, no case folding.
//
// Thread safety: concurrent first callers wait for the one build; afterwards
// every call reads the immutable table. `signal_kind_info` hands out copies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm_domain/health_domain.h"

namespace qm_domain {

enum class Measure : std::uint8_t { Count, Amount, Duration, Level };
enum class Aggregation : std::uint8_t { Sum, Mean };
enum class Observes : std::uint8_t { Behavior, Body, Surroundings };

// The entry of one canonical signal kind.
struct SignalKindInfo {
  std::string kind;       // the canonical signal kind name
  std::string label;      // "resting heart rate", "blood sugar"
  std::string construct;  // the quantity measured, shared by related kinds
  HealthDomain primary = HealthDomain::Unplaced;
  std::string attributive_label;               // the label before a noun ("step")
  std::vector<std::string> linked_constructs;  // constructs this kind is computed from
  std::optional<Measure> measure;              // absent for recordings and blood pressure
  std::optional<Aggregation> aggregation;      // how one day's value is formed
  Observes observes = Observes::Body;
  bool noticeable_day_to_day = false;

  // True when the two kinds share a construct or one is computed from the
  // other's construct. Symmetric; every entry is tied to itself.
  bool tied_to(const SignalKindInfo& other) const;

  bool operator==(const SignalKindInfo&) const = default;
};

// The entry of a signal kind or alias name, as a copy; an alias with a label
// of its own ("blood_pressure_systolic") narrows both labels. Returns nullopt
// when the name is neither a kind nor an alias of a kind. Throws
// qm_base::ProgrammingError when the embedded document is broken (never with
// the shipped one).
std::optional<SignalKindInfo> signal_kind_info(std::string_view name);

// Every canonical kind and every alias of a kind, sorted by bytes, no repeats.
// The views point into the process-wide table.
std::vector<std::string_view> signal_kind_names();

}  // namespace qm_domain
