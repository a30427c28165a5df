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

#include "qm_base/testing.h"

namespace {

using namespace std::chrono_literals;
using qm_base::HttpErrorKind;
using qm_base::HttpRequest;

// Serves one canned reply per connection on an ephemeral loopback port and
// records the raw requests it received. Every wait is bounded and watches the
// stop flag, so a test never hangs on it.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::string reply, std::chrono::milliseconds delay = 0ms)
      : reply_(std::move(reply)), delay_(delay) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("loopback server failed to start");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  ~LoopbackServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }

  std::string url(const std::string& path = "/") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int port() const { return port_; }

  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  bool wait_readable(int fd) const {
    pollfd entry{fd, POLLIN, 0};
    while (!stop_) {
      const int ready = ::poll(&entry, 1, 10);
      if (ready > 0) return true;
      if (ready < 0) return false;
    }
    return false;
  }

  std::string read_request(int connection) const {
    std::string data;
    char buffer[4096];
    std::size_t wanted = std::string::npos;
    while (data.size() < wanted && wait_readable(connection)) {
      const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      data.append(buffer, static_cast<std::size_t>(got));
      if (data[0] < 'A' || data[0] > 'Z') break;  // not HTTP (a TLS handshake): answer at once
      const auto end_of_head = data.find("\r\n\r\n");
      if (end_of_head != std::string::npos && wanted == std::string::npos) {
        std::size_t body = 0;
        const auto field = data.find("Content-Length: ");
        if (field != std::string::npos && field < end_of_head)
          body = std::stoul(data.substr(field + 16));
        wanted = end_of_head + 4 + body;
      }
    }
    return data;
  }

  void serve() {
    while (wait_readable(listener_)) {
      const int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) continue;
      std::string request = read_request(connection);
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
      }
      const auto until = std::chrono::steady_clock::now() + delay_;
      while (!stop_ && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
      std::string_view rest = reply_;
      while (!stop_ && !rest.empty()) {
        const ssize_t sent = ::send(connection, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (sent <= 0) break;  // the client hung up (size cap, time-out)
        rest.remove_prefix(static_cast<std::size_t>(sent));
      }
      ::close(connection);
    }
  }

  std::string reply_;
  std::chrono::milliseconds delay_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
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
  EXPECT_EQ(server.requests()[0].rfind("GET /item?q=1 HTTP/1.1\r\n", 0), 0u);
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
  const std::string seen = server.requests().at(0);
  EXPECT_EQ(seen.rfind("PUT /submit HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(seen.find("\r\nContent-Type: application/json\r\n"), std::string::npos);
  EXPECT_EQ(seen.find("text/plain"), std::string::npos);  // replaced, not doubled
  EXPECT_NE(seen.find("\r\nAuthorization: Bearer t0ken\r\n"), std::string::npos);
  EXPECT_NE(seen.find("\r\nX-Empty:"), std::string::npos);
  EXPECT_EQ(seen.find("Expect:"), std::string::npos);
  EXPECT_TRUE(seen.ends_with("\r\n\r\n" + std::string(2000, ' ') + "{\"a\":1}"));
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
  EXPECT_ERROR_KIND(
      qm_base::http_send(get("https://127.0.0.1:" + std::to_string(server.port()) + "/")),
      HttpErrorKind::Transport);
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
    EXPECT_ERROR_KIND(qm_base::http_send(request), c.refusal.value_or(HttpErrorKind::Transport))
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

}  // namespace
