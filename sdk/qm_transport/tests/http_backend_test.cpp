// The vault service client against the loopback test server: the same sync
// scenarios as the in-memory service, the status and error-body mapping, the
// transport failure kinds, presigned transfers, caps and time-outs.
#include "qm_transport/http_backend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "http_answer.h"
#include "qm_base/http_test_server.h"
#include "qm_base/testing.h"
#include "sync_scenarios.h"
#include "vault_fixtures.h"
#include "vault_service_server.h"

namespace {

using namespace std::chrono_literals;
using qm_base::testing::LoopbackHttpServer;
using qm_base::testing::ScriptedReply;
using qm_transport::HttpSnapshotBackend;
using qm_transport::NullSnapshotBackend;
using qm_transport::SyncError;
using qm_transport::SyncErrorKind;
using namespace qm_transport::testing;

// Short time-outs, so that failing paths fail fast.
qm_transport::VaultHttpTimeouts quick() {
  qm_transport::VaultHttpTimeouts t;
  t.request = 5s;
  t.transfer_base = 5s;
  t.download_total = 10s;
  t.chunk = 1500ms;
  t.revocation_list = 5s;
  return t;
}

HttpSnapshotBackend client_of(const LoopbackHttpServer& server, std::string token = "tok") {
  return HttpSnapshotBackend(server.base_url(), std::move(token), nullptr, quick());
}

TEST(HttpSnapshotBackend, SameScenarioSameResultsAsTheInMemoryService) {
  NullSnapshotBackend direct_a;
  NullSnapshotBackend direct_b = direct_a.share_state();
  const auto expected = run_two_device_scenario(direct_a, direct_b, "acct-test");

  NullSnapshotBackend served;
  VaultServiceServer service(served.share_state(), "tok");
  HttpSnapshotBackend a(service.base_url() + "/vault/", "tok", nullptr, quick());
  HttpSnapshotBackend b(service.base_url(), "tok", nullptr, quick());
  const auto seen = run_two_device_scenario(a, b, "acct-test");
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(served.current_blob(), direct_a.current_blob());
  EXPECT_EQ(served.commit_count(), direct_a.commit_count());

  // The bearer token went to the service and never to a presigned address.
  for (const auto& request : service.server().requests()) {
    const bool presigned =
        request.target.starts_with("/upload/") || request.target.starts_with("/download/");
    EXPECT_EQ(request.header("Authorization").has_value(), !presigned) << request.target;
    if (!presigned) {
      EXPECT_TRUE(request.target.starts_with("/vault/")) << request.target;
      EXPECT_EQ(request.target.find("/vault/vault"), std::string::npos);
    }
  }
}

TEST(HttpSnapshotBackend, StagedRaceScenarioSameResults) {
  NullSnapshotBackend direct;
  const auto expected = run_staged_race_scenario(direct, direct, "acct-test");
  NullSnapshotBackend served;
  VaultServiceServer service(served.share_state(), "tok");
  HttpSnapshotBackend device(service.base_url(), "tok", nullptr, quick());
  EXPECT_EQ(run_staged_race_scenario(device, served, "acct-test"), expected);
}

TEST(HttpSnapshotBackend, StatusAndErrorBodyMapping) {
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string message;
    std::string code;
  };
  const std::string long_code(65, 'a');
  const std::vector<Case> cases = {
      {409, R"({"error":"health_id_deletion_scheduled","executes_at":"2030-01-01T00:00:00Z"})",
       "Sync paused: this Corvalis is set to be deleted", "health_id_deletion_scheduled"},
      {409, "plain text", "Sync request rejected: HTTP 409 (conflict)", "conflict"},
      {409, R"({"code":"vault_version_not_next"})",
       "Sync request rejected: HTTP 409 (vault_version_not_next)", "vault_version_not_next"},
      {409, R"({"code":"a","code":"b"})", "Sync request rejected: HTTP 409 (conflict)", "conflict"},
      {409, R"({"code":"x"} trailing)", "Sync request rejected: HTTP 409 (conflict)", "conflict"},
      {429, R"({"code":"segment_budget_exceeded"})",
       "Sync request rejected: HTTP 429 (segment_budget_exceeded)", "segment_budget_exceeded"},
      {429, R"({"code":"other"})", "Sync rate limited", "rate_limited"},
      {429, "", "Sync rate limited", "rate_limited"},
      {410, R"({"code":"health_id_deleting"})", "Sync stopped: this Corvalis is being deleted",
       "health_id_deleting"},
      {410, "<html>", "Sync request rejected: HTTP 410 (gone)", "gone"},
      {400, R"({"code":"Bad_Code"})", "Sync request rejected: HTTP 400 (bad_request)",
       "bad_request"},
      {400, R"({"code":"bad-code"})", "Sync request rejected: HTTP 400 (bad_request)",
       "bad_request"},
      {400, R"({"code":")" + long_code + R"("})", "Sync request rejected: HTTP 400 (bad_request)",
       "bad_request"},
      {400, R"({"error":"only_error"})", "Sync request rejected: HTTP 400 (bad_request)",
       "bad_request"},
      {400, R"(["positional"])", "Sync request rejected: HTTP 400 (bad_request)", "bad_request"},
      {404, R"({"code":"no_manifest","error":null})",
       "Sync request rejected: HTTP 404 (no_manifest)", "no_manifest"},
      {401, R"({"code":"x"})", "Sync auth failed: session expired or invalid", "auth_failed"},
      {413, "", "Sync blob too large: 0 bytes exceeds 0 bytes", "blob_too_large"},
      {418, "", "Sync error: HTTP 418", "general"},
      {302, "", "Sync error: HTTP 302", "general"},
      {503, R"({"code":"x"})", "Sync server error: HTTP 503", "server_error"},
  };
  for (const auto& c : cases) {
    const SyncError e = HttpSnapshotBackend::map_status(c.status, c.body);
    EXPECT_EQ(e.message(), c.message) << c.status << " " << c.body;
    EXPECT_EQ(e.code(), c.code) << c.status << " " << c.body;
  }
  EXPECT_EQ(HttpSnapshotBackend::map_status(409, cases[0].body).executes_at,
            "2030-01-01T00:00:00Z");
}

