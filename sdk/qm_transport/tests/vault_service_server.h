// The in-memory vault service served over loopback HTTP, the way the real
// service answers: JSON bodies, refusals as a status with {"code": ...},
// presigned addresses on the same server. Service requests must carry the
// expected bearer token.
#pragma once

#include <qm_base/json.h>
#include <qm_base/json_record.h>
#include <qm_base/record.h>

#include <string>

#include "qm_base/http_test_server.h"
#include "qm_transport/null_snapshot_backend.h"

namespace qm_transport::testing {

class VaultServiceServer {
 public:
  VaultServiceServer(NullSnapshotBackend service, std::string token)
      : service_(std::move(service)), token_(std::move(token)) {
    server_.set_handler([this](const qm_base::testing::RecordedRequest& r) { return handle(r); });
  }

  std::string base_url() const { return server_.base_url(); }
  qm_base::testing::LoopbackHttpServer& server() { return server_; }

 private:
  using Reply = qm_base::testing::ScriptedReply;

  static Reply refusal(const SyncError& error) {
    if (error.kind == SyncErrorKind::Rejected) {
      return Reply::json(error.status, R"({"code":")" + error.service_code + R"("})");
    }
    if (error.kind == SyncErrorKind::ServerError) return Reply::json(error.status, "{}");
    return Reply::json(400, R"({"code":"bad_request"})");
  }

  template <class T, class F>
  Reply answer(const SyncResult<T>& result, F&& write) {
    if (!result) return refusal(result.error());
    return write(*result);
  }

  std::string rewrite(const std::string& address, std::string_view prefix, std::string_view path) {
    return base_url() + std::string(path) + address.substr(prefix.size());
  }

  Reply handle(const qm_base::testing::RecordedRequest& r) {
    const std::string& t = r.target;
    if (t.starts_with("/upload/")) {
      std::vector<std::uint8_t> blob(r.body.begin(), r.body.end());
      auto done = service_.upload_blob(NullSnapshotBackend::kUploadPrefix + t.substr(8), blob, {});
      if (!done) return refusal(done.error());
      return Reply::text(200);
    }
    if (t.starts_with("/download/")) {
      auto bytes = service_.download_blob(NullSnapshotBackend::kDownloadPrefix + t.substr(10));
      if (!bytes) return refusal(bytes.error());
      Reply reply;
      reply.body.assign(bytes->begin(), bytes->end());
      return reply;
    }
    if (r.header("Authorization") != "Bearer " + token_) return Reply::json(401, "{}");
    if (r.method == "GET" && t == "/vault/manifest") {
      auto head = service_.fetch_head();
      if (!head || !*head) return Reply::json(404, R"({"code":"no_manifest"})");
      return Reply::json(200, qm_base::to_json_text(**head));
    }
    if (r.method == "GET" && t == "/vault/wraps") {
      return answer(service_.fetch_wrapped_vmks(), [](const auto& wraps) {
        return Reply::json(200, qm_base::to_json_text(wraps));
      });
    }
    if (r.method == "GET" && t == "/vault/devices/revocation-list") {
      auto list = service_.fetch_revocation_list();
      if (!list) return Reply::json(503, "{}");
      if (!*list) return Reply::json(404, "{}");
      return Reply::json(200, (*list)->to_json());
    }
    if (r.method != "POST") return Reply::json(404, "{}");
    if (t == "/vault/blob/presign-upload") {
      auto request = qm_base::read_json_text<qm_wire_protocol::PresignUploadRequest>(r.body);
      auto json = qm_base::parse_json(r.body);
      if (!request || !json) return Reply::json(400, "{}");
      const auto size = qm_base::get_u64(*json, "size_bytes");
      return answer(service_.presign_upload(*request, size.value_or(0)), [&](auto slot) {
        slot.upload_url = rewrite(slot.upload_url, NullSnapshotBackend::kUploadPrefix, "/upload/");
        return Reply::json(200, qm_base::to_json_text(slot));
      });
    }
    if (t == "/vault/blob/presign-upload/verify") {
      auto request = qm_base::read_json_text<qm_wire_protocol::PresignUploadVerifyRequest>(r.body);
      if (!request) return Reply::json(400, "{}");
      return answer(service_.verify_upload(*request),
                    [](const auto& done) { return Reply::json(200, qm_base::to_json_text(done)); });
    }
    if (t == "/vault/manifest") {
      auto body = qm_base::read_json_text<qm_wire_protocol::ManifestUpsertBody>(r.body);
      if (!body) return Reply::json(400, "{}");
      return answer(service_.commit_manifest(*body),
                    [](const auto& done) { return Reply::json(200, qm_base::to_json_text(done)); });
    }
    if (t == "/vault/blob/presign-download") {
      auto request = qm_base::read_json_text<qm_wire_protocol::PresignDownloadRequest>(r.body);
      if (!request) return Reply::json(400, "{}");
      return answer(service_.presign_download(*request), [&](auto slot) {
        slot.download_url =
            rewrite(slot.download_url, NullSnapshotBackend::kDownloadPrefix, "/download/");
        return Reply::json(200, qm_base::to_json_text(slot));
      });
    }
    return Reply::json(404, "{}");
  }

  NullSnapshotBackend service_;
  std::string token_;
  qm_base::testing::LoopbackHttpServer server_;
};

}  // namespace qm_transport::testing
