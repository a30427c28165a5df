// The in-memory segment store served over loopback HTTP the way the vault
// service answers: JSON bodies, refusals as a status with {"code": ...},
// presigned addresses on the same server. Service requests must carry the
// expected bearer token.
#pragma once

#include <qm_base/json_record.h>
#include <qm_base/record.h>

#include <limits>
#include <string>

#include "qm_base/http_test_server.h"
#include "qm_transport/in_memory_segment_backend.h"

namespace qm_transport::testing {

class SegmentServiceServer {
 public:
  SegmentServiceServer(InMemorySegmentBackend& service, std::string token)
      : service_(service), token_(std::move(token)) {
    server_.set_handler([this](const qm_base::testing::RecordedRequest& r) { return handle(r); });
  }

  std::string base_url() const { return server_.base_url(); }

 private:
  using Reply = qm_base::testing::ScriptedReply;

  static Reply refusal(const SyncError& error) {
    switch (error.kind) {
      case SyncErrorKind::Rejected:
        return Reply::json(error.status, R"({"code":")" + error.service_code + R"("})");
      case SyncErrorKind::ServerError:
        return Reply::json(error.status, "{}");
      case SyncErrorKind::RateLimited:
        return Reply::json(429, "{}");
      case SyncErrorKind::BlobTooLarge:
        return Reply::json(413, "{}");
      default:
        return Reply::json(400, R"({"code":"bad_request"})");
    }
  }

  template <class T, class F>
  Reply answer(const SyncResult<T>& result, F&& write) {
    if (!result) return refusal(result.error());
    return write(*result);
  }

  template <class T>
  static Reply json_of(const T& value) {
    return Reply::json(200, qm_base::to_json_text(value));
  }

  Reply handle(const qm_base::testing::RecordedRequest& r) {
    const std::string& t = r.target;
    if (t.starts_with("/segup/")) {
      auto done = service_.segment_upload(
          std::string(InMemorySegmentBackend::kUploadPrefix) + t.substr(7), {}, r.body);
      if (!done) return refusal(done.error());
      return Reply::text(200);
    }
    if (t.starts_with("/segdown/")) {
      StringSink sink;
      auto done = service_.segment_download(
          std::string(InMemorySegmentBackend::kDownloadPrefix) + t.substr(9),
          std::numeric_limits<std::uint64_t>::max(), sink);
      if (!done) return refusal(done.error());
      Reply reply;
      reply.body = std::move(sink.data);
      return reply;
    }
    if (r.header("Authorization") != "Bearer " + token_) return Reply::json(401, "{}");
    if (r.method != "POST") return Reply::json(404, "{}");
    if (t == "/vault/segment/presign-upload") {
      auto request = qm_base::read_json_text<SegmentPresignUploadRequest>(r.body);
      if (!request) return Reply::json(400, "{}");
      return answer(service_.segment_presign_upload(*request), [&](auto slot) {
        slot.upload_url = base_url() + "/segup/" +
                          slot.upload_url.substr(InMemorySegmentBackend::kUploadPrefix.size());
        return json_of(slot);
      });
    }
    if (t == "/vault/segment/presign-upload/verify") {
      auto request = qm_base::read_json_text<SegmentObjectRequest>(r.body);
      if (!request) return Reply::json(400, "{}");
      return answer(service_.segment_verify(request->object_id),
                    [](const auto& done) { return json_of(done); });
    }
    if (t == "/vault/segment/presign-download") {
      auto request = qm_base::read_json_text<SegmentObjectRequest>(r.body);
      if (!request) return Reply::json(400, "{}");
      return answer(service_.segment_presign_download(request->object_id), [&](auto slot) {
        slot.download_url =
            base_url() + "/segdown/" +
            slot.download_url.substr(InMemorySegmentBackend::kDownloadPrefix.size());
        return json_of(slot);
      });
    }
    if (t == "/vault/segment/confirm") {
      auto request = qm_base::read_json_text<SegmentConfirmRequest>(r.body);
      if (!request) return Reply::json(400, "{}");
      return answer(service_.segment_confirm(request->object_ids),
                    [](const auto& done) { return json_of(done); });
    }
    if (t == "/vault/key-epoch/stage/withdraw") {
      auto request = qm_base::read_json_text<KeyEpochStageWithdrawRequest>(r.body);
      if (!request) return Reply::json(400, "{}");
      return answer(service_.key_epoch_stage_withdraw(*request),
                    [](const auto& done) { return json_of(done); });
    }
    return Reply::json(404, "{}");
  }

  InMemorySegmentBackend& service_;
  std::string token_;
  qm_base::testing::LoopbackHttpServer server_;
};

}  // namespace qm_transport::testing
