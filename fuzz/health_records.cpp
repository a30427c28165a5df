// Apple Health ingest texts: arrays of sample records and of workouts. What
// reads writes back to text that reads to the same records; a refusal always
// says why. The type tables answer for any type text a record carries.
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "qm_base/json_record.h"
#include "qm_ingestion/healthkit_types.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = qm_fuzz::text_of(data, size);

  auto records = qm_ingestion::parse_health_records(text);
  if (records) {
    auto again = qm_ingestion::parse_health_records(qm_base::to_json_text(*records));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(qm_base::to_json_text(*again) == qm_base::to_json_text(*records));
    for (const auto& record : *records) {
      (void)qm_ingestion::codeable_for_hk_type(record.type);
      (void)qm_ingestion::strategy_for_hk_type(record.type);
      (void)qm_ingestion::signal_kind_for_hk_type(record.type);
    }
  } else {
    FUZZ_CHECK(!records.error().message().empty());
  }

  auto workouts = qm_ingestion::parse_workout_records(text);
  if (workouts) {
    auto again = qm_ingestion::parse_workout_records(qm_base::to_json_text(*workouts));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(qm_base::to_json_text(*again) == qm_base::to_json_text(*workouts));
  } else {
    FUZZ_CHECK(!workouts.error().message().empty());
  }
  return 0;
}
