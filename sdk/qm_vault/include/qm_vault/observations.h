// Observations: what the person notes about themselves (a symptom, a mood or
// an activity) with its time, optional severity, body site, feelings and
// duration, and the provenance record that says how it was captured. The
// vault stores them as LifeMoment nodes; this is their record form, the JSON
// form of the provenance, the reading of a node back into an observation, the
// listing's selection rules and the dated lines of the intake form.
//
// Thread safety: plain values and pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qm_base/json.h"
#include "qm_base/json_record.h"
#include "qm_base/result.h"
#include "qm_vault_core/records.h"

namespace qm_vault {

enum class ObservationKind : std::uint8_t { Symptom, Mood, Activity };

// How an observation (or a Health Event) was captured.
struct ObservationProvenance {
  std::string source = "unknown";
  std::int64_t captured_at_ms = 0;
  std::optional<std::string> device_model;
  std::optional<std::string> device_os;
  std::optional<double> asr_confidence;
  std::optional<std::string> raw_transcript;
  std::optional<std::string> tool_id;
  std::optional<std::string> app_build;

  friend bool operator==(const ObservationProvenance&, const ObservationProvenance&) = default;
};

struct Observation {
  ObservationKind kind = ObservationKind::Symptom;
  std::string name;
  std::int64_t observed_at_ms = 0;
  std::optional<std::uint8_t> severity;
  std::optional<std::string> body_site;
  std::optional<double> valence;
  std::optional<double> energy;
  std::optional<std::int64_t> duration_min;
  std::optional<std::string> note;
  ObservationProvenance provenance;

  friend bool operator==(const Observation&, const Observation&) = default;
};

// The provenance as a JSON object of all eight members (absent ones null, a
// non-finite confidence null), keys in byte order.
qm_base::Json write_provenance_json(const ObservationProvenance& provenance);

// Reads a provenance from its object or eight-element array form. Returns
// the record, or the strict reader's error ("missing field `source`",
// "duplicate field `tool_id`", "invalid length 3, expected struct
// ObservationProvenance with 8 elements", ...).
qm_base::Result<ObservationProvenance, qm_base::JsonError> read_provenance(
    const qm_base::Json& value);

// Reads an observation from a LifeMoment node: none when the moment kind is
// not one of an observation or no time can be found. A severity outside
// 0..255 is no severity (never wrapped). Never fails.
std::optional<Observation> observation_from_node(const qm_vault_core::DecryptedNode& node);

// True when no kind is wanted or the observation is of that kind.
bool matches_kind(std::optional<ObservationKind> wanted, const Observation& observation);

// True when the observation lies strictly after start_ms.
bool observed_after(std::int64_t start_ms, const Observation& observation);

// (UTC day "%Y-%m-%d", name as stored) for each observation whose name is
// not blank, in order; an instant no calendar date holds gives an empty day.
std::vector<std::pair<std::string, std::string>> observation_day_lines(
    std::vector<Observation> observations);

}  // namespace qm_vault
