// History index payloads from outside, as the vault hands their bytes over.
// A payload that reads and validates turns into a value that reads and
// validates to the same payload.
#include "qm_domain/history_index.h"

#include "fuzz_check.h"
#include "qm_base/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto payload = qm_domain::HistoryIndexPayload::from_slice(qm_fuzz::bytes_of(data, size));
  if (!payload) {
    FUZZ_CHECK(payload.error().message().starts_with("history index: "));
    return 0;
  }
  FUZZ_CHECK(payload->validate().has_value());
  auto again = qm_domain::HistoryIndexPayload::from_value(payload->to_value());
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *payload);
  auto from_text =
      qm_domain::HistoryIndexPayload::from_slice(qm_base::json_text(payload->to_value()));
  FUZZ_CHECK(from_text.has_value());
  FUZZ_CHECK(*from_text == *payload);
  FUZZ_CHECK(payload->dedup_key().size() == 69);
  return 0;
}
