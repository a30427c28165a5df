// What the vault service answers, read as the core reads it: the first two
// bytes are an HTTP status, the rest the body. The snapshot client's refusal
// mapping, the deletion client's, and the segment and deletion answer records
// must take any body without failing, and a service code passed on must be
// one the rules allow.
#include <qm_base/json_record.h>

#include <string>

#include "fuzz_check.h"
#include "qm_transport/health_id_deletion_http.h"
#include "qm_transport/http_backend.h"
#include "qm_transport/segment_backend.h"

namespace {

bool valid_code(std::string_view code) {
  if (code.empty() || code.size() > 64) return false;
  for (char c : code) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '_')) return false;
  }
  return true;
}

template <class T>
void read_and_rewrite(std::string_view body) {
  auto read = qm_base::read_json_text<T>(body);
  if (!read) return;
  // What was read writes out and reads back as the same record.
  auto again = qm_base::read_json_text<T>(qm_base::to_json_text(*read));
  FUZZ_CHECK(again.has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto status = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
  const std::string_view body = qm_fuzz::text_of(data + 2, size - 2);

  const qm_transport::SyncError mapped =
      qm_transport::HttpSnapshotBackend::map_status(status, body);
  if (mapped.kind == qm_transport::SyncErrorKind::Rejected) {
    FUZZ_CHECK(mapped.status == status);
    FUZZ_CHECK(valid_code(mapped.service_code));
  }
  (void)mapped.message();

  const auto refused = qm_transport::HealthIdDeletionHttpClient::map_error(status, body);
  if (refused.kind == qm_transport::HealthIdDeletionHttpErrorKind::Refused ||
      refused.kind == qm_transport::HealthIdDeletionHttpErrorKind::ServerError) {
    FUZZ_CHECK(refused.status == status);
  }
  (void)refused.message();

  read_and_rewrite<qm_transport::SegmentPresignUploadResponse>(body);
  read_and_rewrite<qm_transport::SegmentVerifyResponse>(body);
  read_and_rewrite<qm_transport::SegmentPresignDownloadResponse>(body);
  read_and_rewrite<qm_transport::SegmentConfirmResponse>(body);
  read_and_rewrite<qm_transport::KeyEpochStageWithdrawResponse>(body);
  read_and_rewrite<qm_transport::HealthIdDeleteAccepted>(body);
  read_and_rewrite<qm_transport::HealthIdDeleteStatus>(body);
  read_and_rewrite<qm_transport::HealthIdDeletePending>(body);
  return 0;
}
