// When a Health Event happened, read from the person's own words
// ('yesterday at 7 pm', 'last Tuesday', 'back in 2019', 'for about two
// hours', 'when I was a kid'), and the date checks applied to a proposed
// event.
//
// Everything is computed against a reference time `now_ms` (milliseconds
// since the Unix epoch, passed in so that callers and tests pin the clock)
// and a fixed offset from UTC; there is no time-zone database. Offsets in
// minutes are clamped to -840..840. "Local" means UTC plus that offset.
//
// The calendar covers the proleptic Gregorian years -262,143 to 262,142.
// When now lies outside it, today is taken as 1970-01-01; a date whose local
// midnight cannot be computed falls back to now. No input fails.
//
// Thread safety: pure functions over their arguments and the shared,
// read-only pattern table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "qm_base/time.h"

namespace qm_vault::health_event {

// How exactly an event time is known.
enum class DatePrecision : std::uint8_t { Instant = 0, Day = 1, Month = 2, Year = 3 };

// "instant", "day", "month" or "year".
std::string_view date_precision_name(DatePrecision precision);

// A resolved event time: the start at its precision (for a day, month or
// year the local midnight of the first day of that period) and an optional
// end.
struct EventTime {
  std::int64_t event_time_ms = 0;
  DatePrecision precision = DatePrecision::Instant;
  std::optional<std::int64_t> end_time_ms;

  friend bool operator==(const EventTime&, const EventTime&) = default;
};

// A byte range [start, end) of the resolved text.
struct TextSpan {
  std::size_t start = 0;
  std::size_t end = 0;

  friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

// The full result of resolving a text.
struct TimeResolution {
  // Absent only when the text is placed "long ago" and nothing else.
  std::optional<EventTime> time;
  // The phrases that carried the time, in the order they were found.
  std::vector<TextSpan> spans;
  // Set only for the long-ago case.
  bool vague_past = false;
};

// Clamps an offset in minutes to -840..840.
std::int32_t clamp_offset_minutes(std::int32_t utc_offset_minutes);

// Resolves a text whose ASCII letters are already lowered, at now_ms and an
// offset in seconds (already clamped). Never fails.
TimeResolution resolve_event_time(std::string_view lowered, std::int64_t now_ms,
                                  std::int32_t offset_seconds);

// Lowers the text (ASCII letters, no trimming) and resolves it. Returns the
// event time, or none when the text names no time or only a long-ago one.
std::optional<EventTime> event_time_from_text(std::string_view text, std::int64_t now_ms,
                                              std::int32_t utc_offset_minutes);

// Whether the event lies after now at its own precision (a day event today
// is not after now; a month event this month is not).
bool after_now(const EventTime& event, std::int64_t now_ms, std::int32_t utc_offset_minutes);

// Whether the event lies before the birth date at its own precision; false
// when the event's local date cannot be computed.
bool before_birth(const EventTime& event, const qm_base::CivilDate& birth_date,
                  std::int32_t utc_offset_minutes);

// The local calendar date of an instant; none outside the calendar.
std::optional<qm_base::CivilDate> local_day(std::int64_t time_ms, std::int32_t utc_offset_minutes);

}  // namespace qm_vault::health_event
