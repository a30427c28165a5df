// The slice rule "QM_Slice_Rule_v1": which history lines stay resident in the
// vault and which move to the history store, with the reason for each, plus
// the calendar days the rule counts in and the parsing of clinical date texts.
//
// The rule keeps what a person needs at hand on the device: every condition,
// allergy, procedure and life context; the latest medicine, vaccine dose, test
// and measurement of each series; everything dated within the recency window;
// anything opened recently and the source documents of kept entries. What is
// older moves to the history store, where it stays available.
#include "qm_domain/slice.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "entry_kind_texts.h"
#include "index_text.h"
#include "qm_base/result.h"
#include "qm_base/time.h"
#include "qm_base/unicode.h"
#include "qm_domain/vaccine.h"

namespace qm_domain {
namespace {

// ---------------------------------------------------------------------------
// Calendar arithmetic
// ---------------------------------------------------------------------------

// Days in a month; REQUIRES: 1 <= month <= 12.
unsigned month_length(std::int64_t year, unsigned month) {
  return qm_base::days_in_month(year, month);
}

bool is_record_year(std::int64_t year) { return year >= kMinRecordYear && year <= kMaxRecordYear; }

// ---------------------------------------------------------------------------
// Statuses
// ---------------------------------------------------------------------------

// Trimmed, ASCII lower-cased, "_" and blanks turned into "-".
std::string normalize_status(std::string_view status) {
  std::string out = qm_base::ascii_lower(qm_base::trim_white_space(status));
  std::replace_if(
      out.begin(), out.end(), [](char c) { return c == '_' || c == ' '; }, '-');
  return out;
}

bool status_in(const std::optional<std::string>& status,
               std::initializer_list<std::string_view> words) {
  if (!status) return false;
  const std::string normal = normalize_status(*status);
  return std::find(words.begin(), words.end(), normal) != words.end();
}

bool is_not_given_status(const std::optional<std::string>& status) {
  return status_in(status, {"refuted", "not-done", "canceled", "cancelled", "entered-in-error"});
}

bool is_ended_status(const std::optional<std::string>& status) {
  return status_in(status, {"stopped", "completed", "canceled", "cancelled", "entered-in-error"});
}

std::optional<Reason> allergy_status_reason(const std::optional<std::string>& status) {
  if (!status) return std::nullopt;
  const std::string normal = normalize_status(*status);
  if (normal == "entered-in-error") return Reason::AllergyEnteredInError;
  if (normal == "refuted") return Reason::AllergyRefuted;
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Dates of lines
// ---------------------------------------------------------------------------

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_separator(char c) { return c == '-' || c == '/'; }

// Value of `count` ASCII digits at `pos`; the caller has checked they are digits.
std::uint32_t digits_value(std::string_view text, std::size_t pos, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < count; ++i)
    value = value * 10 + static_cast<std::uint32_t>(text[pos + i] - '0');
  return value;
}

bool all_digits(std::string_view text, std::size_t pos, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (!is_digit(text[pos + i])) return false;
  }
  return true;
}

// "DDDDSDDSDD" at the start of `text` (S is "-" or "/").
bool has_dashed_day(std::string_view text) {
  return text.size() >= 10 && all_digits(text, 0, 4) && is_separator(text[4]) &&
         all_digits(text, 5, 2) && is_separator(text[7]) && all_digits(text, 8, 2);
}

std::optional<std::pair<CivilDate, CivilDate>> whole_day(std::uint32_t year, std::uint32_t month,
                                                         std::uint32_t day) {
  const auto date = record_day(year, month, day);
  if (!date) return std::nullopt;
  return std::pair{*date, *date};
}

// The last day of a line's `date` or `end`, with the Unix-epoch placeholder
// (1970-01-01 at midnight) counting as no date.
std::optional<CivilDate> last_day_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view trimmed = qm_base::trim_white_space(*text);
  if (trimmed == "1970-01-01") return std::nullopt;
  if (trimmed.size() >= 19 && trimmed.substr(0, 10) == "1970-01-01") {
    const std::string_view clock = trimmed.substr(10, 9);
    if (clock == "T00:00:00" || clock == " 00:00:00") return std::nullopt;
  }
  const auto period = parse_clinical_period(trimmed);
  if (!period) return std::nullopt;
  return period->second;
}

