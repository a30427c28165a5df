// The history segment endpoints of the vault service client, against the
// loopback test server: wire records, the streamed download under its
// expected size, transfer refusals, and the file download that never leaves a
// partial file behind.
#include <gtest/gtest.h>

#include <fstream>

#include "qm_base/http_test_server.h"
#include "qm_base/temp_dir.h"
#include "qm_base/testing.h"
#include "qm_transport/http_backend.h"
#include "qm_transport/segment_backend.h"

namespace {

using namespace std::chrono_literals;
using qm_base::testing::LoopbackHttpServer;
using qm_base::testing::ScriptedReply;
using qm_transport::HttpSnapshotBackend;
using qm_transport::SyncErrorKind;

HttpSnapshotBackend client_of(const LoopbackHttpServer& server) {
  qm_transport::VaultHttpTimeouts t;
  t.request = 5s;
  t.transfer_base = 5s;
  t.chunk = 1500ms;
  return HttpSnapshotBackend(server.base_url(), "tok", nullptr, t);
}

TEST(HttpSegment, RequestsCarryEveryKeyInOrder) {
  LoopbackHttpServer server;
  auto client = client_of(server);
  server.script(ScriptedReply::json(200, R"({"upload_url":"u","expires_at":"e"})"));
  ASSERT_OK_AND_ASSIGN(auto slot, client.segment_presign_upload({"obj-1", 42, "ab", 3}));
  EXPECT_TRUE(slot.headers.empty());
  server.script(ScriptedReply::json(
      200, R"({"object_id":"obj-1","size_bytes":42,"sha256":"ab","verified":true,"x":1})"));
  ASSERT_OK_AND_ASSIGN(auto verified, client.segment_verify("obj-1"));
  EXPECT_TRUE(verified.verified);
  server.script(ScriptedReply::json(
      200, R"({"download_url":"d","expires_at":"e","size_bytes":42,"sha256":"ab"})"));
  ASSERT_OK(client.segment_presign_download("obj-1"));
  server.script(ScriptedReply::json(200, R"({"confirmed":1})"));
  ASSERT_OK_AND_ASSIGN(auto confirmed, client.segment_confirm({"b", "a"}));
  EXPECT_EQ(confirmed.confirmed, 1u);
  EXPECT_TRUE(confirmed.unknown.empty());
  server.script(ScriptedReply::json(200, R"({"new_epoch":4,"status":"withdrawn"})"));
  ASSERT_OK_AND_ASSIGN(
      auto withdrawn,
      client.key_epoch_stage_withdraw({4, "did:key:d", "pk", "2025-01-01T00:00:00Z", "as", "vs"}));
  EXPECT_EQ(withdrawn.status, "withdrawn");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 5u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"/vault/segment/presign-upload",
       R"({"object_id":"obj-1","size_bytes":42,"sha256":"ab","key_epoch":3})"},
      {"/vault/segment/presign-upload/verify", R"({"object_id":"obj-1"})"},
      {"/vault/segment/presign-download", R"({"object_id":"obj-1"})"},
      {"/vault/segment/confirm", R"({"object_ids":["b","a"]})"},
      {"/vault/key-epoch/stage/withdraw",
       R"({"new_epoch":4,"device_did":"did:key:d","vmk_proof_pubkey_hex":"pk","issued_at":"2025-01-01T00:00:00Z","authorization_signature_hex":"as","vmk_proof_signature_hex":"vs"})"},
  };
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(requests[i].method, "POST");
    EXPECT_EQ(requests[i].target, expected[i].first);
    EXPECT_EQ(requests[i].body, expected[i].second);
    EXPECT_EQ(requests[i].header("Authorization"), "Bearer tok");
  }
}

TEST(HttpSegment, UnreadableAnswersAndRefusals) {
  LoopbackHttpServer server;
  auto client = client_of(server);
  struct Case {
    std::string body;
    std::function<std::string(HttpSnapshotBackend&)> call;
  };
  auto text = [](const auto& result) {
    return result ? std::string("ok") : std::string(result.error().message());
  };
  const std::vector<std::pair<Case, std::string>> cases = {
      {{R"({"object_id":"o","size_bytes":1,"sha256":"a"})",
        [&](auto& c) { return text(c.segment_verify("o")); }},
       "Sync error: unparseable response from /vault/segment/presign-upload/verify"},
      {{R"({"confirmed":1,"unknown":null})", [&](auto& c) { return text(c.segment_confirm({})); }},
       "Sync error: unparseable response from /vault/segment/confirm"},
      {{R"({"confirmed":-1})", [&](auto& c) { return text(c.segment_confirm({})); }},
       "Sync error: unparseable response from /vault/segment/confirm"},
      {{R"({"confirmed":4294967296})", [&](auto& c) { return text(c.segment_confirm({})); }},
       "Sync error: unparseable response from /vault/segment/confirm"},
      {{R"({"new_epoch":1,"status":"s","status":"t"})",
        [&](auto& c) { return text(c.key_epoch_stage_withdraw({})); }},
       "Sync error: unparseable response from /vault/key-epoch/stage/withdraw"},
  };
  for (const auto& [c, message] : cases) {
    server.script(ScriptedReply::json(200, c.body));
    EXPECT_EQ(c.call(client), message) << c.body;
  }
  server.script(ScriptedReply::json(429, R"({"code":"segment_budget_exceeded"})"));
  EXPECT_ERROR(client.segment_presign_upload({}), SyncErrorKind::Rejected,
               "Sync request rejected: HTTP 429 (segment_budget_exceeded)");
  server.script(ScriptedReply::json(429, R"({"code":"slow_down"})"));
  EXPECT_ERROR(client.segment_presign_upload({}), SyncErrorKind::RateLimited, "Sync rate limited");
}