TEST(HttpSnapshotBackend, RefusalsOverTheWireMapLikeTheTable) {
  LoopbackHttpServer server;
  auto client = client_of(server);
  const std::vector<std::pair<int, std::string>> replies = {
      {302, ""},
      {401, R"({"code":"expired"})"},
      {404, R"({"code":"no_manifest"})"},
      {409, R"({"code":"a","code":"b"})"},
      {409, R"({"error":"health_id_deletion_scheduled","executes_at":"2030-01-01T00:00:00Z"})"},
      {410, R"({"code":"health_id_deleting"})"},
      {429, R"({"code":"segment_budget_exceeded"})"},
      {429, "slow down"},
      {503, "<html>busy</html>"},
      {422, R"({"code":"blob_not_verified"})"},
  };
  for (const auto& [status, body] : replies) {
    server.script(status == 302
                      ? ScriptedReply::raw_bytes("HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\n"
                                                 "Content-Length: 0\r\n\r\n")
                      : ScriptedReply::text(status, body));
    const SyncError expected =
        HttpSnapshotBackend::map_status(static_cast<std::uint16_t>(status), body);
    auto got = client.fetch_wrapped_vmks();
    ASSERT_FALSE(got.has_value()) << status;
    EXPECT_EQ(got.error().message(), expected.message()) << status << " " << body;
    EXPECT_EQ(got.error().code(), expected.code()) << status << " " << body;
    EXPECT_EQ(got.error().executes_at, expected.executes_at) << status << " " << body;
  }
  EXPECT_EQ(server.requests().size(), replies.size());  // no redirect was followed
}

TEST(HttpSnapshotBackend, BaseAddressNormalisation) {
  for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{
           {" https://h.test/ ", "https://h.test"},
           {"https://h.test/vault/", "https://h.test"},
           {"https://h.test/vault//vault", "https://h.test"},
           {"https://h.test/vaults", "https://h.test/vaults"},
           {"/vault", ""},
           {"\u3000https://h.test/vault\u2003", "https://h.test"},
           {"", ""}}) {
    EXPECT_EQ(HttpSnapshotBackend::normalize_vault_base_url(in), out) << in;
  }
  HttpSnapshotBackend empty("", "t");
  EXPECT_EQ(empty.url("/vault/manifest"), "/vault/manifest");
  EXPECT_ERROR(empty.fetch_head(), SyncErrorKind::Network, "Sync network error: transport");
  EXPECT_EQ(empty.auth_header(), "Bearer t");
  EXPECT_EQ(HttpSnapshotBackend("x", "").auth_header(), "Bearer ");
}

