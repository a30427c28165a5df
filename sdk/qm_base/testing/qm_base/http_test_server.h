// A tiny HTTP/1.1 server on an ephemeral 127.0.0.1 port for tests of every
// network client. Each connection carries one request and is answered either
// by the next scripted reply (in the order scripted) or, once the script is
// used up, by the handler (404 without one). A reply can be sent whole, in
// chunked framing, with pauses before the head and between pieces, with a
// Content-Length that lies, or cut off after some bytes; a raw reply is sent
// byte for byte. Every request is recorded: method, target, headers, body.
//
// Only loopback is ever bound. Every wait is bounded and watches the stop
// flag, so a test never hangs on the server.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace qm_base::testing {

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The value of the first header named `name` (ASCII case ignored).
  std::optional<std::string> header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (key.size() == name.size() &&
          std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
          })) {
        return value;
      }
    }
    return std::nullopt;
  }
};

struct ScriptedReply {
  enum class Framing { ContentLength, Chunked, Close };

  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  // The body, sent in `pieces` when those are given (each a chunk in chunked
  // framing), else at once.
  std::string body;
  std::vector<std::string> pieces;
  Framing framing = Framing::ContentLength;
  // Announced instead of the true length (a lying Content-Length).
  std::optional<std::size_t> content_length;
  std::chrono::milliseconds delay_before_head{0};
  std::chrono::milliseconds delay_between_pieces{0};
  // Close the connection after this many bytes of the whole reply.
  std::optional<std::size_t> drop_after_bytes;
  // Sent verbatim instead of everything above, when not empty.
  std::string raw;

  static ScriptedReply json(int status, std::string body) {
    ScriptedReply reply;
    reply.status = status;
    reply.headers.emplace_back("Content-Type", "application/json");
    reply.body = std::move(body);
    return reply;
  }
  static ScriptedReply text(int status, std::string body = {}) {
    ScriptedReply reply;
    reply.status = status;
    reply.headers.emplace_back("Content-Type", "text/plain");
    reply.body = std::move(body);
    return reply;
  }
  static ScriptedReply raw_bytes(std::string bytes) {
    ScriptedReply reply;
    reply.raw = std::move(bytes);
    return reply;
  }
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

