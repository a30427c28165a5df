// The development egress client: request assembly, answers read as JSON, and
// the server-sent-event reader of streamed chat completions.
#include "qm_transport/dev_client.h"

#include <qm_base/json.h>
#include <qm_base/random.h>
#include <qm_base/unicode.h>

#include <algorithm>
#include <cctype>

namespace qm_transport {

namespace {

using qm_base::make_unexpected;

// Reads server-sent events line by line and turns their "data:" lines into
// pieces until "[DONE]".
class EventStream final : public qm_base::HttpBodySink {
 public:
  explicit EventStream(const std::function<void(const StreamChunk&)>& on_chunk)
      : on_chunk_(on_chunk) {}

  // A refusal status ends the transfer: its body is no stream.
  bool on_head(long status, const std::vector<qm_base::HttpHeader>& /*headers*/) override {
    status_ = status;
    return status >= 200 && status <= 299;
  }
  bool on_chunk(std::string_view bytes) override {
    if (done_) return true;
    pending_.append(bytes);
    std::size_t end;
    while (!done_ && (end = pending_.find('\n')) != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      take(line);
    }
    return true;
  }
  // Ends the stream: a last unterminated line, then the single done piece.
  void finish() {
    if (!done_ && !pending_.empty()) take(pending_);
    if (!done_) emit_done();
  }
  long status() const { return status_; }

 private:
  void take(std::string_view line) {
    if (!line.starts_with("data:")) return;
    line.remove_prefix(5);
    if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line == "[DONE]") {
      emit_done();
      return;
    }
    StreamChunk chunk;
    chunk.chunk_kind = "content";
    chunk.content = std::string(line);
    if (auto json = qm_base::parse_json(line)) {
      const qm_base::Json* content = qm_base::json_pointer(*json, "/choices/0/delta/content");
      if (content != nullptr && content->is_string()) chunk.content = content->get<std::string>();
      chunk.json = std::move(*json);
    }
    on_chunk_(chunk);
  }
  void emit_done() {
    done_ = true;
    StreamChunk chunk;
    chunk.chunk_kind = "done";
    chunk.is_final = true;
    on_chunk_(chunk);
  }

  const std::function<void(const StreamChunk&)>& on_chunk_;
  std::string pending_;
  long status_ = 0;
  bool done_ = false;
};

}  // namespace

DevEgressClient::DevEgressClient(std::string base_url, std::shared_ptr<qm_base::HttpClient> http)
    : base_url_(std::move(base_url)),
      http_(http ? std::move(http) : std::make_shared<qm_base::CurlHttpClient>()) {}

std::string DevEgressClient::wire_method(std::string_view method) {
  std::string upper(method);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  for (std::string_view known : {"PUT", "POST", "DELETE", "PATCH"}) {
    if (upper == known) return upper;
  }
  return "GET";
}

qm_base::HttpRequest DevEgressClient::build(const EgressRequest& request) const {
  qm_base::HttpRequest http;
  http.method = wire_method(request.method);
  const bool absolute =
      request.endpoint.starts_with("http://") || request.endpoint.starts_with("https://");
  http.url = absolute ? request.endpoint : base_url_ + request.endpoint;
  for (const auto& [name, value] : request.headers) http.headers.push_back({name, value});
  if (request.body) http.set_json_body(qm_base::json_text(*request.body));
  http.connect_timeout = kConnectTimeout;
  // The caller's time-out is held to 1 ms .. 1 h: zero would be refused by
  // the HTTP layer and a huge count would overflow the duration.
  http.total_timeout = std::chrono::milliseconds(std::clamp(
      request.timeout_ms.value_or(kDefaultCallTimeoutMs), kMinCallTimeoutMs, kMaxCallTimeoutMs));
  return http;
}

bool DevEgressClient::health_check() {
  qm_base::HttpRequest request;
  request.url = base_url_ + "/health";
  request.connect_timeout = kConnectTimeout;
  request.total_timeout = kTotalTimeout;
  auto answer = http_->send(request);
  return answer && answer->status >= 200 && answer->status <= 299;
}

EgressResult<EgressResponse> DevEgressClient::call(const EgressRequest& request) {
  const qm_base::HttpRequest http = build(request);
  const auto start = std::chrono::steady_clock::now();
  auto answer = http_->send(http);
  if (!answer) {
    return make_unexpected(EgressError::general(
        "HTTP " + http.method + " to endpoint failed: " + answer.error().message()));
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EgressResponse response;
  auto id = qm_base::uuid_v4();
  if (!id) return make_unexpected(EgressError::general("random source failed"));
  response.request_id = std::move(*id);
  response.service = request.service;
  response.is_first = true;
  // Only values of tab and visible ASCII are passed on, under lower-case
  // names; a header sent twice keeps its last value.
  for (const auto& header : answer->headers) {
    const bool plain = std::all_of(header.value.begin(), header.value.end(), [](char c) {
      const auto u = static_cast<unsigned char>(c);
      return u == '\t' || (u >= 32 && u <= 126);
    });
    if (!plain) continue;
    std::string name = header.name;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    response.headers[std::move(name)] = header.value;
  }
  if (answer->body.empty()) {
    response.body = nullptr;
  } else if (auto json = qm_base::parse_json(answer->body)) {
    response.body = std::move(*json);
  } else {
    // Not JSON: the text as it came, so the caller still sees it.
    response.body = qm_base::utf8_lossy(answer->body);
  }
  response.latency_ms = std::chrono::duration<double, std::milli>(elapsed).count();
  response.status_code = static_cast<std::uint16_t>(std::clamp(answer->status, 0L, 65535L));
  return response;
}

EgressResult<void> DevEgressClient::stream(
    const EgressRequest& request, const std::function<void(const StreamChunk&)>& on_chunk) {
  qm_base::HttpRequest http = build(request);
  EventStream events(on_chunk);
  http.sink = &events;
  auto answer = http_->send(http);
  if (events.status() != 0 && (events.status() < 200 || events.status() > 299)) {
    return make_unexpected(
        EgressError::general("Stream request failed: HTTP " + std::to_string(events.status())));
  }
  if (!answer) {
    const bool answered = events.status() != 0;
    return make_unexpected(EgressError::general(
        (answered ? "Failed to read stream response: " : "Stream request failed: ") +
        answer.error().message()));
  }
  events.finish();
  return {};
}

}  // namespace qm_transport