TEST(HttpSnapshotBackend, SpecialStatusesAndUnreadableAnswers) {
  LoopbackHttpServer server;
  auto client = client_of(server);
  server.script(ScriptedReply::text(404, "anything"));
  ASSERT_OK_AND_ASSIGN(auto none, client.fetch_head());
  EXPECT_FALSE(none.has_value());
  server.script(ScriptedReply::json(404, "{}"));
  EXPECT_ERROR(client.fetch_wrapped_vmks(), SyncErrorKind::Rejected,
               "Sync request rejected: HTTP 404 (not_found)");
  server.script(ScriptedReply::json(200, "{not json"));
  EXPECT_ERROR(client.fetch_head(), SyncErrorKind::General, "Sync error: unparseable manifest");
  server.script(ScriptedReply::json(200, "{}"));
  EXPECT_ERROR(client.fetch_wrapped_vmks(), SyncErrorKind::General,
               "Sync error: unparseable wraps");
  server.script(ScriptedReply::json(200, R"({"individual_ref":"a"})"));
  EXPECT_ERROR(client.verify_upload({}), SyncErrorKind::General,
               "Sync error: unparseable response from /vault/blob/presign-upload/verify");
  // A body cut short is an unreadable answer, not a success.
  ScriptedReply cut = ScriptedReply::json(200, R"({"individual_ref":"a","vault_version":1,)");
  cut.content_length = 500;
  server.script(cut);
  EXPECT_ERROR(client.commit_manifest({}), SyncErrorKind::General,
               "Sync error: unparseable response from /vault/manifest");
  // Revocation list: 404 is none; a list that does not parse is invalid.
  server.script(ScriptedReply::json(404, "{}"));
  ASSERT_OK_AND_ASSIGN(auto no_list, client.fetch_revocation_list());
  EXPECT_FALSE(no_list.has_value());
  server.script(ScriptedReply::json(200, R"({"version":1})"));
  EXPECT_ERROR(client.fetch_revocation_list(), SyncErrorKind::RevocationListInvalid,
               "Sync revocation list did not verify");
}

TEST(HttpSnapshotBackend, PresignBodyCarriesTheSizeArgument) {
  LoopbackHttpServer server;
  auto client = client_of(server);
  server.script(ScriptedReply::json(
      200, R"({"upload_url":"u","blob_key":"k","expires_at":"e","required_headers":{}})"));
  ASSERT_OK(client.presign_upload({3, "application/octet-stream", "ab"}, 77));
  const auto request = server.requests().at(0);
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/vault/blob/presign-upload");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.header("Authorization"), "Bearer tok");
  ASSERT_OK_AND_ASSIGN(auto body, qm_base::parse_json(request.body));
  EXPECT_EQ(qm_base::get_u64(body, "size_bytes"), 77u);
  EXPECT_EQ(qm_base::get_u64(body, "vault_version"), 3u);
}

TEST(HttpSnapshotBackend, ErrorBodiesAndAnswersAreCapped) {
  LoopbackHttpServer server;
  auto client = client_of(server);
  // An error body past 1 MiB counts as unreadable (empty): the default code.
  server.script(ScriptedReply::json(
      400, R"({"code":"custom_code","pad":")" + std::string(1100 * 1024, 'x') + R"("})"));
  EXPECT_ERROR(client.fetch_wrapped_vmks(), SyncErrorKind::Rejected,
               "Sync request rejected: HTTP 400 (bad_request)");
  // The same body under the cap keeps its code.
  server.script(ScriptedReply::json(
      400, R"({"code":"custom_code","pad":")" + std::string(1000 * 1024, 'x') + R"("})"));
  EXPECT_ERROR(client.fetch_wrapped_vmks(), SyncErrorKind::Rejected,
               "Sync request rejected: HTTP 400 (custom_code)");
  // An answer past 16 MiB is unreadable.
  server.script(ScriptedReply::json(200, "[" + std::string(17 * 1024 * 1024, ' ') + "]"));
  EXPECT_ERROR(client.fetch_wrapped_vmks(), SyncErrorKind::General,
               "Sync error: unparseable wraps");
}

TEST(HttpSnapshotBackend, TransportFailureKinds) {
  int closed_port = 0;
  {
    LoopbackHttpServer gone;
    closed_port = gone.port();
  }
  HttpSnapshotBackend refused("http://127.0.0.1:" + std::to_string(closed_port), "t", nullptr,
                              quick());
  EXPECT_ERROR(refused.fetch_head(), SyncErrorKind::Network, "Sync network error: connect");

  LoopbackHttpServer server;
  auto timeouts = quick();
  timeouts.request = 300ms;
  HttpSnapshotBackend slow(server.base_url(), "t", nullptr, timeouts);
  ScriptedReply late = ScriptedReply::json(200, "[]");
  late.delay_before_head = 3s;
  server.script(late);
  EXPECT_ERROR(slow.fetch_wrapped_vmks(), SyncErrorKind::Network, "Sync network error: timeout");

  HttpSnapshotBackend not_https("http://vault.example.test", "t");
  EXPECT_ERROR(not_https.fetch_head(), SyncErrorKind::Network, "Sync network error: transport");
}