  explicit LoopbackHttpServer(Handler handler = {}) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      if (listener_ >= 0) ::close(listener_);
      throw std::runtime_error("loopback server failed to start");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  ~LoopbackHttpServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }

  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // Queues the reply for the next connection not yet answered.
  void script(ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(reply));
  }
  void set_handler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
  }

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path = "/") const { return base_url() + path; }
  int port() const { return port_; }

  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  static constexpr std::size_t kMaxRequestBytes = 64u * 1024u * 1024u;

  bool wait_readable(int fd) const {
    pollfd entry{fd, POLLIN, 0};
    while (!stop_) {
      const int ready = ::poll(&entry, 1, 10);
      if (ready > 0) return true;
      if (ready < 0) return false;
    }
    return false;
  }

  // Reads one request; nullopt for anything that is not HTTP (a TLS
  // handshake, a client that hung up).
  std::optional<RecordedRequest> read_request(int connection) const {
    std::string data;
    char buffer[16384];
    std::size_t wanted = std::string::npos;
    std::size_t head_end = std::string::npos;
    while (data.size() < wanted && data.size() < kMaxRequestBytes && wait_readable(connection)) {
      const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      data.append(buffer, static_cast<std::size_t>(got));
      if (data[0] < 'A' || data[0] > 'Z') return std::nullopt;
      if (head_end == std::string::npos) {
        head_end = data.find("\r\n\r\n");
        if (head_end != std::string::npos) {
          wanted = head_end + 4 + announced_length(data.substr(0, head_end));
        }
      }
    }
    if (head_end == std::string::npos) return std::nullopt;
    RecordedRequest request;
    std::string_view head(data.data(), head_end);
    const auto first_end = head.find("\r\n");
    std::string_view request_line = head.substr(0, first_end);
    const auto space1 = request_line.find(' ');
    const auto space2 = request_line.rfind(' ');
    if (space1 == std::string_view::npos || space2 == space1) return std::nullopt;
    request.method = std::string(request_line.substr(0, space1));
    request.target = std::string(request_line.substr(space1 + 1, space2 - space1 - 1));
    std::string_view rest =
        first_end == std::string_view::npos ? std::string_view() : head.substr(first_end + 2);
    while (!rest.empty()) {
      const auto end = rest.find("\r\n");
      std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
      const auto colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    request.body = data.substr(std::min(data.size(), head_end + 4));
    return request;
  }

  static std::size_t announced_length(const std::string& head) {
    std::size_t pos = 0;
    while ((pos = head.find("\r\n", pos)) != std::string::npos) {
      pos += 2;
      static constexpr std::string_view kName = "content-length:";
      if (head.size() - pos < kName.size()) break;
      bool match = true;
      for (std::size_t i = 0; i < kName.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(head[pos + i])) != kName[i]) match = false;
      }
      if (match) return std::strtoull(head.c_str() + pos + kName.size(), nullptr, 10);
    }
    return 0;
  }

  void pause(std::chrono::milliseconds span) const {
    const auto until = std::chrono::steady_clock::now() + span;
    while (!stop_ && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Sends `bytes`, honouring the drop budget. False once the connection is
  // to be closed (client gone or budget spent).
  bool send_all(int connection, std::string_view bytes, std::optional<std::size_t>& budget) const {
    bool cut = false;
    if (budget) {
      if (bytes.size() >= *budget) {
        bytes = bytes.substr(0, *budget);
        cut = true;
      }
      *budget -= bytes.size();
    }
    while (!stop_ && !bytes.empty()) {
      const ssize_t sent = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return !cut && !stop_;
  }

  static std::string reason(int status) {
    switch (status) {
      case 200:
        return "OK";
      case 201:
        return "Created";
      case 204:
        return "No Content";
      case 302:
        return "Found";
      case 400:
        return "Bad Request";
      case 401:
        return "Unauthorized";
      case 404:
        return "Not Found";
      case 409:
        return "Conflict";
      case 410:
        return "Gone";
      case 429:
        return "Too Many Requests";
      case 500:
        return "Internal Server Error";
      case 503:
        return "Service Unavailable";
      default:
        return "Status";
    }
  }

  void answer(int connection, const ScriptedReply& reply) const {
    std::optional<std::size_t> budget = reply.drop_after_bytes;
    pause(reply.delay_before_head);
    if (!reply.raw.empty()) {
      send_all(connection, reply.raw, budget);
      return;
    }
    std::string head =
        "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers) {
      head.append(name).append(": ").append(value).append("\r\n");
    }
    switch (reply.framing) {
      case ScriptedReply::Framing::ContentLength:
        head +=
            "Content-Length: " + std::to_string(reply.content_length.value_or(reply.body.size())) +
            "\r\n";
        break;
      case ScriptedReply::Framing::Chunked:
        head += "Transfer-Encoding: chunked\r\n";
        break;
      case ScriptedReply::Framing::Close:
        break;
    }
    head += "Connection: close\r\n\r\n";
    if (!send_all(connection, head, budget)) return;
    std::vector<std::string> pieces = reply.pieces;
    if (pieces.empty() && !reply.body.empty()) pieces.push_back(reply.body);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (i > 0) pause(reply.delay_between_pieces);
      std::string bytes = pieces[i];
      if (reply.framing == ScriptedReply::Framing::Chunked) {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
        bytes.insert(0, size);
        bytes += "\r\n";
      }
      if (!send_all(connection, bytes, budget)) return;
    }
    if (reply.framing == ScriptedReply::Framing::Chunked) send_all(connection, "0\r\n\r\n", budget);
  }

  // Each connection is served on its own thread, so a stalled reply does not
  // hold up the next request.
  void serve() {
    std::vector<std::thread> workers;
    while (wait_readable(listener_)) {
      const int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) continue;
      workers.emplace_back([this, connection] { serve_connection(connection); });
    }
    for (auto& worker : workers) worker.join();
  }

  void serve_connection(int connection) {
    {
      std::optional<RecordedRequest> request = read_request(connection);
      if (!request) {
        ::close(connection);
        return;
      }
      ScriptedReply reply;
      {
        std::unique_lock lock(mutex_);
        requests_.push_back(*request);
        if (!script_.empty()) {
          reply = std::move(script_.front());
          script_.pop_front();
        } else if (handler_) {
          Handler handler = handler_;
          lock.unlock();
          reply = handler(*request);
        } else {
          reply = ScriptedReply::text(404, "no reply scripted");
        }
      }
      answer(connection, reply);
      ::shutdown(connection, SHUT_WR);
      ::close(connection);
    }
  }

  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::deque<ScriptedReply> script_;
  std::vector<RecordedRequest> requests_;
  std::thread thread_;
};

}  // namespace qm_base::testing
