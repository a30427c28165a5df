// The HTTP client against a tiny HTTP server on 127.0.0.1 run inside the test,
// and its URL policy (which needs no network at all).
#include "qm_base/http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "qm_base/http_test_server.h"
#include "qm_base/testing.h"

namespace {

using namespace std::chrono_literals;
using qm_base::HttpErrorKind;
using qm_base::HttpRequest;
using qm_base::testing::RecordedRequest;
using qm_base::testing::ScriptedReply;

// The shared test server, fed one raw reply per connection; `delay` holds the
// reply back that long.
class LoopbackServer : public qm_base::testing::LoopbackHttpServer {
 public:
  explicit LoopbackServer(std::string reply, std::chrono::milliseconds delay = 0ms)
      : LoopbackHttpServer([reply = std::move(reply), delay](const RecordedRequest&) {
          ScriptedReply scripted = ScriptedReply::raw_bytes(reply);
          scripted.delay_before_head = delay;
          return scripted;
        }) {}
};

HttpRequest get(const std::string& url) {
  HttpRequest request;
  request.url = url;
  request.connect_timeout = 2s;
  request.total_timeout = 5s;
  return request;
}

TEST(Http, ReturnsStatusHeadersAndBody) {
  LoopbackServer server("HTTP/1.1 201 Created\r\nX-Trace: abc\r\nContent-Length: 5\r\n\r\nhello");
  ASSERT_OK_AND_ASSIGN(const qm_base::HttpResponse response,
                       qm_base::http_send(get(server.url("/item?q=1"))));
  EXPECT_EQ(response.status, 201);
  EXPECT_EQ(response.body, "hello");
  EXPECT_EQ(response.header("x-trace"), "abc");
  EXPECT_EQ(response.header("Content-Length"), "5");
  EXPECT_EQ(response.header("missing"), std::nullopt);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].method, "GET");
  EXPECT_EQ(server.requests()[0].target, "/item?q=1");
}

TEST(Http, SendsJsonBodiesAndHeaders) {
  LoopbackServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  HttpRequest request = get(server.url("/submit"));
  request.method = "PUT";
  request.headers.push_back({"Content-Type", "text/plain"});
  request.headers.push_back({"Authorization", "Bearer t0ken"});
  request.headers.push_back({"X-Empty", ""});
  request.set_json_body(std::string(2000, ' ') +
                        "{\"a\":1}");  // large enough that curl would ask to continue
  ASSERT_OK(qm_base::http_send(request));
  const RecordedRequest seen = server.requests().at(0);
  EXPECT_EQ(seen.method, "PUT");
  EXPECT_EQ(seen.target, "/submit");
  EXPECT_EQ(seen.header("content-type"), "application/json");
  EXPECT_EQ(std::count_if(seen.headers.begin(), seen.headers.end(),
                          [](const auto& h) { return h.first == "Content-Type"; }),
            1);  // replaced, not doubled
  EXPECT_EQ(seen.header("Authorization"), "Bearer t0ken");
  EXPECT_EQ(seen.header("X-Empty"), "");
  EXPECT_EQ(seen.header("Expect"), std::nullopt);
  EXPECT_EQ(seen.body, std::string(2000, ' ') + "{\"a\":1}");
}

TEST(Http, RawBodiesGoOutWithoutAnImpliedContentType) {
  LoopbackServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  HttpRequest request = get(server.url("/raw"));
  request.method = "PUT";
  request.body = "raw bytes";
  ASSERT_OK(qm_base::http_send(request));
  const RecordedRequest seen = server.requests().at(0);
  EXPECT_EQ(seen.header("Content-Type"), std::nullopt);
  EXPECT_EQ(seen.body, "raw bytes");
}