TEST(HttpSegment, UploadSendsTheMapHeadersButNeverCredentials) {
  LoopbackHttpServer server;
  auto client = client_of(server);
  server.script(ScriptedReply::text(200));
  ASSERT_OK(client.segment_upload(
      server.url("/seg?sig=x"),
      {{"x-b", "2"}, {"x-a", "1"}, {"authorization", "Bearer x"}, {"host", "elsewhere.test"}},
      "segment bytes"));
  const auto request = server.requests().at(0);
  EXPECT_EQ(request.method, "PUT");
  EXPECT_EQ(request.body, "segment bytes");
  EXPECT_EQ(request.header("Authorization"), std::nullopt);
  EXPECT_EQ(request.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
  std::vector<std::string> names;
  for (const auto& [name, value] : request.headers) {
    if (name.starts_with("x-")) names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"x-a", "x-b"}));

  EXPECT_ERROR(client.segment_upload(server.url("/seg"), {{"bad name", "v"}}, "b"),
               SyncErrorKind::Network, "Sync network error: transport");
  EXPECT_EQ(server.requests().size(), 1u);
  server.script(ScriptedReply::json(403, R"({"code":"forbidden_here"})"));
  EXPECT_ERROR(client.segment_upload(server.url("/seg"), {}, "b"), SyncErrorKind::Rejected,
               "Sync request rejected: HTTP 403 (segment_upload_refused)");
}

TEST(HttpSegment, DownloadIsHeldToTheExpectedSize) {
  LoopbackHttpServer server;
  auto client = client_of(server);
  const std::string body = "0123456789";

  server.script(ScriptedReply::text(200, body));
  qm_transport::StringSink exact;
  ASSERT_OK_AND_ASSIGN(auto written, client.segment_download(server.url("/d"), 10, exact));
  EXPECT_EQ(written, 10u);
  EXPECT_EQ(exact.data, body);
  EXPECT_EQ(server.requests().at(0).header("Authorization"), std::nullopt);

  server.script(ScriptedReply::text(200, body + "X"));
  qm_transport::StringSink announced;
  EXPECT_ERROR(client.segment_download(server.url("/d"), 10, announced),
               SyncErrorKind::BlobTooLarge, "Sync blob too large: 11 bytes exceeds 10 bytes");
  EXPECT_EQ(announced.data, "");

  ScriptedReply unannounced;
  unannounced.framing = ScriptedReply::Framing::Chunked;
  unannounced.pieces = {"01234", "56789", "X"};
  unannounced.delay_between_pieces = 30ms;
  server.script(unannounced);
  qm_transport::StringSink partial;
  EXPECT_ERROR(client.segment_download(server.url("/d"), 10, partial), SyncErrorKind::BlobTooLarge,
               "Sync blob too large: 11 bytes exceeds 10 bytes");
  EXPECT_EQ(partial.data, body);

  server.script(ScriptedReply::json(404, "{}"));
  qm_transport::StringSink refused;
  EXPECT_ERROR(client.segment_download(server.url("/d"), 10, refused), SyncErrorKind::Rejected,
               "Sync request rejected: HTTP 404 (segment_download_refused)");
  server.script(ScriptedReply::json(503, "{}"));
  EXPECT_ERROR(client.segment_download(server.url("/d"), 10, refused), SyncErrorKind::ServerError,
               "Sync server error: HTTP 503");
}

TEST(HttpSegment, SinkWriteFailuresAreSnapshotErrors) {
  struct FullDisk : qm_transport::ByteSink {
    std::error_code write(std::string_view) override {
      return std::error_code(ENOSPC, std::generic_category());
    }
  };
  LoopbackHttpServer server;
  auto client = client_of(server);
  server.script(ScriptedReply::text(200, "abc"));
  FullDisk sink;
  EXPECT_ERROR(client.segment_download(server.url("/d"), 10, sink), SyncErrorKind::SnapshotError,
               "Sync snapshot error: write: no storage space");
}

TEST(HttpSegment, AFailedFileDownloadLeavesNoPartialFile) {
  qm_base::testing::TempDir dir;
  LoopbackHttpServer server;
  auto client = client_of(server);
  const auto path = dir.path() / "segment.zpsg";

  ScriptedReply dropped;
  dropped.framing = ScriptedReply::Framing::Chunked;
  dropped.pieces = {std::string(100, 'a'), std::string(100, 'b')};
  dropped.drop_after_bytes = 150;
  server.script(dropped);
  EXPECT_ERROR(qm_transport::download_segment_to_file(client, server.url("/d"), 1000, path),
               SyncErrorKind::Network, "Sync network error: body");
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  ScriptedReply too_long;
  too_long.framing = ScriptedReply::Framing::Chunked;
  too_long.pieces = {"12345", "678"};
  server.script(too_long);
  EXPECT_ERROR_KIND(qm_transport::download_segment_to_file(client, server.url("/d"), 6, path),
                    SyncErrorKind::BlobTooLarge);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  server.script(ScriptedReply::text(200, "whole segment"));
  ASSERT_OK_AND_ASSIGN(auto written,
                       qm_transport::download_segment_to_file(client, server.url("/d"), 100, path));
  EXPECT_EQ(written, 13u);
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "whole segment");
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

}  // namespace
