// The libcurl HTTP client: URL policy (http/https only, https unless the host
// is loopback), request assembly, reply collection under a size cap, and the
// mapping of curl failures onto HttpError kinds.
#include "qm_base/http.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "qm_base/unicode.h"

namespace qm_base {

namespace {

// Reply headers above this many bytes in total end the transfer; no service
// the core talks to sends anything near it.
constexpr std::size_t kMaxHeaderBytes = 256 * 1024;

constexpr std::string_view kJsonContentType = "application/json";

// RFC 9110 token characters (methods and header names).
bool is_token(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum && std::strchr("!#$%&'*+-.^_`|~", c) == nullptr) return false;
  }
  return true;
}

bool is_safe_header_value(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

HttpError error(HttpErrorKind kind, std::string detail = {},
                SourceLocation where = SourceLocation::current()) {
  return HttpError(kind, std::move(detail), where);
}

// True for "localhost", an IPv4 address in 127.0.0.0/8 and the IPv6 address
// ::1 (host as curl's URL parser returns it, IPv6 in brackets).
bool is_loopback_host(std::string_view host) {
  if (eq_ignore_ascii_case(host, "localhost")) return true;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    std::string inner(host.substr(1, host.size() - 2));
    if (inner.find('%') != std::string::npos) return false;  // a zone id is never loopback
    in6_addr address{};
    if (inet_pton(AF_INET6, inner.c_str(), &address) != 1) return false;
    return std::memcmp(&address, &in6addr_loopback, sizeof address) == 0;
  }
  const std::string text(host);
  in_addr address{};
  if (inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
  return (ntohl(address.s_addr) >> 24) == 127;
}

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlSlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlStringDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

// Initialises libcurl once per process; a failed attempt is retried on the
// next request.
bool global_init() {
  static std::mutex mutex;
  static bool initialised = false;
  std::lock_guard lock(mutex);
  if (!initialised) initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return initialised;
}

struct ParsedUrl {
  std::unique_ptr<CURLU, CurlUrlDeleter> handle;
  bool loopback = false;
};

// Parses `url` and applies the scheme policy. Returns the parsed URL handle
// (handed to curl as it is, so that the checked URL is the fetched URL) or an
// HttpError of kind InvalidUrl or NotHttps.
Result<ParsedUrl, HttpError> parse_url(const std::string& url) {
  if (url.find('\0') != std::string::npos)
    return make_unexpected(error(HttpErrorKind::InvalidUrl, "URL holds a NUL byte"));
  ParsedUrl parsed;
  parsed.handle.reset(curl_url());
  if (!parsed.handle) return make_unexpected(error(HttpErrorKind::Transport, "out of memory"));
  if (curl_url_set(parsed.handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return make_unexpected(error(HttpErrorKind::InvalidUrl, "not an absolute http or https URL"));
  }
  char* raw = nullptr;
  if (curl_url_get(parsed.handle.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) {
    return make_unexpected(error(HttpErrorKind::InvalidUrl, "not an absolute http or https URL"));
  }
  CurlString scheme(raw);
  raw = nullptr;
  if (curl_url_get(parsed.handle.get(), CURLUPART_HOST, &raw, 0) != CURLUE_OK) {
    return make_unexpected(error(HttpErrorKind::InvalidUrl, "URL has no host"));
  }
  CurlString host(raw);
  parsed.loopback = is_loopback_host(host.get());
  if (eq_ignore_ascii_case(scheme.get(), "https")) return parsed;
  if (!eq_ignore_ascii_case(scheme.get(), "http")) {
    return make_unexpected(error(HttpErrorKind::InvalidUrl, "not an absolute http or https URL"));
  }
  if (!parsed.loopback) return make_unexpected(error(HttpErrorKind::NotHttps));
  return parsed;
}

struct Collector {
  HttpResponse response;
  CURL* handle = nullptr;
  HttpBodySink* sink = nullptr;
  std::size_t max_body = 0;
  std::size_t header_bytes = 0;
  bool body_too_large = false;
  bool headers_too_large = false;
  bool head_delivered = false;
  bool sink_aborted = false;
  // Stall timer: the time of the last arriving byte (or of the start).
  std::optional<std::chrono::milliseconds> stall_timeout;
  std::chrono::steady_clock::time_point last_activity;
  curl_off_t last_received = 0;
  bool stalled = false;
};

// Hands the final status and headers to the sink, once. Returns false when
// the sink refuses them.
bool deliver_head(Collector& collector) {
  if (collector.sink == nullptr || collector.head_delivered) return true;
  collector.head_delivered = true;
  long status = 0;
  curl_easy_getinfo(collector.handle, CURLINFO_RESPONSE_CODE, &status);
  collector.response.status = status;
  if (!collector.sink->on_head(status, collector.response.headers)) {
    collector.sink_aborted = true;
    return false;
  }
  return true;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* collector = static_cast<Collector*>(user);
  const std::size_t length = size * count;  // curl guarantees size == 1
  if (collector->sink != nullptr) {
    if (!deliver_head(*collector)) return 0;
    if (!collector->sink->on_chunk(std::string_view(data, length))) {
      collector->sink_aborted = true;
      return 0;
    }
    return length;
  }
  if (length > collector->max_body - collector->response.body.size()) {
    collector->body_too_large = true;
    return 0;  // any short count aborts the transfer
  }
  collector->response.body.append(data, length);
  return length;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* collector = static_cast<Collector*>(user);
  const std::size_t length = size * count;
  collector->header_bytes += length;
  if (collector->header_bytes > kMaxHeaderBytes) {
    collector->headers_too_large = true;
    return 0;
  }
  std::string_view line(data, length);
  if (line == "\r\n" || line == "\n") {
    // End of a header block: the final one once the status is not interim.
    long status = 0;
    curl_easy_getinfo(collector->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 && !deliver_head(*collector)) return 0;
    return length;
  }
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim (1xx) reply's headers are not the final ones.
    collector->response.headers.clear();
    return length;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return length;
  collector->response.headers.push_back(HttpHeader{std::string(trim(line.substr(0, colon))),
                                                   std::string(trim(line.substr(colon + 1)))});
  return length;
}

int on_progress(void* user, curl_off_t /*download_total*/, curl_off_t download_now,
                curl_off_t /*upload_total*/, curl_off_t upload_now) {
  auto* collector = static_cast<Collector*>(user);
  if (!collector->stall_timeout) return 0;
  const auto now = std::chrono::steady_clock::now();
  const curl_off_t moved = download_now + upload_now;
  if (moved != collector->last_received) {
    collector->last_received = moved;
    collector->last_activity = now;
    return 0;
  }
  if (now - collector->last_activity > *collector->stall_timeout) {
    collector->stalled = true;
    return 1;  // non-zero aborts the transfer
  }
  return 0;
}

// The failure kind of a curl result: where in the exchange it broke.
HttpErrorKind kind_of(CURLcode result) {
  switch (result) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED:
      return HttpErrorKind::Connect;
    case CURLE_SEND_ERROR:
    case CURLE_READ_ERROR:
      return HttpErrorKind::Request;
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2_STREAM:
      return HttpErrorKind::Body;
    default:
      return HttpErrorKind::Transport;
  }
}

// Checks the method, headers and time-outs of `request`; returns the curl
// header list to send, or an invalid_request error.
Result<std::unique_ptr<curl_slist, CurlSlistDeleter>, HttpError> build_headers(
    const HttpRequest& request) {
  std::unique_ptr<curl_slist, CurlSlistDeleter> list;
  bool has_expect = false;
  bool has_content_type = false;
  for (const auto& header : request.headers) {
    if (!is_token(header.name) || !is_safe_header_value(header.value)) {
      return make_unexpected(error(HttpErrorKind::InvalidRequest, "malformed header"));
    }
    if (eq_ignore_ascii_case(header.name, "Expect")) has_expect = true;
    if (eq_ignore_ascii_case(header.name, "Content-Type")) has_content_type = true;
    // "Name:" would remove the header in curl; "Name;" sends it empty.
    std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) return make_unexpected(error(HttpErrorKind::Transport, "out of memory"));
    list.release();  // NOLINT(bugprone-unused-return-value): the old head is part of `grown`
    list.reset(grown);
  }
  if (!has_content_type) {
    // Raw bytes go out without curl's form content type, which a presigned
    // address may count as part of its signature.
    curl_slist* grown = curl_slist_append(list.get(), "Content-Type:");
    if (grown == nullptr) return make_unexpected(error(HttpErrorKind::Transport, "out of memory"));
    list.release();  // NOLINT(bugprone-unused-return-value): the old head is part of `grown`
    list.reset(grown);
  }
  if (!has_expect) {
    // No "Expect: 100-continue" round trip before sending a body.
    curl_slist* grown = curl_slist_append(list.get(), "Expect:");
    if (grown == nullptr) return make_unexpected(error(HttpErrorKind::Transport, "out of memory"));
    list.release();  // NOLINT(bugprone-unused-return-value): the old head is part of `grown`
    list.reset(grown);
  }
  return list;
}

}  // namespace

