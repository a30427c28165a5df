// Whether one sentence of the person states a Health Event of their own, so
// that the application can offer to save it while the person types or
// speaks. Needs no model: the shared patterns, the reading and the time
// resolution decide.
//
// Thread safety: pure over its arguments, the shared patterns and the
// read-only vocabulary.
#pragma once

#include <cstdint>
#include <string_view>

namespace qm_vault::health_event {

// True when the text states a past health event of the speaker: not a
// question, not negated, not about somebody else; a faint or an injury
// always counts, a symptom or exposure only with a past-tense verb and a time
// phrase more than a minute back (or a long-ago phrase). The offset is
// clamped to -840..840 minutes. Never fails.
bool is_health_event_statement(std::string_view text, std::int64_t now_ms,
                               std::int32_t utc_offset_minutes);

// Whether an ASCII-lowered text is told in the past tense: a past-tense verb
// occurs and the text does not begin with "i have " or "i've got ".
bool is_past_tense(std::string_view lowered);

}  // namespace qm_vault::health_event
