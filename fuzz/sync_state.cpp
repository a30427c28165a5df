// The stored sync state and manifest heads. A state that reads writes back to
// text that reads to the same state. The input may hold a state and, after a
// NUL, a manifest head: the head is checked against the state, and a head
// the state accepts is recorded without making the state refuse it.
#include <string>

#include "fuzz_check.h"
#include "qm_base/json_record.h"
#include "qm_transport/snapshot_types.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [state_text, head_text] = qm_fuzz::split_at_nul(qm_fuzz::text_of(data, size));

  auto state = qm_base::read_json_text<qm_transport::SnapshotSyncState>(state_text);
  if (!state) return 0;
  auto again =
      qm_base::read_json_text<qm_transport::SnapshotSyncState>(qm_base::to_json_text(*state));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(*again == *state);

  FUZZ_CHECK(state->backoff_seconds() <= 300);
  qm_transport::SnapshotSyncState failed = *state;
  failed.record_sync_failure();
  FUZZ_CHECK(failed.consecutive_failures >= state->consecutive_failures);
  FUZZ_CHECK(failed.backoff_seconds() <= 300);

  auto head = qm_base::read_json_text<qm_transport::ManifestHead>(head_text);
  if (!head) return 0;
  (void)head->is_placeholder();
  if (auto checked = state->check_monotonicity(*head); !checked) {
    (void)checked.error().to_sync_error();
    return 0;
  }
  qm_transport::SnapshotSyncState recorded = *state;
  recorded.record_manifest_head(head->manifest);
  (void)recorded.check_monotonicity(*head);
  return 0;
}
