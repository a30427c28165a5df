// History index lines and the slice rule.
//
// A history index line (`IndexLine`) is the compact summary of one vault node
// that the history index keeps. This header declares the line record and the
// records it is made of (their JSON form is in qm_domain/line_record.h), and
// the slice rule "QM_Slice_Rule_v1" that decides which lines stay resident in
// the vault and which move to the history store, together with the calendar
// day (`CivilDate`) the rule counts in and the parsing of clinical date texts.
//
// Thread safety: every type here is a plain value and every function is pure;
// any number of threads may call them at once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "qm_base/time.h"

namespace qm_domain {

// ---------------------------------------------------------------------------
// Line records
// ---------------------------------------------------------------------------

// What kind of history entry a line stands for. Stored on disk by its text.
enum class EntryKind : std::uint8_t {
  Condition,
  Allergy,
  Procedure,
  Medication,
  Immunization,
  Lab,
  Measurement,
  Encounter,
  Event,
  Context,
  SummaryDocument,
  Document,
  Header,
  Unknown,
};

// The JSON text of a kind ("condition" ... "unknown"). REQUIRES: a declared
// value (anything else throws qm_base::ProgrammingError).
std::string_view entry_kind_text(EntryKind kind);
// The kind whose text equals `text` exactly (case-sensitive); none otherwise.
std::optional<EntryKind> entry_kind_from_text(std::string_view text);

// One code of a line or of its claim.
struct LineCoding {
  std::string system;
  std::string code;

  bool operator==(const LineCoding&) const = default;
};

// Where the entry belongs: a health-domain id, an optional body-place id and
// further health-domain ids.
struct LinePlacement {
  std::string domain;
  std::optional<std::string> place;
  std::vector<std::string> secondary;

  bool operator==(const LinePlacement&) const = default;
};

// The facts of the clinical claim behind a line. No field is required.
struct LineClaim {
  std::optional<std::string> claim_kind;
  std::optional<std::string> verification_status;
  bool self_reported = false;
  std::optional<std::string> statement_digest;
  std::optional<std::string> effective_end;
  std::optional<std::string> fhir_status;
  std::optional<std::string> status_own;
  std::vector<LineCoding> statement_codings;

  bool operator==(const LineClaim&) const = default;
};

// The one flag a history index payload carries beside its lines: whether the
// lines carry their values.
struct IndexContent {
  bool values = false;

  bool operator==(const IndexContent&) const = default;
};

// One history index line. Texts may be empty: an empty text is a present
// value, distinct from an absent one. An empty list equals an absent one.
struct IndexLine {
  std::string node_id;
  std::string payload_hash;
  std::string node_type;
  std::string node_class;
  std::optional<std::string> dedup_key;
  std::optional<std::string> identity_sans_date;
  EntryKind kind = EntryKind::Unknown;
  std::string label;
  std::optional<std::string> date;
  std::optional<std::string> end;
  std::optional<std::string> status_src;
  std::optional<std::string> series;
  std::vector<std::string> series_also;
  std::optional<double> value;
  std::optional<std::string> unit;
  std::optional<std::string> flag;
  std::optional<LinePlacement> placement;
  std::vector<LineCoding> codings;
  std::optional<std::string> source_document;
  std::optional<LineClaim> claim;

