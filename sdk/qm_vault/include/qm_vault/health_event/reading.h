// Reading one statement of the person ('I fell off my bike yesterday and
// hurt my left knee', 'Mom tripped on the stairs') into the parts of a
// Health Event card: when, a short title, the body place and its side, the
// intensity, the kind of event and whether it happened to somebody else.
// The reading never refuses a text: parts it cannot find stay empty.
//
// The symptom and body-place lookups use the shared health-domain
// vocabulary. Thread safety: pure over the arguments, the shared patterns and
// the read-only vocabulary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm_vault/health_event/event_time.h"

namespace qm_vault::health_event {

// The kind of a Health Event (stored as the LifeMoment moment kind).
enum class EventKind : std::uint8_t {
  Injury = 0,
  SymptomEpisode = 1,
  EnvironmentalExposure = 2,
  Other = 3,
};

// "injury", "symptom_episode", "environmental_exposure" or "other".
std::string_view event_kind_name(EventKind kind);

// The result of read_event.
struct EventReading {
  // The resolution's time; absent when only a long-ago phrase dated it.
  std::optional<EventTime> time;
  // The statement without leading and trailing white space, as written.
  std::string text;
  // At most 60 characters, possibly empty.
  std::string title;
  // The body place phrase in lower case.
  std::optional<std::string> body_location;
  // "left", "right" or "bilateral".
  std::optional<std::string> laterality;
  // "mild", "moderate" or "severe".
  std::optional<std::string> intensity;
  // The other person the statement is about: "your " + a relation word, or
  // a name as written.
  std::optional<std::string> someone_else;
  bool vague_past = false;
  EventKind kind = EventKind::Other;
};

// A word of a text and its byte offset: a maximal run of letters, digits,
// apostrophes (ASCII or typographic) and hyphens.
struct WordSpan {
  std::string_view word;
  std::size_t start = 0;
};

// Reads a statement at now_ms and an offset in minutes (clamped to
// -840..840). Never fails.
EventReading read_event(std::string_view text, std::int64_t now_ms,
                        std::int32_t utc_offset_minutes);

// Whether a run of one to four consecutive words of the normalised text
// names a symptom of the vocabulary.
bool mentions_symptom(std::string_view text);

// Whether the word is one of the words that may stand around a body place
// ("my", "left", "upper", ...).
bool is_place_modifier(std::string_view word);

// The words of a text with their byte offsets, in order (views into text).
std::vector<WordSpan> word_spans(std::string_view text);

}  // namespace qm_vault::health_event