TEST(HttpSnapshotBackend, UploadsSendOnlyTheSafeRequiredHeaders) {
  LoopbackHttpServer server;
  auto client = client_of(server);
  server.script(ScriptedReply::text(200));
  const auto headers = qm_base::Json::parse(
      R"({"x-goog-if-generation-match":"0","content-type":"application/octet-stream",
          "x-number":5,"Authorization":"Bearer stolen","Host":"evil.test",
          "Content-Length":"1","Transfer-Encoding":"chunked","Connection":"keep-alive"})");
  ASSERT_OK(client.upload_blob(server.url("/put/here?sig=1"), blob_of("bytes"), headers));
  auto request = server.requests().at(0);
  EXPECT_EQ(request.method, "PUT");
  EXPECT_EQ(request.target, "/put/here?sig=1");
  EXPECT_EQ(request.body, "bytes");
  EXPECT_EQ(request.header("content-type"), "application/octet-stream");
  EXPECT_EQ(request.header("x-goog-if-generation-match"), "0");
  EXPECT_EQ(request.header("x-number"), std::nullopt);
  EXPECT_EQ(request.header("Authorization"), std::nullopt);
  EXPECT_EQ(request.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(request.header("Content-Length"), "5");
  EXPECT_EQ(request.header("Transfer-Encoding"), std::nullopt);

  server.script(ScriptedReply::text(200));
  ASSERT_OK(client.upload_blob(server.url("/put"), blob_of("b"), qm_base::Json()));
  EXPECT_EQ(server.requests().at(1).header("content-type"), std::nullopt);

  // A malformed header fails before anything is sent.
  EXPECT_ERROR(client.upload_blob(server.url("/put"), blob_of("b"),
                                  qm_base::Json::parse(R"({"bad name":"v"})")),
               SyncErrorKind::Network, "Sync network error: transport");
  EXPECT_ERROR(client.upload_blob(server.url("/put"), blob_of("b"),
                                  qm_base::Json::parse(R"({"x":"a\r\nInjected: 1"})")),
               SyncErrorKind::Network, "Sync network error: transport");
  EXPECT_EQ(server.requests().size(), 2u);

  for (const auto& [status, message] : std::vector<std::pair<int, std::string>>{
           {403, "Sync request rejected: HTTP 403 (blob_upload_refused)"},
           {302, "Sync request rejected: HTTP 302 (blob_upload_refused)"},
           {502, "Sync server error: HTTP 502"}}) {
    server.script(ScriptedReply::json(status, R"({"code":"ignored"})"));
    EXPECT_ERROR_TEXT(client.upload_blob(server.url("/put"), blob_of("b"), {}), message);
  }
}

// Records the request and plays a reply into the sink without a network.
class FakeClient final : public qm_base::HttpClient {
 public:
  std::vector<qm_base::HttpHeader> headers;
  std::vector<std::string> chunks;
  qm_base::HttpRequest seen;
  bool head_refused = false;

  qm_base::Result<qm_base::HttpResponse, qm_base::HttpError> send(
      const qm_base::HttpRequest& request) override {
    seen = request;
    seen.sink = nullptr;
    if (request.sink != nullptr) {
      if (!request.sink->on_head(200, headers)) {
        head_refused = true;
        return qm_base::make_unexpected(qm_base::HttpError(qm_base::HttpErrorKind::Aborted));
      }
      for (const auto& chunk : chunks) {
        if (!request.sink->on_chunk(chunk)) {
          return qm_base::make_unexpected(qm_base::HttpError(qm_base::HttpErrorKind::Aborted));
        }
      }
    }
    qm_base::HttpResponse response;
    response.status = 200;
    return response;
  }
};