// ---------------------------------------------------------------------------
// Series keys
// ---------------------------------------------------------------------------

std::vector<std::string> series_keys(const IndexLine& line) {
  std::vector<std::string> keys;
  std::string_view series;
  if (line.series) series = qm_base::trim_white_space(*line.series);
  if (!series.empty()) {
    keys.push_back("s:" + std::string(series));
  } else if (std::string words = index_text::label_words(line.label); !words.empty()) {
    keys.push_back("l:" + words);
  } else {
    keys.push_back("n:" + line.node_id);
  }
  for (const std::string& also : line.series_also) {
    const std::string_view stripped = qm_base::trim_white_space(also);
    if (!stripped.empty()) keys.push_back("s:" + std::string(stripped));
  }
  return keys;
}

// Key of the latest-date map: entries of different kinds never share a rank.
std::string latest_key(EntryKind kind, std::string_view series_key) {
  std::string key(1, static_cast<char>('A' + static_cast<int>(kind)));
  key.append(series_key);
  return key;
}

bool is_ranked_kind(EntryKind kind) {
  return kind == EntryKind::Medication || kind == EntryKind::Immunization ||
         kind == EntryKind::Lab || kind == EntryKind::Measurement;
}

// The three reasons of one family: latest, in window, earlier.
struct FamilyReasons {
  Reason latest;
  Reason in_window;
  Reason earlier;
};

FamilyReasons family_reasons(EntryKind kind) {
  switch (kind) {
    case EntryKind::Medication:
      return {Reason::MedicineLatest, Reason::MedicineInWindow, Reason::MedicineEarlier};
    case EntryKind::Immunization:
      return {Reason::VaccineLatest, Reason::VaccineInWindow, Reason::VaccineEarlier};
    case EntryKind::Lab:
      return {Reason::TestLatest, Reason::TestInWindow, Reason::TestEarlier};
    default:
      return {Reason::MeasurementLatest, Reason::MeasurementInWindow, Reason::MeasurementEarlier};
  }
}

std::string years_phrase() {
  return fmt::format("{} year{}", WINDOW_YEARS, WINDOW_YEARS == 1 ? "" : "s");
}

std::string window_phrase() { return "within " + years_phrase(); }

struct ReasonInfo {
  std::string_view id;
  bool keeps;
};

// Indexed by the reason's position in the contract order.
constexpr std::array<ReasonInfo, kReasonCount> kReasonInfo{{
    {"condition_always_kept", true},
    {"allergy_always_kept", true},
    {"allergy_entered_in_error", false},
    {"allergy_refuted", false},
    {"procedure_always_kept", true},
    {"medicine_latest", true},
    {"medicine_in_window", true},
    {"medicine_earlier", false},
    {"medicine_ended_before_window", false},
    {"vaccine_latest", true},
    {"vaccine_in_window", true},
    {"vaccine_earlier", false},
    {"test_latest", true},
    {"test_in_window", true},
    {"test_earlier", false},
    {"measurement_latest", true},
    {"measurement_in_window", true},
    {"measurement_earlier", false},
    {"visit_in_window", true},
    {"visit_earlier", false},
    {"event_in_window", true},
    {"event_earlier", false},
    {"context_always_kept", true},
    {"primora_summary", true},
    {"document_in_window", true},
    {"document_earlier", false},
    {"not_given", false},
    {"no_date", true},
    {"unknown_kind", true},
    {"opened_recently", true},
    {"source_of_kept_entry", true},
    {"header", true},
    {"policy_all", true},
}};

const ReasonInfo& info(Reason reason) {
  const auto index = static_cast<std::size_t>(reason);
  if (index >= kReasonInfo.size()) throw qm_base::ProgrammingError("slice: reason out of range");
  return kReasonInfo[index];
}