  bool operator==(const IndexLine&) const = default;
};

// ---------------------------------------------------------------------------
// Calendar days
// ---------------------------------------------------------------------------

// The days the slice rule counts in are qm_base's calendar dates. Those made
// here (by `record_day`, `record_day_from_unix_ms` or the parsers) have a year
// from 1 to 9999, the years of a four-digit date text; `months_before` can go
// below year 1 and still compares correctly.
using qm_base::CivilDate;

inline constexpr std::int64_t kMinRecordYear = 1;
inline constexpr std::int64_t kMaxRecordYear = 9999;

// The day for a year 1..9999, a month 1..12 and a day valid for the month;
// none otherwise.
std::optional<CivilDate> record_day(std::int64_t year, unsigned month, unsigned day);
// The UTC day of a count of milliseconds since 1970-01-01 00:00 UTC (rounded
// toward minus infinity); none when its year is outside 1..9999.
std::optional<CivilDate> record_day_from_unix_ms(std::int64_t unix_ms);

// The first and last day of a clinical date text ("2020", "2020-02",
// "20200131", "2020/01/31", "2020-01-31T10:15..."); none when the text has
// no accepted shape or names no real day.
std::optional<std::pair<CivilDate, CivilDate>> parse_clinical_period(std::string_view text);
// The first day of `parse_clinical_period`; none when it gives none.
std::optional<CivilDate> parse_clinical_date(std::string_view text);

// ---------------------------------------------------------------------------
// The slice rule
// ---------------------------------------------------------------------------

// Version name of the rule implemented here, reported with the slice status
// and written into history index records.
inline constexpr std::string_view kSliceRuleVersion = "QM_Slice_Rule_v1";
// The recency window in years; the cut-off day is today moved back 36 months.
inline constexpr std::uint32_t WINDOW_YEARS = 3;

// Whether the slice rule applies (`Slice`, named "slice") or every line stays
// resident (`All`, named "all").
enum class ResidencyPolicy : std::uint8_t { Slice, All };

// "slice" or "all".
std::string_view residency_policy_name(ResidencyPolicy policy);
// The policy named by `text` (trimmed, ASCII letters in any case); none for
// any other text, the empty text included.
std::optional<ResidencyPolicy> parse_residency_policy(std::string_view text);

// Why a line stays resident or moves. The order is part of the contract: the
// interface lists per-reason counts in this order.
enum class Reason : std::uint8_t {
  ConditionAlwaysKept,
  AllergyAlwaysKept,
  AllergyEnteredInError,
  AllergyRefuted,
  ProcedureAlwaysKept,
  MedicineLatest,
  MedicineInWindow,
  MedicineEarlier,
  MedicineEndedBeforeWindow,
  VaccineLatest,
  VaccineInWindow,
  VaccineEarlier,
  TestLatest,
  TestInWindow,
  TestEarlier,
  MeasurementLatest,
  MeasurementInWindow,
  MeasurementEarlier,
  VisitInWindow,
  VisitEarlier,
  EventInWindow,
  EventEarlier,
  ContextAlwaysKept,
  PrimoraSummary,
  DocumentInWindow,
  DocumentEarlier,
  NotGiven,
  NoDate,
  UnknownKind,
  OpenedRecently,
  SourceOfKeptEntry,
  Header,
  PolicyAll,
};

inline constexpr std::size_t kReasonCount = 33;

// Every reason in contract order.
const std::array<Reason, kReasonCount>& all_reasons();
// The id under which the interface reports a reason ("condition_always_kept").
std::string_view reason_id(Reason reason);
// The reason whose id equals `id` exactly; none otherwise.
std::optional<Reason> reason_from_id(std::string_view id);
// True when the reason keeps its line resident.
bool keeps(Reason reason);
// The sentence shown for a reason. `line`, when given, fills in the family of
// a latest vaccine and the label of a latest test or measurement; every other
// reason ignores it.
std::string reason_line(Reason reason, const IndexLine* line = nullptr);

// The second input of `decide`. `recently_opened` is borrowed for the call and
// may be null (no node opened recently).
struct SliceContext {
  const std::unordered_set<std::string>* recently_opened = nullptr;
  CivilDate today;
  ResidencyPolicy policy = ResidencyPolicy::Slice;
};

// The verdict on one line; `keep` always equals `keeps(reason)`.
struct Decision {
  std::string node_id;
  bool keep = true;
  Reason reason = Reason::UnknownKind;

  bool operator==(const Decision&) const = default;
};

// Applies the slice rule to all lines of a history at once. Returns one
// decision per line, in the order of the lines. Never fails.
std::vector<Decision> decide(std::span<const IndexLine> lines, const SliceContext& context);

}  // namespace qm_domain
