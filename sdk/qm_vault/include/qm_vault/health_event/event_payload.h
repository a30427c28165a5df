// A confirmed Health Event as the vault stores it: the LifeMoment payload
// built from the card and the way it was captured, the reading back of a
// stored version, the tests and dedup keys the vault adapter uses to find
// Health Events, and the index of the versions of one event.
//
// An event keeps one event id for life; a change is a new LifeMoment node
// with the same event id whose extensions name the node it replaces
// ("revises").
//
// Thread safety: pure functions; an EventIndex is immutable once built.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qm_base/result.h"
#include "qm_vault/health_event/event_time.h"
#include "qm_vault/health_event/reading.h"
#include "qm_vault/observations.h"
#include "qm_vault_core/errors.h"
#include "qm_vault_core/records.h"

namespace qm_vault::health_event {

// The card the person confirmed.
struct EventCard {
  std::string title;
  std::string narrative;
  std::int64_t event_time_ms = 0;
  DatePrecision precision = DatePrecision::Instant;
  std::optional<std::int64_t> end_time_ms;
  std::optional<std::string> body_location;
  std::optional<std::string> laterality;
  std::optional<std::string> intensity;
  EventKind kind = EventKind::Other;

  friend bool operator==(const EventCard&, const EventCard&) = default;
};

enum class CaptureMethod : std::uint8_t { Typed, Spoken };

// How the statement was captured.
struct EventCapture {
  CaptureMethod method = CaptureMethod::Typed;
  std::optional<std::string> device_model;
  std::optional<std::string> device_os;
  std::optional<double> asr_confidence;  // the speech recogniser's confidence
  std::optional<std::string> tool_id;
  std::optional<std::string> app_build;
};

// Everything event_payload needs.
struct EventPayloadInput {
  EventCard card;
  EventCapture capture;
  std::string consent_snapshot_ref;  // node id of the capture consent
  std::string event_id;
  std::optional<std::string> revises;  // node id of the version replaced
  std::int64_t captured_at_ms = 0;
  std::uint32_t card_version = 0;
  bool from_intake = false;  // from a conversation with the assistant
  std::string subject_ref;
  std::optional<std::int32_t> utc_offset_minutes;  // in which times are written
};

// Builds the LifeMoment payload of a Health Event. Returns the JSON object
// (members sorted by key), or InvalidInput when the event time, end time or
// capture time is not an instant of the years 1 to 9999 (a time that cannot
// be written faithfully is refused, never replaced).
qm_base::Result<qm_vault_core::Json, qm_vault_core::VaultError> event_payload(
    const EventPayloadInput& input);

// One stored version read back.
struct StoredEvent {
  std::string node_id;
  std::string event_id;
  EventCard card;
  std::string source;   // extensions "source"; empty when absent
  std::string capture;  // extensions "/provenance/source"; empty when absent
  std::int64_t recorded_at_ms = 0;
  std::string status;
  std::optional<std::string> revises;
  std::int64_t created_at_ms = 0;

  friend bool operator==(const StoredEvent&, const StoredEvent&) = default;
};

// Reads a Health Event version; none for a node that is not a LifeMoment with
// extensions.entry_kind "health_event" and a text extensions.event_id.
// Unreadable times fall back to the node's creation time (the end time to
// none). Never fails.
std::optional<StoredEvent> stored_event(const qm_vault_core::DecryptedNode& node);

// Whether "/extensions/entry_kind" is the text "health_event".
bool is_health_event(const qm_vault_core::Json& payload);

// The text at "/extensions/event_id", or none.
std::optional<std::string> event_id_of(const qm_vault_core::Json& payload);

// "health_event:" + event id + ":" + n in decimal.
std::string dedup_key(std::string_view event_id, std::int64_t n);

// RFC 3339 text of an instant: at the offset when one is given and lies
// within 24 hours either way, otherwise at "+00:00"; milliseconds only when
// not zero. None when the written date-time falls outside the years 1 to
// 9999.
std::optional<std::string> rfc3339_at_offset(std::int64_t ms,
                                             std::optional<std::int32_t> offset_minutes);

// Milliseconds since the epoch of an RFC 3339 text, or none.
std::optional<std::int64_t> rfc3339_millis(std::string_view text);

// The dedup key of an observation's LifeMoment node: "lifemoment:" + kind
// word + ":" + slug of the title + ":" + the event time in milliseconds. The
// slug is the trimmed title in full lower case with every character that is
// not a letter or digit replaced by "_" one for one.
std::string life_moment_id(std::string_view kind_word, std::string_view title,
                           std::int64_t event_time_ms);
// The same for an observation: kind word "symptom_episode", "mood" or
// "exercise", its name as the title and its observation time.
std::string life_moment_id(const Observation& observation);

// The versions of Health Events, built from the adapter's Health Event rows
// in listing order (rows without an event id are left out).
class EventIndex {
 public:
  explicit EventIndex(std::vector<qm_vault_core::DecryptedNode> rows);

  // Node ids of every version of the node's event, in listing order; empty
  // when the node or its event is unknown.
  std::vector<std::string> version_ids_of(std::string_view node_id) const;

  // The first version of the node's event whose status is "active"; null
  // when the node is unknown or no version is active. The pointer lives as
  // long as the index.
  const qm_vault_core::DecryptedNode* active_of(std::string_view node_id) const;

 private:
  std::vector<qm_vault_core::DecryptedNode> rows_;
  std::unordered_map<std::string, std::string> event_of_node_;
  std::unordered_map<std::string, std::vector<std::size_t>> rows_of_event_;
};

}  // namespace qm_vault::health_event