// "<prefix>latest <label>" for a given, non-blank label; else the fallback.
std::string latest_with_label(std::string_view prefix, const IndexLine* line) {
  constexpr std::size_t kLabelLimit = 60;
  if (line != nullptr) {
    const std::string_view label = qm_base::trim_white_space(line->label);
    if (!label.empty()) {
      return std::string(prefix) + "latest " +
             std::string(qm_base::truncate_code_points(label, kLabelLimit));
    }
  }
  return std::string(prefix) + "latest value";
}

}  // namespace

// ---------------------------------------------------------------------------
// EntryKind
// ---------------------------------------------------------------------------

std::string_view entry_kind_text(EntryKind kind) {
  const auto index = static_cast<std::size_t>(kind);
  if (index >= kEntryKindTexts.size())
    throw qm_base::ProgrammingError("slice: entry kind out of range");
  return kEntryKindTexts[index];
}

std::optional<EntryKind> entry_kind_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kEntryKindTexts.size(); ++i) {
    if (kEntryKindTexts[i] == text) return static_cast<EntryKind>(i);
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Record days
// ---------------------------------------------------------------------------

std::optional<CivilDate> record_day(std::int64_t year, unsigned month, unsigned day) {
  if (!is_record_year(year)) return std::nullopt;
  return CivilDate::make(year, month, day);
}

std::optional<CivilDate> record_day_from_unix_ms(std::int64_t unix_ms) {
  const CivilDate day = CivilDate::from_unix_ms(unix_ms);
  if (!is_record_year(day.year)) return std::nullopt;
  return day;
}

// ---------------------------------------------------------------------------
// Clinical date texts
// ---------------------------------------------------------------------------

std::optional<std::pair<CivilDate, CivilDate>> parse_clinical_period(std::string_view text) {
  const std::string_view t = qm_base::trim_white_space(text);
  switch (t.size()) {
    case 4: {
      if (!all_digits(t, 0, 4)) return std::nullopt;
      const std::int64_t year = digits_value(t, 0, 4);
      const auto first = record_day(year, 1, 1);
      const auto last = record_day(year, 12, 31);
      if (!first || !last) return std::nullopt;
      return std::pair{*first, *last};
    }
    case 7: {
      if (!all_digits(t, 0, 4) || !is_separator(t[4]) || !all_digits(t, 5, 2)) return std::nullopt;
      const std::int64_t year = digits_value(t, 0, 4);
      const std::uint32_t month = digits_value(t, 5, 2);
      const auto first = record_day(year, month, 1);
      if (!first) return std::nullopt;
      return std::pair{*first, CivilDate{year, month, month_length(year, month)}};
    }
    case 8:
      if (!all_digits(t, 0, 8)) return std::nullopt;
      return whole_day(digits_value(t, 0, 4), digits_value(t, 4, 2), digits_value(t, 6, 2));
    default:
      break;
  }
  if (!has_dashed_day(t)) return std::nullopt;
  if (t.size() == 10 ||
      (t.size() >= 13 && (t[10] == 'T' || t[10] == 't' || t[10] == ' ') && all_digits(t, 11, 2))) {
    return whole_day(digits_value(t, 0, 4), digits_value(t, 5, 2), digits_value(t, 8, 2));
  }
  return std::nullopt;
}

std::optional<CivilDate> parse_clinical_date(std::string_view text) {
  const auto period = parse_clinical_period(text);
  if (!period) return std::nullopt;
  return period->first;
}

// ---------------------------------------------------------------------------
// Policies and reasons
// ---------------------------------------------------------------------------

std::string_view residency_policy_name(ResidencyPolicy policy) {
  return policy == ResidencyPolicy::All ? "all" : "slice";
}

std::optional<ResidencyPolicy> parse_residency_policy(std::string_view text) {
  const std::string name = qm_base::ascii_lower(qm_base::trim_white_space(text));
  if (name == "slice") return ResidencyPolicy::Slice;
  if (name == "all") return ResidencyPolicy::All;
  return std::nullopt;
}

const std::array<Reason, kReasonCount>& all_reasons() {
  static const std::array<Reason, kReasonCount> reasons = [] {
    std::array<Reason, kReasonCount> out{};
    for (std::size_t i = 0; i < kReasonCount; ++i) out[i] = static_cast<Reason>(i);
    return out;
  }();
  return reasons;
}

std::string_view reason_id(Reason reason) { return info(reason).id; }

std::optional<Reason> reason_from_id(std::string_view id) {
  for (std::size_t i = 0; i < kReasonCount; ++i) {
    if (kReasonInfo[i].id == id) return static_cast<Reason>(i);
  }
  return std::nullopt;
}

bool keeps(Reason reason) { return info(reason).keeps; }

std::string reason_line(Reason reason, const IndexLine* line) {
  switch (reason) {
    case Reason::ConditionAlwaysKept:
      return "Condition: always kept";
    case Reason::AllergyAlwaysKept:
      return "Allergy: always kept";
    case Reason::AllergyEnteredInError:
      return "Allergy: marked entered in error by the source";
    case Reason::AllergyRefuted:
      return "Allergy: marked refuted by the source";
    case Reason::ProcedureAlwaysKept:
      return "Procedure or implant: always kept";
    case Reason::MedicineLatest:
      return "Medicine: latest entry";
    case Reason::MedicineInWindow:
      return "Medicine: " + window_phrase();
    case Reason::MedicineEarlier:
      return "Medicine: earlier entry";
    case Reason::MedicineEndedBeforeWindow:
      return "Medicine: ended more than " + years_phrase() + " ago";
    case Reason::VaccineLatest:
      if (line != nullptr && line->series) {
        if (auto display = vaccine_family_display(*line->series))
          return "Vaccine: latest " + *display + " dose";
      }
      return "Vaccine: latest dose";
    case Reason::VaccineInWindow:
      return "Vaccine: " + window_phrase();
    case Reason::VaccineEarlier:
      return "Vaccine: earlier dose";
    case Reason::TestLatest:
      return latest_with_label("Test: ", line);
    case Reason::TestInWindow:
      return "Test: " + window_phrase();
    case Reason::TestEarlier:
      return "Test: earlier value";
    case Reason::MeasurementLatest:
      return latest_with_label("Measurement: ", line);
    case Reason::MeasurementInWindow:
      return "Measurement: " + window_phrase();
    case Reason::MeasurementEarlier:
      return "Measurement: earlier value";
    case Reason::VisitInWindow:
      return "Visit: " + window_phrase();
    case Reason::VisitEarlier:
      return "Visit: earlier";
    case Reason::EventInWindow:
      return "Event: " + window_phrase();
    case Reason::EventEarlier:
      return "Event: earlier";
    case Reason::ContextAlwaysKept:
      return "Family and life context: always kept";
    case Reason::PrimoraSummary:
      return "Your Primora summary";
    case Reason::DocumentInWindow:
      return "Document: " + window_phrase();
    case Reason::DocumentEarlier:
      return "Document: earlier";
    case Reason::NotGiven:
      return "Not given (source)";
    case Reason::NoDate:
      return "Kept: no date to place it in time";
    case Reason::UnknownKind:
      return "Kept: not covered by the rule yet";
    case Reason::OpenedRecently:
      return "Opened recently";
    case Reason::SourceOfKeptEntry:
      return "Document: source of a kept entry";
    case Reason::Header:
      return "Record details: always kept";
    case Reason::PolicyAll:
      return "Kept: this device keeps everything";
  }
  return "Kept: not covered by the rule yet";
}

// ---------------------------------------------------------------------------
// decide
// ---------------------------------------------------------------------------

std::vector<Decision> decide(std::span<const IndexLine> lines, const SliceContext& context) {
  std::vector<Decision> decisions;
  decisions.reserve(lines.size());
  if (context.policy == ResidencyPolicy::All) {
    for (const IndexLine& line : lines)
      decisions.push_back({line.node_id, true, Reason::PolicyAll});
    return decisions;
  }

  const CivilDate cutoff = context.today.months_before(WINDOW_YEARS * 12);

  // Latest date per (kind, series key) of the ranked kinds; lines whose
  // source says they were not given never rank.
  std::unordered_map<std::string, CivilDate> latest;
  std::vector<std::vector<std::string>> keys_of(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const IndexLine& line = lines[i];
    if (!is_ranked_kind(line.kind)) continue;
    keys_of[i] = series_keys(line);
    if (is_not_given_status(line.status_src)) continue;
    const auto day = last_day_of(line.date);
    if (!day) continue;
    for (const std::string& key : keys_of[i]) {
      auto [slot, inserted] = latest.try_emplace(latest_key(line.kind, key), *day);
      if (!inserted && slot->second < *day) slot->second = *day;
    }
  }

  const auto dated_reason = [&](const IndexLine& line, Reason in_window, Reason earlier) {
    const auto day = last_day_of(line.date);
    if (!day) return Reason::NoDate;
    return *day >= cutoff ? in_window : earlier;
  };

  for (std::size_t i = 0; i < lines.size(); ++i) {
    const IndexLine& line = lines[i];
    Reason reason = Reason::UnknownKind;
    switch (line.kind) {
      case EntryKind::Condition:
        reason = Reason::ConditionAlwaysKept;
        break;
      case EntryKind::Procedure:
        reason = Reason::ProcedureAlwaysKept;
        break;
      case EntryKind::Context:
        reason = Reason::ContextAlwaysKept;
        break;
      case EntryKind::SummaryDocument:
        reason = Reason::PrimoraSummary;
        break;
      case EntryKind::Header:
        reason = Reason::Header;
        break;
      case EntryKind::Unknown:
        reason = Reason::UnknownKind;
        break;
      case EntryKind::Allergy:
        reason = allergy_status_reason(line.status_src).value_or(Reason::AllergyAlwaysKept);
        break;
      case EntryKind::Encounter:
        reason = dated_reason(line, Reason::VisitInWindow, Reason::VisitEarlier);
        break;
      case EntryKind::Event:
        reason = dated_reason(line, Reason::EventInWindow, Reason::EventEarlier);
        break;
      case EntryKind::Document:
        reason = dated_reason(line, Reason::DocumentInWindow, Reason::DocumentEarlier);
        break;
      case EntryKind::Medication:
      case EntryKind::Immunization:
      case EntryKind::Lab:
      case EntryKind::Measurement: {
        const FamilyReasons family = family_reasons(line.kind);
        const auto day = last_day_of(line.date);
        if (!day) {
          reason = Reason::NoDate;
          break;
        }
        const bool not_given = is_not_given_status(line.status_src);
        bool is_latest = false;
        if (!not_given) {
          for (const std::string& key : keys_of[i]) {
            const auto found = latest.find(latest_key(line.kind, key));
            if (found != latest.end() && found->second == *day) {
              is_latest = true;
              break;
            }
          }
        }
        if (line.kind == EntryKind::Medication && *day < cutoff &&
            is_ended_status(line.status_src)) {
          const auto ended = last_day_of(line.end);
          if (ended && *ended < cutoff) {
            reason = Reason::MedicineEndedBeforeWindow;
            break;
          }
        }
        if (is_latest) {
          reason = family.latest;
        } else if (*day >= cutoff) {
          reason = family.in_window;
        } else {
          reason = not_given ? Reason::NotGiven : family.earlier;
        }
        break;
      }
    }
    if (!keeps(reason) && context.recently_opened != nullptr &&
        context.recently_opened->contains(line.node_id)) {
      reason = Reason::OpenedRecently;
    }
    decisions.push_back({line.node_id, keeps(reason), reason});
  }

  // One pass: a document kept here does not in turn keep its own sources.
  std::unordered_set<std::string_view> kept_sources;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (decisions[i].keep && lines[i].source_document)
      kept_sources.insert(*lines[i].source_document);
  }
  if (!kept_sources.empty()) {
    for (Decision& decision : decisions) {
      if (!decision.keep && kept_sources.contains(decision.node_id)) {
        decision.keep = true;
        decision.reason = Reason::SourceOfKeptEntry;
      }
    }
  }
  return decisions;
}

}  // namespace qm_domain
