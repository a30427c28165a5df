// The stored form of a Health Event: building its LifeMoment payload,
// reading a version back, dedup keys and the index of versions.
#include "qm_vault/health_event/event_payload.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <utility>

#include "qm_base/time.h"
#include "qm_base/unicode.h"
#include "qm_protocol/schema_payload_builders.h"
#include "qm_vault/consent_snapshots.h"
#include "qm_vault/health_event/event_steps.h"

namespace qm_vault::health_event {
namespace {

using qm_vault_core::Json;
using qm_vault_core::VaultError;

constexpr std::int32_t kMaxWrittenOffsetMinutes = 24 * 60;

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> text_member(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

qm_protocol::MomentKind moment_kind(EventKind kind) {
  switch (kind) {
    case EventKind::Injury:
      return qm_protocol::MomentKind::injury;
    case EventKind::SymptomEpisode:
      return qm_protocol::MomentKind::symptom_episode;
    case EventKind::EnvironmentalExposure:
      return qm_protocol::MomentKind::environmental_exposure;
    case EventKind::Other:
      return qm_protocol::MomentKind::other;
  }
  return qm_protocol::MomentKind::other;
}

EventKind kind_from_name(const std::optional<std::string>& name) {
  if (name == "injury") return EventKind::Injury;
  if (name == "symptom_episode") return EventKind::SymptomEpisode;
  if (name == "environmental_exposure") return EventKind::EnvironmentalExposure;
  return EventKind::Other;
}

DatePrecision precision_from_name(const std::optional<std::string>& name) {
  if (name == "day") return DatePrecision::Day;
  if (name == "month") return DatePrecision::Month;
  if (name == "year") return DatePrecision::Year;
  return DatePrecision::Instant;
}

qm_base::Result<std::string, VaultError> written_time(std::int64_t ms,
                                                      std::optional<std::int32_t> offset,
                                                      std::string_view what) {
  auto text = rfc3339_at_offset(ms, offset);
  if (!text) {
    return tl::make_unexpected(VaultError::invalid_input("health event " + std::string(what) +
                                                         " outside years 1 to 9999"));
  }
  return std::move(*text);
}

Json provenance_of(const EventPayloadInput& input) {
  Json provenance = Json::object();
  provenance["source"] = input.capture.method == CaptureMethod::Spoken ? "voice"
                         : input.from_intake                           ? "text"
                                                                       : "manual";
  provenance["captured_at_ms"] = input.captured_at_ms;
  const EventCapture& capture = input.capture;
  if (capture.device_model) provenance["device_model"] = *capture.device_model;
  if (capture.device_os) provenance["device_os"] = *capture.device_os;
  if (capture.tool_id) provenance["tool_id"] = *capture.tool_id;
  if (capture.app_build) provenance["app_build"] = *capture.app_build;
  if (capture.asr_confidence) {
    const double confidence = *capture.asr_confidence;
    provenance["asr_confidence"] = std::isfinite(confidence) ? Json(confidence) : Json(nullptr);
  }
  return provenance;
}

}  // namespace

std::optional<std::string> rfc3339_at_offset(std::int64_t ms,
                                             std::optional<std::int32_t> offset_minutes) {
  std::int32_t offset = 0;
  if (offset_minutes && *offset_minutes > -kMaxWrittenOffsetMinutes &&
      *offset_minutes < kMaxWrittenOffsetMinutes) {
    offset = *offset_minutes;
  }
  const qm_base::UnixTime instant = qm_base::UnixTime::from_unix_millis(ms);
  auto local = qm_base::civil_from_unix(instant, offset * 60);
  if (!local || local->date.year < 1 || local->date.year > 9999) return std::nullopt;
  return qm_base::format_rfc3339(instant, qm_base::SecondsFormat::AutoSi, false, offset);
}

std::optional<std::int64_t> rfc3339_millis(std::string_view text) {
  auto parsed = qm_base::parse_rfc3339(text);
  if (!parsed) return std::nullopt;
  return parsed->unix_millis();
}

qm_base::Result<Json, VaultError> event_payload(const EventPayloadInput& input) {
  const EventCard& card = input.card;
  const auto offset = input.utc_offset_minutes;
  QM_TRY_ASSIGN(std::string event_time, written_time(card.event_time_ms, offset, "event time"));
  std::optional<std::string> end_time;
  if (card.end_time_ms) {
    QM_TRY_ASSIGN(end_time, written_time(*card.end_time_ms, offset, "end time"));
  }
  QM_TRY_ASSIGN(std::string recorded_time,
                written_time(input.captured_at_ms, offset, "capture time"));

  Json extensions = Json::object();
  extensions["entry_kind"] = "health_event";
  extensions["self_reported"] = true;
  extensions["fact_subject"] = "person";
  extensions["source"] = input.from_intake ? "veyra_intake" : "manual_entry";
  extensions["event_id"] = input.event_id;
  if (input.revises) extensions["revises"] = *input.revises;
  extensions["date_precision"] = std::string(date_precision_name(card.precision));
  extensions["confirmed"] = Json{{"card_version", input.card_version}};
  extensions["provenance"] = provenance_of(input);

  qm_protocol::LifeMomentPayloadInput moment;
  moment.status = qm_protocol::PayloadStatus::active;
  moment.event_time = std::move(event_time);
  moment.end_time = std::move(end_time);
  moment.recorded_time = std::move(recorded_time);
  moment.subject_ref = input.subject_ref;
  moment.moment_kind = moment_kind(card.kind);
  moment.title = card.title;
  moment.narrative = card.narrative;
  moment.attributes.intensity = card.intensity;
  moment.attributes.body_location = card.body_location;
  moment.extensions = std::move(extensions);
  Json payload = qm_protocol::build_lifemoment_payload(std::move(moment));

  // A laterality is kept even without an intensity or a body place: the
  // attributes object then holds it alone.
  if (card.laterality && payload.is_object()) {
    Json& attributes = payload["attributes"];
    if (!attributes.is_object()) attributes = Json::object();
    attributes["laterality"] = *card.laterality;
  }
  return stamp_consent_ref(std::move(payload), input.consent_snapshot_ref);
}

bool is_health_event(const Json& payload) {
  const Json* extensions = member(payload, "extensions");
  return extensions != nullptr && text_member(*extensions, "entry_kind") == "health_event";
}

std::optional<std::string> event_id_of(const Json& payload) {
  const Json* extensions = member(payload, "extensions");
  if (extensions == nullptr) return std::nullopt;
  return text_member(*extensions, "event_id");
}

std::optional<StoredEvent> stored_event(const qm_vault_core::DecryptedNode& node) {
  if (node.node_type != "LifeMoment" || !is_health_event(node.payload)) return std::nullopt;
  const Json& payload = node.payload;
  const Json& extensions = *member(payload, "extensions");
  auto event_id = text_member(extensions, "event_id");
  if (!event_id) return std::nullopt;

  StoredEvent out;
  out.node_id = node.node_id;
  out.event_id = std::move(*event_id);
  out.status = node.status;
  out.created_at_ms = node.created_at;

  EventCard& card = out.card;
  card.title = text_member(payload, "title").value_or("");
  card.narrative = text_member(payload, "narrative").value_or("");
  const Json* time = member(payload, "time");
  auto time_ms = [&](std::string_view key) -> std::optional<std::int64_t> {
    if (time == nullptr) return std::nullopt;
    auto text = text_member(*time, key);
    if (!text) return std::nullopt;
    return rfc3339_millis(*text);
  };
  card.event_time_ms = time_ms("event_time").value_or(node.created_at);
  card.precision = precision_from_name(text_member(extensions, "date_precision"));
  card.end_time_ms = time_ms("end_time");
  if (const Json* attributes = member(payload, "attributes")) {
    if (const Json* body = member(*attributes, "body_location")) {
      card.body_location = text_member(*body, "text");
    }
    card.laterality = text_member(*attributes, "laterality");
    card.intensity = text_member(*attributes, "intensity");
  }
  card.kind = kind_from_name(text_member(payload, "moment_kind"));

  out.source = text_member(extensions, "source").value_or("");
  if (const Json* provenance = member(extensions, "provenance")) {
    out.capture = text_member(*provenance, "source").value_or("");
  }
  out.recorded_at_ms = time_ms("recorded_time").value_or(node.created_at);
  out.revises = text_member(extensions, "revises");
  return out;
}

std::string dedup_key(std::string_view event_id, std::int64_t n) {
  return "health_event:" + std::string(event_id) + ":" + std::to_string(n);
}

std::string life_moment_id(std::string_view kind_word, std::string_view title,
                           std::int64_t event_time_ms) {
  const std::string lowered = qm_base::to_lower(qm_base::trim_white_space(title));
  std::string slug;
  for (char32_t cp : qm_base::code_points(lowered)) {
    if (qm_base::is_alphanumeric(cp)) {
      qm_base::append_utf8(slug, cp);
    } else {
      slug += '_';
    }
  }
  return "lifemoment:" + std::string(kind_word) + ":" + slug + ":" + std::to_string(event_time_ms);
}

std::string life_moment_id(const Observation& observation) {
  std::string_view kind_word = "symptom_episode";
  if (observation.kind == ObservationKind::Mood) kind_word = "mood";
  if (observation.kind == ObservationKind::Activity) kind_word = "exercise";
  return life_moment_id(kind_word, observation.name, observation.observed_at_ms);
}

EventIndex::EventIndex(std::vector<qm_vault_core::DecryptedNode> rows) : rows_(std::move(rows)) {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    auto event_id = event_id_of(rows_[i].payload);
    if (!event_id) continue;
    event_of_node_.emplace(rows_[i].node_id, *event_id);
    rows_of_event_[*event_id].push_back(i);
  }
}

std::vector<std::string> EventIndex::version_ids_of(std::string_view node_id) const {
  auto event = event_of_node_.find(std::string(node_id));
  if (event == event_of_node_.end()) return {};
  std::vector<const qm_vault_core::DecryptedNode*> versions;
  for (std::size_t row : rows_of_event_.at(event->second)) versions.push_back(&rows_[row]);
  return version_node_ids(versions);
}

const qm_vault_core::DecryptedNode* EventIndex::active_of(std::string_view node_id) const {
  auto event = event_of_node_.find(std::string(node_id));
  if (event == event_of_node_.end()) return nullptr;
  for (std::size_t row : rows_of_event_.at(event->second)) {
    if (rows_[row].status == "active") return &rows_[row];
  }
  return nullptr;
}

}  // namespace qm_vault::health_event