TEST(Http, CapsTheReplySize) {
  const std::string body(100, 'x');
  LoopbackServer announced("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + body);
  LoopbackServer unannounced("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body);
  for (const auto* server : {&announced, &unannounced}) {
    HttpRequest request = get(server->url());
    request.max_response_bytes = 99;
    EXPECT_ERROR(qm_base::http_send(request), HttpErrorKind::TooLarge,
                 "HTTP response exceeds its size limit");
    request.max_response_bytes = 100;
    ASSERT_OK_AND_ASSIGN(const qm_base::HttpResponse fits, qm_base::http_send(request));
    EXPECT_EQ(fits.body, body);
  }
  // HEAD announces the size of a body it does not send: no reason to refuse.
  HttpRequest head = get(announced.url());
  head.method = "HEAD";
  head.max_response_bytes = 99;
  ASSERT_OK_AND_ASSIGN(const qm_base::HttpResponse headed, qm_base::http_send(head));
  EXPECT_EQ(headed.status, 200);
  EXPECT_EQ(headed.body, "");
}

TEST(Http, DoesNotFollowRedirects) {
  LoopbackServer server("HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n");
  ASSERT_OK_AND_ASSIGN(const qm_base::HttpResponse response,
                       qm_base::http_send(get(server.url("/start"))));
  EXPECT_EQ(response.status, 302);
  EXPECT_EQ(response.header("location"), "/elsewhere");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(Http, TimesOut) {
  LoopbackServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 5s);
  HttpRequest request = get(server.url());
  request.total_timeout = 150ms;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_ERROR(qm_base::http_send(request), HttpErrorKind::Timeout, "HTTP request timed out");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(Http, TlsIsAttemptedForHttpsEvenOnLoopback) {
  LoopbackServer server("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
  // A failed handshake is a connection that never came about.
  EXPECT_ERROR_KIND(
      qm_base::http_send(get("https://127.0.0.1:" + std::to_string(server.port()) + "/")),
      HttpErrorKind::Connect);
}

TEST(Http, UrlPolicyNeedsNoNetwork) {
  struct Case {
    std::string url;
    std::optional<HttpErrorKind> refusal;  // nullopt: allowed by the policy
  };
  const std::vector<Case> cases = {
      {"http://example.com/", HttpErrorKind::NotHttps},
      {"http://128.0.0.1/", HttpErrorKind::NotHttps},
      {"http://localhost.example.com/", HttpErrorKind::NotHttps},
      {"http://127.0.0.1.example.com/", HttpErrorKind::NotHttps},
      {"http://[::2]/", HttpErrorKind::NotHttps},
      {"ftp://127.0.0.1/", HttpErrorKind::InvalidUrl},
      {"file:///etc/passwd", HttpErrorKind::InvalidUrl},
      {"127.0.0.1/path", HttpErrorKind::InvalidUrl},
      {"not a url", HttpErrorKind::InvalidUrl},
      {std::string("http://127.0.0.1\0.evil/", 23), HttpErrorKind::InvalidUrl},
      // Loopback hosts pass the policy; nothing listens on port 1.
      {"http://127.0.0.1:1/", std::nullopt},
      {"http://127.9.8.7:1/", std::nullopt},
      {"http://LOCALHOST:1/", std::nullopt},
      {"http://[::1]:1/", std::nullopt},
  };
  for (const auto& c : cases) {
    HttpRequest request = get(c.url);
    request.connect_timeout = 500ms;
    EXPECT_ERROR_KIND(qm_base::http_send(request), c.refusal.value_or(HttpErrorKind::Connect))
        << c.url;
  }
}

TEST(Http, RefusesMalformedRequests) {
  const auto base = get("http://127.0.0.1:1/");
  std::vector<HttpRequest> bad(5, base);
  bad[0].method = "GET /x HTTP/1.1\r\nX:";
  bad[1].method = "";
  bad[2].headers.push_back({"X-A", "v\r\nInjected: 1"});
  bad[3].headers.push_back({"Bad Name", "v"});
  bad[4].total_timeout = 0ms;  // curl would read zero as "never"
  for (const auto& request : bad) {
    EXPECT_ERROR_KIND(qm_base::http_send(request), HttpErrorKind::InvalidRequest);
  }
  EXPECT_ERROR(qm_base::http_send(bad[1]), HttpErrorKind::InvalidRequest,
               "invalid HTTP request: malformed method");
}

TEST(Http, ErrorTextsAreReadableAndOmitTheUrl) {
  HttpRequest request = get("http://example.com/secret-token-123");
  EXPECT_ERROR(qm_base::http_send(request), HttpErrorKind::NotHttps,
               "https is required for a host that is not loopback");
  EXPECT_ERROR(qm_base::http_send(get("ftp://example.com/secret-token-123")),
               HttpErrorKind::InvalidUrl, "invalid URL: not an absolute http or https URL");
  const qm_base::HttpError refused(HttpErrorKind::Transport, "Connection refused");
  EXPECT_EQ(refused.message(), "HTTP transport failure: Connection refused");
  EXPECT_EQ(refused.code(), "transport");
}

// Collects a streamed reply; optionally stops after `stop_after` chunks.
struct CollectingSink : qm_base::HttpBodySink {
  long status = 0;
  std::vector<qm_base::HttpHeader> headers;
  std::vector<std::string> chunks;
  int heads = 0;
  std::optional<std::size_t> stop_after;

  bool on_head(long s, const std::vector<qm_base::HttpHeader>& h) override {
    ++heads;
    status = s;
    headers = h;
    return true;
  }
  bool on_chunk(std::string_view bytes) override {
    chunks.emplace_back(bytes);
    return !stop_after || chunks.size() < *stop_after;
  }
  std::string joined() const {
    std::string all;
    for (const auto& c : chunks) all += c;
    return all;
  }
};

TEST(Http, StreamsChunkedRepliesToASink) {
  qm_base::testing::LoopbackHttpServer server;
  ScriptedReply reply;
  reply.status = 206;
  reply.headers.emplace_back("X-Part", "1");
  reply.framing = ScriptedReply::Framing::Chunked;
  reply.pieces = {"abc", std::string(70000, 'x'), "end"};
  reply.delay_between_pieces = 20ms;
  server.script(reply);
  server.script(ScriptedReply::text(204));

  CollectingSink sink;
  HttpRequest request = get(server.url("/blob"));
  request.sink = &sink;
  request.max_response_bytes = 10;  // the sink decides, not the buffer cap
  ASSERT_OK_AND_ASSIGN(const qm_base::HttpResponse response, qm_base::http_send(request));
  EXPECT_EQ(response.status, 206);
  EXPECT_EQ(response.body, "");
  EXPECT_EQ(sink.heads, 1);
  EXPECT_EQ(sink.status, 206);
  EXPECT_EQ(sink.joined(), "abc" + std::string(70000, 'x') + "end");

  // A reply without a body still reaches the sink's head call.
  CollectingSink empty;
  request.sink = &empty;
  ASSERT_OK(qm_base::http_send(request));
  EXPECT_EQ(empty.heads, 1);
  EXPECT_EQ(empty.status, 204);
  EXPECT_TRUE(empty.chunks.empty());
}

TEST(Http, SinkCanAbortTheTransfer) {
  qm_base::testing::LoopbackHttpServer server;
  ScriptedReply reply;
  reply.framing = ScriptedReply::Framing::Chunked;
  reply.pieces = {"one", "two", "three"};
  reply.delay_between_pieces = 20ms;
  server.script(reply);
  CollectingSink sink;
  sink.stop_after = 1;
  HttpRequest request = get(server.url());
  request.sink = &sink;
  EXPECT_ERROR(qm_base::http_send(request), HttpErrorKind::Aborted,
               "HTTP transfer stopped by its receiver");
  EXPECT_EQ(sink.chunks.size(), 1u);
}

TEST(Http, StallTimerEndsAStalledTransferButNotASlowOne) {
  qm_base::testing::LoopbackHttpServer server;
  ScriptedReply slow;
  slow.framing = ScriptedReply::Framing::Chunked;
  slow.pieces = {"a", "b", "c", "d", "e"};
  slow.delay_between_pieces = 150ms;  // 600 ms in all, never 1.5 s without a byte
  server.script(slow);
  ScriptedReply stalled = slow;
  stalled.delay_between_pieces = 4s;
  server.script(stalled);

  CollectingSink sink;
  HttpRequest request = get(server.url());
  request.sink = &sink;
  request.stall_timeout = 1500ms;
  ASSERT_OK(qm_base::http_send(request));
  EXPECT_EQ(sink.joined(), "abcde");

  CollectingSink stalled_sink;
  request.sink = &stalled_sink;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_ERROR_KIND(qm_base::http_send(request), HttpErrorKind::Timeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3900ms);
  EXPECT_EQ(stalled_sink.joined(), "a");
}

TEST(Http, FailuresSayWhereTheExchangeBroke) {
  qm_base::testing::LoopbackHttpServer server;
  ScriptedReply short_body = ScriptedReply::text(200, "12345");
  short_body.content_length = 50;  // announces more than it sends, then closes
  server.script(short_body);
  ScriptedReply dropped;
  dropped.framing = ScriptedReply::Framing::Chunked;
  dropped.pieces = {std::string(100, 'a'), std::string(100, 'b')};
  dropped.drop_after_bytes = 150;
  server.script(dropped);
  server.script(ScriptedReply::raw_bytes("garbage that is not HTTP\r\n\r\n"));

  for (int i = 0; i < 2; ++i) {
    EXPECT_ERROR_KIND(qm_base::http_send(get(server.url())), HttpErrorKind::Body) << i;
  }
  // Not HTTP at all: a protocol failure, neither connect nor body.
  EXPECT_ERROR_KIND(qm_base::http_send(get(server.url())), HttpErrorKind::Transport);
  // Nothing listens on the port of a closed listener: no connection.
  int closed_port = 0;
  {
    qm_base::testing::LoopbackHttpServer gone;
    closed_port = gone.port();
  }
  EXPECT_ERROR_KIND(
      qm_base::http_send(get("http://127.0.0.1:" + std::to_string(closed_port) + "/")),
      HttpErrorKind::Connect);
}

}  // namespace
