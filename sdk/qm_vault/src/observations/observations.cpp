// Observation records: the provenance's JSON form, reading observations out of
// LifeMoment nodes, the listing's selections and the intake form's day lines.
#include "qm_vault/observations.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "qm_base/record.h"
#include "qm_base/time.h"
#include "qm_base/unicode.h"
#include "qm_domain/clinical_time.h"

template <>
struct qm_base::RecordFields<qm_vault::ObservationProvenance> {
  using P = qm_vault::ObservationProvenance;
  static constexpr std::string_view name = "ObservationProvenance";
  static constexpr qm_base::OptionalRules kNullable{qm_base::WriteAbsent::kNull,
                                                    qm_base::ShortArray::kError};
  static inline const auto fields = std::tuple{
      qm_base::required("source", &P::source),
      qm_base::required("captured_at_ms", &P::captured_at_ms),
      qm_base::optional("device_model", &P::device_model, kNullable),
      qm_base::optional("device_os", &P::device_os, kNullable),
      qm_base::optional("asr_confidence", &P::asr_confidence, kNullable),
      qm_base::optional("raw_transcript", &P::raw_transcript, kNullable),
      qm_base::optional("tool_id", &P::tool_id, kNullable),
      qm_base::optional("app_build", &P::app_build, kNullable),
  };
};

namespace qm_vault {
namespace {

using qm_base::Json;

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

const Json* path(const Json& root, std::initializer_list<std::string_view> keys) {
  const Json* at = &root;
  for (std::string_view key : keys) {
    at = member(*at, key);
    if (at == nullptr) return nullptr;
  }
  return at;
}

std::optional<std::string> text_at(const Json& root, std::initializer_list<std::string_view> keys) {
  const Json* value = path(root, keys);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<double> number_at(const Json& root, std::initializer_list<std::string_view> keys) {
  const Json* value = path(root, keys);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

std::optional<ObservationKind> kind_of(const std::optional<std::string>& moment_kind) {
  if (moment_kind == "symptom_episode" || moment_kind == "sensation")
    return ObservationKind::Symptom;
  if (moment_kind == "mood") return ObservationKind::Mood;
  if (moment_kind == "routine" || moment_kind == "exercise") return ObservationKind::Activity;
  return std::nullopt;
}

}  // namespace

Json write_provenance_json(const ObservationProvenance& provenance) {
  Json out = qm_base::to_json_value(provenance);
  if (provenance.asr_confidence && !std::isfinite(*provenance.asr_confidence)) {
    out["asr_confidence"] = nullptr;
  }
  return out;
}

qm_base::Result<ObservationProvenance, qm_base::JsonError> read_provenance(const Json& value) {
  return qm_base::read_json_value<ObservationProvenance>(value);
}

std::optional<Observation> observation_from_node(const qm_vault_core::DecryptedNode& node) {
  const Json& payload = node.payload;
  const auto kind = kind_of(text_at(payload, {"moment_kind"}));
  if (!kind) return std::nullopt;

  Observation out;
  out.kind = *kind;
  out.name = text_at(payload, {"title"}).value_or("");

  std::optional<std::int64_t> observed;
  if (auto event_time = text_at(payload, {"time", "event_time"})) {
    if (auto parsed = qm_base::parse_rfc3339(*event_time)) observed = parsed->unix_millis();
  }
  if (!observed) {
    const std::optional<std::string_view> source_kind =
        node.source_kind ? std::optional<std::string_view>(*node.source_kind) : std::nullopt;
    auto time = qm_domain::clinical_time::clinical_time_or_entered(node.node_type, source_kind,
                                                                   payload, node.created_at);
    if (!time) return std::nullopt;
    observed = time->ms;
  }
  out.observed_at_ms = *observed;

  // A severity that does not fit a byte is no severity: wrapping it (300
  // becoming 44) would store a mild value for a severe one.
  if (const Json* severity = path(payload, {"attributes", "severity"})) {
    if (severity->is_number_unsigned() && severity->get<std::uint64_t>() <= 255) {
      out.severity = static_cast<std::uint8_t>(severity->get<std::uint64_t>());
    } else if (severity->is_number_integer() && !severity->is_number_unsigned()) {
      const auto value = severity->get<std::int64_t>();
      if (value >= 0 && value <= 255) out.severity = static_cast<std::uint8_t>(value);
    }
  }
  out.body_site = text_at(payload, {"attributes", "body_location", "text"});
  if (const Json* seconds = path(payload, {"attributes", "duration_seconds"})) {
    if (seconds->is_number_unsigned()) {
      const auto value = seconds->get<std::uint64_t>();
      if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        out.duration_min = static_cast<std::int64_t>(value) / 60;
      }
    } else if (seconds->is_number_integer()) {
      out.duration_min = seconds->get<std::int64_t>() / 60;
    }
  }
  out.valence = number_at(payload, {"extensions", "valence"});
  out.energy = number_at(payload, {"extensions", "energy"});
  out.note = text_at(payload, {"narrative"});

  out.provenance = ObservationProvenance{"unknown", out.observed_at_ms, {}, {}, {}, {}, {}, {}};
  if (const Json* provenance = path(payload, {"extensions", "provenance"})) {
    if (auto read = read_provenance(*provenance)) out.provenance = std::move(*read);
  }
  return out;
}

bool matches_kind(std::optional<ObservationKind> wanted, const Observation& observation) {
  return !wanted || *wanted == observation.kind;
}

bool observed_after(std::int64_t start_ms, const Observation& observation) {
  return observation.observed_at_ms > start_ms;
}

std::vector<std::pair<std::string, std::string>> observation_day_lines(
    std::vector<Observation> observations) {
  std::vector<std::pair<std::string, std::string>> lines;
  for (Observation& observation : observations) {
    if (qm_base::trim_white_space(observation.name).empty()) continue;
    const qm_base::CivilDate day = qm_base::CivilDate::from_unix_ms(observation.observed_at_ms);
    // As "%Y-%m-%d" writes it: years past 9999 without a sign.
    std::string day_text;
    if (qm_base::is_representable_year(day.year)) {
      day_text = qm_base::format_ymd(day);
      if (!day_text.empty() && day_text.front() == '+') day_text.erase(0, 1);
    }
    lines.emplace_back(std::move(day_text), std::move(observation.name));
  }
  return lines;
}

}  // namespace qm_vault
