// Face-scan results as the application sends them. A result that reads is
// normalised into an encounter and its signals: the same result always
// gives the same records, with one signal per measured vital at most and
// distinct signal ids.
#include <set>
#include <string>

#include "fuzz_check.h"
#include "qm_base/json_record.h"
#include "qm_protocol/dira.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto result = qm_base::read_json_text<qm_protocol::DiraScanResult>(qm_fuzz::text_of(data, size));
  if (!result) {
    FUZZ_CHECK(!result.error().message().empty());
    return 0;
  }
  (void)qm_protocol::dira_trigger_json(result->trigger);

  constexpr std::string_view kNow = "2024-03-10T09:00:00Z";
  auto bundle = qm_protocol::normalize_dira_scan(*result, "subject", kNow);
  auto again = qm_protocol::normalize_dira_scan(*result, "subject", kNow);
  FUZZ_CHECK(bundle.has_value() == again.has_value());
  if (!bundle) {
    FUZZ_CHECK(bundle.error().code() == again.error().code());
    return 0;
  }
  FUZZ_CHECK(bundle->encounter_id == "enc:" + result->scan_session_id);
  FUZZ_CHECK(bundle->encounter_payload == again->encounter_payload);
  FUZZ_CHECK(bundle->signals == again->signals);
  FUZZ_CHECK(bundle->signals.size() <= 9);
  std::set<std::string> ids;
  for (const auto& [id, payload] : bundle->signals) FUZZ_CHECK(ids.insert(id).second);
  return 0;
}
