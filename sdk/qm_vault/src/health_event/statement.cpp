// The Health Event statement test: question, negation and other-person
// checks first, then the reading's kind, then the time and tense checks for
// symptoms and exposures.
#include "qm_vault/health_event/statement.h"

#include <array>
#include <limits>
#include <string>

#include "health_event/patterns.h"
#include "qm_base/unicode.h"
#include "qm_vault/health_event/event_time.h"
#include "qm_vault/health_event/reading.h"

namespace qm_vault::health_event {
namespace {

namespace pt = patterns;

constexpr std::int64_t kRecentMs = 60'000;

// "i have " and "i've got " with any of the apostrophes people type.
constexpr std::array<std::string_view, 4> kPresentOpenings = {"i have ", "i've got ",
                                                              "i\u2019ve got ", "i\u2018ve got "};

}  // namespace

bool is_past_tense(std::string_view lowered) {
  if (!pt::matches(pt::past_tense_re(), lowered)) return false;
  for (std::string_view opening : kPresentOpenings) {
    if (lowered.starts_with(opening)) return false;
  }
  return true;
}

bool is_health_event_statement(std::string_view text, std::int64_t now_ms,
                               std::int32_t utc_offset_minutes) {
  const std::string clean = qm_base::utf8_lossy(text);
  const std::string_view trimmed = qm_base::trim_white_space(clean);
  if (trimmed.empty()) return false;
  if (trimmed.find('?') != std::string_view::npos) return false;
  const std::string lowered = qm_base::ascii_lower(trimmed);
  if (pt::matches(pt::question_re(), lowered)) return false;
  if (pt::matches(pt::negation_re(), lowered)) return false;

  const std::int32_t offset_minutes = clamp_offset_minutes(utc_offset_minutes);
  const EventReading reading = read_event(trimmed, now_ms, offset_minutes);
  if (reading.someone_else) return false;
  if (pt::matches(pt::faint_re(), lowered)) return true;
  switch (reading.kind) {
    case EventKind::Injury:
      return true;
    case EventKind::Other:
      return false;
    case EventKind::SymptomEpisode:
    case EventKind::EnvironmentalExposure:
      break;
  }

  const TimeResolution resolution = resolve_event_time(lowered, now_ms, offset_minutes * 60);
  if (resolution.spans.empty()) return false;
  const bool back_enough =
      resolution.vague_past ||
      (resolution.time && now_ms >= std::numeric_limits<std::int64_t>::min() + kRecentMs &&
       resolution.time->event_time_ms < now_ms - kRecentMs);
  return back_enough && is_past_tense(lowered);
}

}  // namespace qm_vault::health_event