TEST(HttpSnapshotBackend, TransferTimeoutsGrowWithTheBlob) {
  auto fake = std::make_shared<FakeClient>();
  HttpSnapshotBackend client("https://vault.test", "t", fake);
  ASSERT_OK(client.upload_blob("https://store.test/u", std::vector<std::uint8_t>(1'048'576), {}));
  EXPECT_EQ(fake->seen.total_timeout, 128s);
  ASSERT_OK(client.upload_blob("https://store.test/u", std::vector<std::uint8_t>(131'071), {}));
  EXPECT_EQ(fake->seen.total_timeout, 120s);
  ASSERT_OK(client.download_blob("https://store.test/d"));
  EXPECT_EQ(fake->seen.total_timeout, 4120s);
  EXPECT_EQ(fake->seen.stall_timeout, 120s);
  EXPECT_ERROR_KIND(client.fetch_revocation_list(),  // an empty body is no list
                    SyncErrorKind::RevocationListInvalid);
  EXPECT_EQ(fake->seen.total_timeout, 10s);
}

TEST(HttpSnapshotBackend, DownloadLimitIsCheckedBeforeAndWhileReading) {
  auto fake = std::make_shared<FakeClient>();
  HttpSnapshotBackend client("https://vault.test", "t", fake);
  fake->headers = {{"Content-Length", "524288000"}};
  ASSERT_OK(client.download_blob("https://store.test/d"));
  fake->headers = {{"Content-Length", "524288001"}};
  fake->chunks = {"never read"};
  EXPECT_ERROR(client.download_blob("https://store.test/d"), SyncErrorKind::BlobTooLarge,
               "Sync blob too large: 524288001 bytes exceeds 524288000 bytes");
  EXPECT_TRUE(fake->head_refused);

  // The sink itself: a small limit crossed while streaming, and a reservation
  // bounded however large the announced length.
  qm_transport::LimitedDownload<std::vector<std::uint8_t>> sink(10, 4);
  ASSERT_TRUE(sink.on_head(200, {{"Content-Length", "10"}}));
  EXPECT_LE(sink.reserved(), 8u);
  EXPECT_TRUE(sink.on_chunk("123456"));
  EXPECT_FALSE(sink.on_chunk("12345"));
  ASSERT_TRUE(sink.failure().has_value());
  EXPECT_EQ(sink.failure()->message(), "Sync blob too large: 11 bytes exceeds 10 bytes");
}

TEST(HttpSnapshotBackend, DownloadsStreamAndStopOnAStall) {
  LoopbackHttpServer server;
  auto client = client_of(server);
  ScriptedReply chunked;
  chunked.framing = ScriptedReply::Framing::Chunked;
  chunked.pieces = {"ab", "cd", "ef"};
  chunked.delay_between_pieces = 100ms;
  server.script(chunked);
  ASSERT_OK_AND_ASSIGN(auto bytes, client.download_blob(server.url("/d")));
  EXPECT_EQ(bytes, blob_of("abcdef"));
  EXPECT_EQ(server.requests().at(0).header("Authorization"), std::nullopt);

  ScriptedReply stalled = chunked;
  stalled.delay_between_pieces = 5s;
  server.script(stalled);
  EXPECT_ERROR(client.download_blob(server.url("/d")), SyncErrorKind::Network,
               "Sync network error: timeout");

  server.script(ScriptedReply::json(404, R"({"code":"x"})"));
  EXPECT_ERROR(client.download_blob(server.url("/d")), SyncErrorKind::Rejected,
               "Sync request rejected: HTTP 404 (blob_download_refused)");
  server.script(ScriptedReply::json(500, "{}"));
  EXPECT_ERROR(client.download_blob(server.url("/d")), SyncErrorKind::ServerError,
               "Sync server error: HTTP 500");
  ScriptedReply short_body = ScriptedReply::text(200, "abc");
  short_body.content_length = 10;
  server.script(short_body);
  EXPECT_ERROR(client.download_blob(server.url("/d")), SyncErrorKind::Network,
               "Sync network error: body");
}

TEST(HttpSnapshotBackend, TokenChangesWhileRequestsRun) {
  LoopbackHttpServer server(
      [](const qm_base::testing::RecordedRequest&) { return ScriptedReply::json(200, "[]"); });
  auto client = client_of(server, "token-0");
  std::atomic<bool> done{false};
  std::thread changer([&] {
    for (int i = 1; !done; ++i) client.set_session_token("token-" + std::to_string(i % 7));
  });
  std::vector<std::thread> workers;
  workers.reserve(4);
  for (int w = 0; w < 4; ++w) {
    workers.emplace_back([&] {
      for (int i = 0; i < 5; ++i) EXPECT_OK(client.fetch_wrapped_vmks());
    });
  }
  for (auto& t : workers) t.join();
  done = true;
  changer.join();
  for (const auto& request : server.requests()) {
    const auto header = request.header("Authorization").value_or("");
    EXPECT_TRUE(header.size() == 14 && header.starts_with("Bearer token-")) << header;
  }
}

}  // namespace