void HttpRequest::set_json_body(std::string json_text) {
  body = std::move(json_text);
  std::erase_if(headers, [](const HttpHeader& header) {
    return eq_ignore_ascii_case(header.name, "Content-Type");
  });
  headers.push_back(HttpHeader{"Content-Type", std::string(kJsonContentType)});
}

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& entry : headers) {
    if (eq_ignore_ascii_case(entry.name, name)) return entry.value;
  }
  return std::nullopt;
}

Result<HttpResponse, HttpError> CurlHttpClient::send(const HttpRequest& request) {
  return http_send(request);
}

Result<HttpResponse, HttpError> http_send(const HttpRequest& request) {
  if (!is_token(request.method))
    return make_unexpected(error(HttpErrorKind::InvalidRequest, "malformed method"));
  if (request.connect_timeout.count() <= 0 || request.total_timeout.count() <= 0) {
    // curl reads zero as "no time-out at all".
    return make_unexpected(error(HttpErrorKind::InvalidRequest, "time-outs must be positive"));
  }
  QM_TRY_ASSIGN(const ParsedUrl url, parse_url(request.url));
  QM_TRY_ASSIGN(const auto headers, build_headers(request));
  if (!global_init())
    return make_unexpected(error(HttpErrorKind::Transport, "curl initialisation failed"));

  // Declared before the easy handle, so they outlive its cleanup, which may
  // still write to the error buffer.
  Collector collector;
  collector.max_body = request.max_response_bytes;
  collector.sink = request.sink;
  collector.stall_timeout = request.stall_timeout;
  if (request.stall_timeout && request.stall_timeout->count() <= 0) {
    return make_unexpected(error(HttpErrorKind::InvalidRequest, "time-outs must be positive"));
  }
  char error_buffer[CURL_ERROR_SIZE] = {};

  std::unique_ptr<CURL, CurlEasyDeleter> curl(curl_easy_init());
  if (!curl) return make_unexpected(error(HttpErrorKind::Transport, "curl initialisation failed"));
  CURL* h = curl.get();
  collector.handle = h;
  collector.last_activity = std::chrono::steady_clock::now();

  bool configured = true;
  auto set = [&](CURLoption option, auto value) {
    configured = configured && curl_easy_setopt(h, option, value) == CURLE_OK;
  };
  set(CURLOPT_CURLU, url.handle.get());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
  // Refuses early when the server announces a larger Content-Length; not for
  // HEAD, whose Content-Length describes a body that never comes.
  if (request.sink == nullptr && request.method != "HEAD" && request.max_response_bytes > 0 &&
      request.max_response_bytes < static_cast<std::size_t>(INT64_MAX)) {
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_response_bytes));
  }
  if (url.loopback) set(CURLOPT_NOPROXY, "*");  // a proxy must never see loopback traffic
  set(CURLOPT_ERRORBUFFER, error_buffer);
  set(CURLOPT_WRITEFUNCTION, &on_body);
  set(CURLOPT_WRITEDATA, &collector);
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_HEADERDATA, &collector);
  set(CURLOPT_HTTPHEADER, headers.get());
  if (request.stall_timeout) {
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &on_progress);
    set(CURLOPT_XFERINFODATA, &collector);
  }

  const std::string& method = request.method;
  if (method == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
  } else if (method == "GET" && request.body.empty()) {
    set(CURLOPT_HTTPGET, 1L);
  } else if (!request.body.empty() || method == "POST") {
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    set(CURLOPT_POSTFIELDS, request.body.data());
    if (method != "POST") set(CURLOPT_CUSTOMREQUEST, method.c_str());
  } else {
    set(CURLOPT_CUSTOMREQUEST, method.c_str());
  }
  if (!configured)
    return make_unexpected(error(HttpErrorKind::Transport, "curl rejected an option"));

  const CURLcode result = curl_easy_perform(h);
  if (collector.sink_aborted) return make_unexpected(error(HttpErrorKind::Aborted));
  if (collector.stalled) return make_unexpected(error(HttpErrorKind::Timeout));
  if (collector.body_too_large || collector.headers_too_large ||
      result == CURLE_FILESIZE_EXCEEDED) {
    return make_unexpected(error(HttpErrorKind::TooLarge));
  }
  if (result == CURLE_OPERATION_TIMEDOUT) return make_unexpected(error(HttpErrorKind::Timeout));
  if (result != CURLE_OK) {
    std::string detail = error_buffer[0] != '\0' ? std::string(error_buffer)
                                                 : std::string(curl_easy_strerror(result));
    return make_unexpected(error(kind_of(result), std::move(detail)));
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  collector.response.status = status;
  // A reply without a body still shows the sink its status and headers.
  if (!deliver_head(collector)) return make_unexpected(error(HttpErrorKind::Aborted));
  return std::move(collector.response);
}

}  // namespace qm_base
