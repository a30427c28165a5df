// Health Event statements as the person types or speaks them: the first
// twelve bytes pin the clock and the offset, the rest is the statement. No
// text stops the process; the title stays a short, well-formed text and every
// time phrase lies inside the statement.
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "qm_base/unicode.h"
#include "qm_vault/health_event/event_time.h"
#include "qm_vault/health_event/reading.h"
#include "qm_vault/health_event/statement.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::int64_t now_ms = 1750258800000;  // 2025-06-18T15:00Z
  std::int32_t offset = 0;
  if (size >= 12) {
    std::memcpy(&now_ms, data, 8);
    std::memcpy(&offset, data + 8, 4);
    data += 12;
    size -= 12;
  }
  const std::string_view text = qm_fuzz::text_of(data, size);
  using namespace qm_vault::health_event;

  const EventReading reading = read_event(text, now_ms, offset);
  FUZZ_CHECK(qm_base::is_valid_utf8(reading.title));
  FUZZ_CHECK(qm_base::count_code_points(reading.title) <= 60);
  FUZZ_CHECK(reading.time.has_value() != reading.vague_past);

  if (qm_base::is_valid_utf8(text)) {
    const std::string lowered = qm_base::ascii_lower(text);
    const TimeResolution resolution =
        resolve_event_time(lowered, now_ms, clamp_offset_minutes(offset) * 60);
    for (const TextSpan& span : resolution.spans) {
      FUZZ_CHECK(span.start <= span.end && span.end <= lowered.size());
    }
  }
  (void)is_health_event_statement(text, now_ms, offset);
  (void)event_time_from_text(text, now_ms, offset);
  return 0;
}
