// The clinical time of a record: when the thing a record describes happened, as
// opposed to when the record was written.
//
// Every node of the health graph carries a JSON payload. The functions here read
// the payload's time fields in a fixed order that depends on the node type,
// keep the date as it was written (year, year and month, or full date), tell a
// precise instant from a whole day, month or year, and name where the time came
// from. Index lines, the vault's longitudinal records, the assistant and the
// core interface order and filter records by it.
//
// Payloads are outside input: nothing here fails or throws on any of them. An
// absent, malformed or out-of-range value gives no time (or false), and the next
// field in the order is tried.
//
// Thread safety: every function is pure and may run on any thread.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qm_domain {

// Where a clinical time came from. The numbering and the texts of as_str() are
// stored in node records and handed across the core interface: never change them.
enum class DateSource : std::uint8_t {
  Event = 0,         // "event": an event time or start of a record
  Effective = 1,     // "effective": the start of the effective period
  Observed = 2,      // "observed": a signal's or summary's own observation time
  ClinicalDate = 3,  // "clinical_date": the payload's "clinical_date"
  Recorded = 4,      // "recorded": the recorded or asserted time
  Document = 5,      // "document": the date of the source document
  Entered = 6,       // "entered": the time the person entered the record
};

// The stored text of a date source ("event", "effective", ...).
std::string_view as_str(DateSource source);

// A record's clinical time.
struct ClinicalTime {
  // The date as written, trimmed: "YYYY", "YYYY-MM" or "YYYY-MM-DD". For a full
  // timestamp, its first ten characters (the calendar date in its own offset);
  // for a value built from milliseconds, the UTC calendar date of that instant.
  std::string date;
  // Milliseconds since 1970-01-01T00:00:00Z. A year, month or day value carries
  // 12:00:00.000 UTC of its first day; that noon marker is what period_ms()
  // reads to treat the value as a whole period.
  std::int64_t ms = 0;
  DateSource date_source = DateSource::Event;

  // The span this time covers, as (start ms, end ms), both inclusive: the
  // instant alone for an entered or precise time, else the whole UTC day, month
  // or year that `date` names. A bound that cannot be formed falls back to `ms`.
  std::pair<std::int64_t, std::int64_t> period_ms() const;

  bool operator==(const ClinicalTime&) const = default;
};

namespace clinical_time {

// One day in milliseconds.
inline constexpr std::int64_t kDayMs = 86'400'000;
// The noon marker of date-only values: milliseconds past midnight UTC.
inline constexpr std::int64_t kNoonMs = 43'200'000;
// A number is taken as milliseconds only when its absolute value exceeds this
// (smaller values, such as seconds since the epoch, are refused).
inline constexpr std::int64_t kMillisMagnitudeFloor = 9'999'999'999;

// The fields of a ClinicalTime without a source.
struct ParsedTime {
  std::int64_t ms = 0;
  std::string date;

  bool operator==(const ParsedTime&) const = default;
};

// Parses a date or timestamp text: "YYYY" and "YYYY-MM" give noon UTC of their
// first day; a text of ten or more bytes starting with a "YYYY-MM-DD" date gives
// the RFC 3339 instant it spells, or noon of that date when it is the date
// alone, the date with "T00:00:00Z", or not a valid RFC 3339 timestamp. Returns
// nullopt for anything else and for every text starting "1970-01-01" (the epoch
// date marks a missing time).
std::optional<ParsedTime> parse_time(std::string_view text);

// The clinical time of a payload of the given node type ("Claim", "Signal",
// "DailySummary" or any other, also empty), from the first time field of the
// type's order that holds a usable value, adjusted by the payload's
// "/extensions/date_precision" and "/extensions/date_source". nullopt when no
// field gives a time.
std::optional<ClinicalTime> clinical_time(std::string_view node_type,
                                          const nlohmann::json& payload);

// clinical_time() with the node type taken from the payload itself: its text
// "node_type", else "Claim" for a payload with "claim_kind", else "Signal" for a
// payload with signal members, else the empty type.
std::optional<ClinicalTime> clinical_time_of_payload(const nlohmann::json& payload);

// clinical_time(), or, for records the person entered by hand (source kind
// "app", "text", "voice", "manual", "voice_journal" or "pre_visit_interview" in
// any ASCII case), the entry time `created_at_ms` with source Entered. nullopt
// when neither applies.
std::optional<ClinicalTime> clinical_time_or_entered(std::string_view node_type,
                                                     std::optional<std::string_view> source_kind,
                                                     const nlohmann::json& payload,
                                                     std::int64_t created_at_ms);

// True when the time's period overlaps the window [start_ms, end_ms] (both
// inclusive); false when there is no time.
bool in_window(const std::optional<ClinicalTime>& time, std::int64_t start_ms, std::int64_t end_ms);

}  // namespace clinical_time
}  // namespace qm_domain
