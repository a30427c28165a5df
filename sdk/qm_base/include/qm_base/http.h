// A small HTTP client over libcurl, safe by default.
//
// Every request: TLS peer and host verification on; only the http and https
// protocols; https required except for loopback hosts (127.0.0.0/8, ::1,
// "localhost"), which tests and local services use; redirects never followed
// (a 3xx reply is returned as it is); connect and total time-outs; a cap on
// the size of the reply, past which the transfer is aborted. Request URLs may
// carry credentials (presigned links), so no error text repeats them.
//
// A reply is either buffered whole (under `max_response_bytes`) or streamed to
// an `HttpBodySink`, which sees the status and headers first and may abort at
// any chunk. A stall timer (`stall_timeout`) ends a transfer on which no byte
// has arrived for that long, so a slow transfer completes while a stalled one
// fails. Failures say where the exchange broke: before a connection existed
// (connect, TLS included), while sending the request, while receiving the
// reply, on a time-out, or elsewhere.
//
// Thread-safety: HttpClient implementations and http_send may be called from
// several threads at once; each call uses its own transfer.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qm_base/result.h"

namespace qm_base {

struct HttpHeader {
  std::string name;
  std::string value;
};

// Receives a streamed reply. Both calls run on the thread of `send`.
class HttpBodySink {
 public:
  virtual ~HttpBodySink() = default;
  // The final reply's status and headers, once, before any body byte (also
  // for a reply without a body). Returning false aborts the transfer.
  virtual bool on_head(long status, const std::vector<HttpHeader>& headers) = 0;
  // The next body bytes, in order. Returning false aborts the transfer.
  virtual bool on_chunk(std::string_view bytes) = 0;
};

struct HttpRequest {
  // Request method, an HTTP token such as "GET", "POST", "PUT", "DELETE" or
  // "HEAD". Default "GET".
  std::string method = "GET";
  // Absolute http or https URL.
  std::string url;
  // Extra request headers, sent in order. Names must be HTTP tokens; values
  // must not hold CR, LF or NUL.
  std::vector<HttpHeader> headers;
  // Request body bytes; sent when not empty.
  std::string body;
  // Time allowed to establish the connection (TLS included). Default 10 s.
  std::chrono::milliseconds connect_timeout{10'000};
  // Time allowed for the whole transfer. Default 60 s.
  std::chrono::milliseconds total_timeout{60'000};
  // Largest buffered reply body accepted, in bytes. Default 16 MiB. Not
  // applied when `sink` is set: the sink decides.
  std::size_t max_response_bytes = 16u * 1024u * 1024u;
  // Longest wait for the next byte of the reply (counted from the start of
  // the transfer, then afresh from every arriving chunk); expiry fails the
  // request with Timeout. Unset: only the total time-out applies.
  std::optional<std::chrono::milliseconds> stall_timeout;
  // When set, the reply is streamed to it instead of collected in
  // `HttpResponse::body`. Must outlive the call.
  HttpBodySink* sink = nullptr;

  // Sets `body` to `json_text` and the header "Content-Type:
  // application/json" (replacing any earlier Content-Type).
  void set_json_body(std::string json_text);
};

struct HttpResponse {
  // HTTP status code, e.g. 200.
  long status = 0;
  // Reply headers of the final response, in the order received, names as
  // sent by the server.
  std::vector<HttpHeader> headers;
  // Reply body bytes.
  std::string body;

  // The value of the first header named `name` (compared without regard to
  // ASCII case), or std::nullopt.
  [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
};

enum class HttpErrorKind : std::uint8_t {
  InvalidUrl,      // not an absolute http(s) URL
  NotHttps,        // plain http to a host that is not loopback
  InvalidRequest,  // a method or header that is not well formed
  Timeout,         // connect, total or stall time-out reached
  TooLarge,        // the reply exceeded max_response_bytes
  Connect,         // no connection: name resolution, connect or TLS failed
  Request,         // sending the request failed
  Body,            // receiving or decoding the reply failed
  Aborted,         // the body sink asked to stop
  Transport,       // any other failure; detail from curl
};

}  // namespace qm_base

template <>
struct qm_base::ErrorCases<qm_base::HttpErrorKind> {
  using K = qm_base::HttpErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::InvalidUrl, "invalid_url", "invalid URL: {}"},
      {K::NotHttps, "not_https", "https is required for a host that is not loopback"},
      {K::InvalidRequest, "invalid_request", "invalid HTTP request: {}"},
      {K::Timeout, "timeout", "HTTP request timed out"},
      {K::TooLarge, "too_large", "HTTP response exceeds its size limit"},
      {K::Connect, "connect", "HTTP connection failed: {}"},
      {K::Request, "request", "HTTP request could not be sent: {}"},
      {K::Body, "body", "HTTP response could not be read: {}"},
      {K::Aborted, "aborted", "HTTP transfer stopped by its receiver"},
      {K::Transport, "transport", "HTTP transport failure: {}"},
  };
};

namespace qm_base {

// A failed request: the case and, for the cases that have one, what went wrong
// (never the URL, which may carry credentials).
struct HttpError : Error<HttpErrorKind> {
  using Error::Error;
};

// The seam through which the core reaches the network; tests substitute a
// fake.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Performs `request`. Returns the response (any status, 3xx and 5xx
  // included; with a sink, `body` stays empty) or an HttpError.
  [[nodiscard]] virtual Result<HttpResponse, HttpError> send(const HttpRequest& request) = 0;
};

// The libcurl implementation.
class CurlHttpClient final : public HttpClient {
 public:
  [[nodiscard]] Result<HttpResponse, HttpError> send(const HttpRequest& request) override;
};

// Performs `request` with libcurl. Returns the response or an HttpError.
[[nodiscard]] Result<HttpResponse, HttpError> http_send(const HttpRequest& request);

}  // namespace qm_base
