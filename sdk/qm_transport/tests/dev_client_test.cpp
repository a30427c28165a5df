// The development egress client against the loopback test server: addresses,
// methods, headers, bodies and time-outs of a call, the answer record, the
// health check and the streamed chat completion reader.
#include "qm_transport/dev_client.h"

#include <gtest/gtest.h>

#include <limits>

#include "qm_base/http_test_server.h"
#include "qm_base/testing.h"

namespace {

using namespace std::chrono_literals;
using qm_base::testing::LoopbackHttpServer;
using qm_base::testing::ScriptedReply;
using qm_transport::DevEgressClient;
using qm_transport::EgressRequest;
using qm_transport::StreamChunk;

EgressRequest request_to(std::string endpoint, std::string method = "POST") {
  EgressRequest request;
  request.service = "assistant";
  request.endpoint = std::move(endpoint);
  request.method = std::move(method);
  request.timeout_ms = 5000;
  return request;
}

TEST(DevEgressClient, MethodsIncludingPatch) {
  for (const auto& [given, sent] :
       std::vector<std::pair<std::string, std::string>>{{"post", "POST"},
                                                        {"Put", "PUT"},
                                                        {"delete", "DELETE"},
                                                        {"patch", "PATCH"},
                                                        {"PATCH", "PATCH"},
                                                        {"get", "GET"},
                                                        {"HEAD", "GET"},
                                                        {"", "GET"}}) {
    EXPECT_EQ(DevEgressClient::wire_method(given), sent) << given;
  }
  LoopbackHttpServer server;
  DevEgressClient client(server.base_url());
  server.script(ScriptedReply::json(200, "{}"));
  EgressRequest patch = request_to("/v1/items/7", "patch");
  patch.body = qm_base::Json::parse(R"({"name":"x"})");
  ASSERT_OK(client.call(patch));
  const auto seen = server.requests().at(0);
  EXPECT_EQ(seen.method, "PATCH");
  EXPECT_EQ(seen.body, R"({"name":"x"})");
}

TEST(DevEgressClient, CallSendsTheRequestAndReadsTheAnswer) {
  LoopbackHttpServer server;
  DevEgressClient client(server.base_url() + "/api");
  ScriptedReply reply = ScriptedReply::json(201, R"({"choices":[{"text":"hi"}]})");
  reply.headers.emplace_back("X-Trace", "t0");
  reply.headers.emplace_back("X-Trace", "t1");
  reply.headers.emplace_back("X-Tab", "a\tb");
  reply.headers.emplace_back("X-Latin", "caf\xc3\xa9");
  server.script(reply);
  EgressRequest request = request_to("/v1/chat");
  request.headers = {{"X-Client", "corvalis"}};
  request.body = qm_base::Json::parse(R"({"q":"hello"})");
  ASSERT_OK_AND_ASSIGN(auto answer, client.call(request));
  EXPECT_EQ(answer.status_code, 201);
  EXPECT_TRUE(answer.is_first);
  EXPECT_FALSE(answer.is_stub);
  EXPECT_EQ(answer.service, "assistant");
  EXPECT_EQ(answer.body, qm_base::Json::parse(R"({"choices":[{"text":"hi"}]})"));
  EXPECT_EQ(answer.headers.at("x-trace"), "t1");
  EXPECT_EQ(answer.headers.at("x-tab"), "a\tb");
  EXPECT_EQ(answer.headers.count("x-latin"), 0u);
  EXPECT_EQ(answer.headers.count("X-Trace"), 0u);
  EXPECT_EQ(answer.request_id.size(), 36u);
  EXPECT_GE(answer.latency_ms, 0.0);
  const auto seen = server.requests().at(0);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/api/v1/chat");
  EXPECT_EQ(seen.header("X-Client"), "corvalis");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");

  // An absolute endpoint is used as it is, even with an empty base.
  DevEgressClient empty("");
  server.script(ScriptedReply::json(500, R"({"error":"x"})"));
  ASSERT_OK_AND_ASSIGN(auto refused, empty.call(request_to(server.url("/direct"), "GET")));
  EXPECT_EQ(refused.status_code, 500);
  EXPECT_EQ(server.requests().at(1).target, "/direct");
  // Anything else has no address to go to.
  EXPECT_ERROR(empty.call(request_to("/v1/chat", "GET")), qm_transport::EgressErrorKind::General,
               "Egress error: HTTP GET to endpoint failed: invalid URL: not an absolute http or "
               "https URL");
}

// Records the request without a network.
struct RecordingClient final : qm_base::HttpClient {
  std::vector<qm_base::HttpRequest> seen;
  qm_base::Result<qm_base::HttpResponse, qm_base::HttpError> send(
      const qm_base::HttpRequest& request) override {
    seen.push_back(request);
    qm_base::HttpResponse response;
    response.status = 200;
    return response;
  }
};

TEST(DevEgressClient, EveryMethodGetsTheSameTimeouts) {
  auto fake = std::make_shared<RecordingClient>();
  DevEgressClient client("https://egress.test", fake);
  for (const char* method : {"GET", "PATCH", "post"}) {
    EgressRequest request = request_to("/x", method);
    request.timeout_ms.reset();
    ASSERT_OK(client.call(request));
    EXPECT_EQ(fake->seen.back().connect_timeout, 10s) << method;
    EXPECT_EQ(fake->seen.back().total_timeout, 30s) << method;
  }
  ASSERT_OK(client.call(request_to("/x", "PATCH")));
  EXPECT_EQ(fake->seen.back().total_timeout, 5s);
  EXPECT_TRUE(client.health_check());
  EXPECT_EQ(fake->seen.back().url, "https://egress.test/health");
  EXPECT_EQ(fake->seen.back().total_timeout, 60s);
  EXPECT_EQ(fake->seen.back().connect_timeout, 10s);
}

TEST(DevEgressClient, RequestTimeoutsAreHeldBetweenOneMillisecondAndOneHour) {
  auto fake = std::make_shared<RecordingClient>();
  DevEgressClient client("https://egress.test", fake);
  const struct {
    std::uint64_t given;
    std::chrono::milliseconds sent;
  } cases[] = {
      {0, 1ms},
      {1, 1ms},
      {3'600'000, 1h},
      {3'600'001, 1h},
      {std::numeric_limits<std::uint64_t>::max(), 1h},
  };
  for (const auto& c : cases) {
    EgressRequest request = request_to("/x");
    request.timeout_ms = c.given;
    ASSERT_OK(client.call(request));
    EXPECT_EQ(fake->seen.back().total_timeout, c.sent) << c.given;
  }

  // Over the wire, a time-out of 0 and the largest count still send.
  LoopbackHttpServer server;
  DevEgressClient wired(server.base_url());
  for (std::uint64_t given : {std::uint64_t{0}, std::numeric_limits<std::uint64_t>::max()}) {
    server.script(ScriptedReply::json(200, "{}"));
    EgressRequest request = request_to("/x");
    request.timeout_ms = given;
    auto sent = wired.call(request);
    if (given == 0) {
      // One millisecond may or may not be enough; never an invalid request.
      if (!sent) {
        EXPECT_EQ(sent.error().message(),
                  "Egress error: HTTP POST to endpoint failed: HTTP request timed out");
      }
    } else {
      ASSERT_OK(sent);
    }
  }
}

TEST(DevEgressClient, HealthCheck) {
  LoopbackHttpServer server;
  DevEgressClient client(server.base_url());
  server.script(ScriptedReply::text(204));
  EXPECT_TRUE(client.health_check());
  server.script(ScriptedReply::text(503));
  EXPECT_FALSE(client.health_check());
  EXPECT_EQ(server.requests().at(0).target, "/health");
  int closed_port = 0;
  {
    LoopbackHttpServer gone;
    closed_port = gone.port();
  }
  EXPECT_FALSE(DevEgressClient("http://127.0.0.1:" + std::to_string(closed_port)).health_check());
}

TEST(DevEgressClient, StreamsChatCompletionPieces) {
  LoopbackHttpServer server;
  DevEgressClient client(server.base_url());
  ScriptedReply events;
  events.framing = ScriptedReply::Framing::Chunked;
  events.headers.emplace_back("Content-Type", "text/event-stream");
  // Pieces split lines anywhere; comments and blank lines are skipped.
  events.pieces = {"data: {\"choices\":[{\"delta\":{\"content\":\"Hel\"}}]}\n\ndata: {\"cho",
                   "ices\":[{\"delta\":{\"content\":\"lo\"}}]}\r\n\r\n: keep-alive\n",
                   "data: plain text\n\ndata: [DONE]\n\ndata: after the end\n\n"};
  events.delay_between_pieces = 20ms;
  server.script(events);
  std::vector<StreamChunk> chunks;
  ASSERT_OK(client.stream(request_to("/v1/chat"),
                          [&](const StreamChunk& chunk) { chunks.push_back(chunk); }));
  ASSERT_EQ(chunks.size(), 4u);
  EXPECT_EQ(chunks[0].content, "Hel");
  EXPECT_EQ(chunks[1].content, "lo");
  EXPECT_TRUE(chunks[1].json.has_value());
  EXPECT_EQ(chunks[2].content, "plain text");
  EXPECT_FALSE(chunks[2].json.has_value());
  EXPECT_EQ(chunks[3].chunk_kind, "done");
  EXPECT_TRUE(chunks[3].is_final);
  EXPECT_EQ(chunks[3].content, "");

  // A stream that ends without the marker still ends with one done piece.
  ScriptedReply unmarked = ScriptedReply::text(200, "data: {\"x\":1}\n\ndata: last");
  server.script(unmarked);
  chunks.clear();
  ASSERT_OK(client.stream(request_to("/v1/chat"),
                          [&](const StreamChunk& chunk) { chunks.push_back(chunk); }));
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[1].content, "last");
  EXPECT_TRUE(chunks[2].is_final);
}

TEST(DevEgressClient, StreamFailures) {
  LoopbackHttpServer server;
  DevEgressClient client(server.base_url());
  auto ignore = [](const StreamChunk&) {};
  server.script(ScriptedReply::json(500, R"({"error":"down"})"));
  EXPECT_ERROR(client.stream(request_to("/v1/chat"), ignore),
               qm_transport::EgressErrorKind::General,
               "Egress error: Stream request failed: HTTP 500");
  ScriptedReply dropped;
  dropped.framing = ScriptedReply::Framing::Chunked;
  dropped.pieces = {"data: one\n\n", std::string(200, 'x')};
  dropped.drop_after_bytes = 120;
  server.script(dropped);
  auto read_failure = client.stream(request_to("/v1/chat"), ignore);
  ASSERT_FALSE(read_failure.has_value());
  EXPECT_TRUE(read_failure.error().message().starts_with(
      "Egress error: Failed to read stream response: HTTP response could not be read"))
      << read_failure.error().message();
  EXPECT_ERROR_TEXT(DevEgressClient("").stream(request_to("/v1/chat"), ignore),
                    "Egress error: Stream request failed: invalid URL: not an absolute http or "
                    "https URL");
}

}  // namespace
