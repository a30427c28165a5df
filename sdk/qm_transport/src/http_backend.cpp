// The vault service client: request assembly (bearer header, JSON bodies),
// the status check and error-body mapping, the transport failure kinds, and
// the presigned blob transfers with their size limits and time-outs.
#include "qm_transport/http_backend.h"

#include <qm_base/json.h>
#include <qm_base/json_record.h>
#include <qm_base/record.h>
#include <qm_base/unicode.h>

#include <algorithm>
#include <charconv>

#include "http_answer.h"

namespace qm_transport {

namespace {

using qm_base::make_unexpected;

// The service's JSON error answer.
struct ErrorBody {
  std::optional<std::string> code;
  std::optional<std::string> error;
  std::optional<std::string> executes_at;
};

}  // namespace
}  // namespace qm_transport

template <>
struct qm_base::RecordFields<qm_transport::ErrorBody> {
  using R = qm_transport::ErrorBody;
  static constexpr std::string_view name = "ErrorBody";
  static constexpr qm_base::RecordForm form = qm_base::RecordForm::kObjectOnly;
  static inline const auto fields = std::tuple{
      qm_base::optional("code", &R::code),
      qm_base::optional("error", &R::error),
      qm_base::optional("executes_at", &R::executes_at),
  };
};

namespace qm_transport {

namespace {

bool valid_code(std::string_view code) {
  if (code.empty() || code.size() > 64) return false;
  return std::all_of(code.begin(), code.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '_';
  });
}

std::string default_code(std::uint16_t status) {
  switch (status) {
    case 400:
      return "bad_request";
    case 403:
      return "forbidden";
    case 404:
      return "not_found";
    case 409:
      return "conflict";
    case 410:
      return "gone";
    default:
      return "unprocessable";
  }
}

// Headers a service may not choose for a presigned transfer: the framing is
// the client's, and no credential of the session goes to a storage host.
bool is_reserved_header(std::string_view name) {
  for (std::string_view reserved :
       {"host", "content-length", "transfer-encoding", "connection", "authorization"}) {
    if (qm_base::eq_ignore_ascii_case(name, reserved)) return true;
  }
  return false;
}

}  // namespace

HttpSnapshotBackend::HttpSnapshotBackend(std::string_view base_url, std::string session_token,
                                         std::shared_ptr<qm_base::HttpClient> client,
                                         VaultHttpTimeouts timeouts)
    : base_url_(normalize_vault_base_url(base_url)),
      session_token_(std::move(session_token)),
      client_(client ? std::move(client) : std::make_shared<qm_base::CurlHttpClient>()),
      timeouts_(timeouts) {}

std::string HttpSnapshotBackend::normalize_vault_base_url(std::string_view base_url) {
  std::string_view text = qm_base::trim_white_space(base_url);
  auto strip_slashes = [&] {
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  };
  strip_slashes();
  while (text.size() >= 6 && text.ends_with("/vault")) {
    text.remove_suffix(6);
    strip_slashes();
  }
  return std::string(text);
}

std::string HttpSnapshotBackend::url(std::string_view path) const {
  return base_url_ + std::string(path);
}

std::string HttpSnapshotBackend::auth_header() const {
  std::lock_guard lock(token_mutex_);
  return "Bearer " + session_token_;
}

void HttpSnapshotBackend::set_session_token(std::string token) {
  std::lock_guard lock(token_mutex_);
  session_token_.swap(token);
  std::fill(token.begin(), token.end(), '\0');  // the old token goes
}

SyncError HttpSnapshotBackend::map_status(std::uint16_t status, std::string_view body) {
  std::optional<ErrorBody> parsed;
  if (auto read = qm_base::read_json_text<ErrorBody>(body)) parsed = std::move(*read);
  auto says = [&](std::string_view code) {
    return parsed && (parsed->code == code || parsed->error == code);
  };
  if (status == 409) {
    if (!parsed) return SyncError::rejected(409, "conflict");
    if (says("health_id_deletion_scheduled")) {
      return SyncError::health_id_deletion_scheduled(parsed->executes_at);
    }
  } else if (status == 429) {
    if (!parsed) return SyncError(SyncErrorKind::RateLimited);
    if (says("segment_budget_exceeded")) return SyncError::rejected(429, "segment_budget_exceeded");
  } else if (status == 410) {
    if (!parsed) return SyncError::rejected(410, "gone");
    if (says("health_id_deleting")) return SyncError(SyncErrorKind::HealthIdDeleting);
  }
  std::optional<std::string> candidate;
  if (parsed && parsed->code && valid_code(*parsed->code)) candidate = parsed->code;
  switch (status) {
    case 401:
      return SyncError::auth_failed();
    case 413:
      return SyncError::blob_too_large(0, 0);
    case 429:
      return SyncError(SyncErrorKind::RateLimited);
    default:
      break;
  }
  if (status >= 500) return SyncError::server_error(status);
  switch (status) {
    case 400:
    case 403:
    case 404:
    case 409:
    case 410:
    case 422:
      return SyncError::rejected(status, candidate.value_or(default_code(status)));
    default:
      return SyncError::general("HTTP " + std::to_string(status));
  }
}

SyncError HttpSnapshotBackend::network(const qm_base::HttpError& error) {
  using K = qm_base::HttpErrorKind;
  switch (error.kind) {
    case K::Timeout:
      return SyncError::network("timeout");
    case K::Connect:
      return SyncError::network("connect");
    case K::Request:
      return SyncError::network("request");
    case K::Body:
      return SyncError::network("body");
    default:
      return SyncError::network("transport");
  }
}

std::chrono::milliseconds HttpSnapshotBackend::transfer_timeout(std::uint64_t length) const {
  return timeouts_.transfer_base + std::chrono::seconds(length / 131'072);
}

SyncResult<HttpSnapshotBackend::Outcome> HttpSnapshotBackend::service_request(
    std::string_view method, std::string_view path, const std::optional<std::string>& json_body,
    std::chrono::milliseconds timeout, std::optional<std::uint16_t> special_status) {
  qm_base::HttpRequest request;
  request.method = std::string(method);
  request.url = url(path);
  request.headers.push_back({"Authorization", auth_header()});
  if (json_body) request.set_json_body(*json_body);
  request.connect_timeout = timeout;
  request.total_timeout = timeout;
  CappedAnswer sink(kMaxAnswerBytes, kMaxErrorBodyBytes);
  request.sink = &sink;
  auto sent = client_->send(request);
  if (!sink.head_seen()) {
    if (!sent) return make_unexpected(network(sent.error()));
    return make_unexpected(SyncError::network("body"));  // a client that skipped the sink
  }
  const std::uint16_t status = sink.status();
  Outcome outcome;
  if (special_status && status == *special_status) {
    outcome.answer = Answer{status, {}};
    return outcome;
  }
  const bool complete = sent.has_value() && !sink.over_cap();
  if (status < 200 || status > 299) {
    // An error body that cannot be read counts as empty.
    return make_unexpected(
        map_status(status, complete ? qm_base::utf8_lossy(sink.body()) : std::string()));
  }
  if (!sent && sent.error().kind == qm_base::HttpErrorKind::Timeout) {
    return make_unexpected(SyncError::network("timeout"));
  }
  if (!complete) {
    outcome.unreadable = true;
    return outcome;
  }
  outcome.answer = Answer{status, sink.take_body()};
  return outcome;
}

template <class T>
SyncResult<T> HttpSnapshotBackend::json_request(std::string_view method, std::string_view path,
                                                const std::optional<std::string>& json_body,
                                                const std::string& unreadable_text) {
  QM_TRY_ASSIGN(Outcome outcome, service_request(method, path, json_body, timeouts_.request));
  if (outcome.unreadable) return make_unexpected(SyncError::general(unreadable_text));
  auto read = qm_base::read_json_text<T>(outcome.answer->body);
  if (!read) return make_unexpected(SyncError::general(unreadable_text));
  return std::move(*read);
}

// The segment endpoints (http_segment.cpp) read these answers.
#define QM_JSON_REQUEST(T)                                     \
  template SyncResult<T> HttpSnapshotBackend::json_request<T>( \
      std::string_view, std::string_view, const std::optional<std::string>&, const std::string&);
QM_JSON_REQUEST(SegmentPresignUploadResponse)
QM_JSON_REQUEST(SegmentVerifyResponse)
QM_JSON_REQUEST(SegmentPresignDownloadResponse)
QM_JSON_REQUEST(SegmentConfirmResponse)
QM_JSON_REQUEST(KeyEpochStageWithdrawResponse)
#undef QM_JSON_REQUEST

SyncResult<std::optional<ManifestHead>> HttpSnapshotBackend::fetch_head() {
  QM_TRY_ASSIGN(Outcome outcome,
                service_request("GET", "/vault/manifest", std::nullopt, timeouts_.request, 404));
  if (outcome.unreadable) return make_unexpected(SyncError::general("unparseable manifest"));
  if (outcome.answer->status == 404) return std::optional<ManifestHead>();
  auto head = qm_base::read_json_text<ManifestHead>(outcome.answer->body);
  if (!head) return make_unexpected(SyncError::general("unparseable manifest"));
  return std::optional<ManifestHead>(std::move(*head));
}

SyncResult<void> HttpSnapshotBackend::presigned_upload(const std::string& upload_url,
                                                       std::vector<qm_base::HttpHeader> headers,
                                                       std::string body,
                                                       std::string_view refused_code) {
  qm_base::HttpRequest request;
  request.method = "PUT";
  request.url = upload_url;
  std::erase_if(headers,
                [](const qm_base::HttpHeader& header) { return is_reserved_header(header.name); });
  request.headers = std::move(headers);
  const auto timeout = transfer_timeout(body.size());
  request.connect_timeout = timeout;
  request.total_timeout = timeout;
  request.body = std::move(body);
  // The answer body is not wanted: a small cap keeps a chatty store from
  // holding the transfer open.
  CappedAnswer sink(kMaxErrorBodyBytes, kMaxErrorBodyBytes);
  request.sink = &sink;
  auto sent = client_->send(request);
  if (!sink.head_seen()) {
    if (!sent) return make_unexpected(network(sent.error()));
    return make_unexpected(SyncError::network("body"));
  }
  const std::uint16_t status = sink.status();
  if (status >= 200 && status <= 299) return {};
  if (status >= 500) return make_unexpected(SyncError::server_error(status));
  return make_unexpected(SyncError::rejected(status, std::string(refused_code)));
}

SyncResult<void> HttpSnapshotBackend::upload_blob(const std::string& upload_url,
                                                  const std::vector<std::uint8_t>& blob,
                                                  const qm_base::Json& required_headers) {
  std::vector<qm_base::HttpHeader> headers;
  if (const auto* members = qm_base::as_object(required_headers)) {
    // The object keeps its members in ascending name order.
    for (const auto& [name, value] : *members) {
      if (const auto text = qm_base::as_str(value)) headers.push_back({name, std::string(*text)});
    }
  }
  return presigned_upload(upload_url, std::move(headers), std::string(blob.begin(), blob.end()),
                          "blob_upload_refused");
}

SyncResult<std::vector<std::uint8_t>> HttpSnapshotBackend::download_blob(
    const std::string& download_url) {
  qm_base::HttpRequest request;
  request.url = download_url;
  request.connect_timeout = timeouts_.download_total;
  request.total_timeout = timeouts_.download_total;
  request.stall_timeout = timeouts_.chunk;
  LimitedDownload<std::vector<std::uint8_t>> sink(kMaxBlobBytes, kMaxReserveBytes);
  request.sink = &sink;
  auto sent = client_->send(request);
  if (sink.failure()) return make_unexpected(*sink.failure());
  if (sink.head_seen()) {
    const std::uint16_t status = sink.status();
    if (status >= 500) return make_unexpected(SyncError::server_error(status));
    if (status < 200 || status > 299) {
      return make_unexpected(SyncError::rejected(status, "blob_download_refused"));
    }
  }
  if (!sent) return make_unexpected(network(sent.error()));
  return sink.take();
}

SyncResult<qm_wire_protocol::VaultUpsertResponse> HttpSnapshotBackend::verify_upload(
    const qm_wire_protocol::PresignUploadVerifyRequest& request) {
  constexpr std::string_view kPath = "/vault/blob/presign-upload/verify";
  return json_request<qm_wire_protocol::VaultUpsertResponse>(
      "POST", kPath, qm_base::to_json_text(request),
      "unparseable response from " + std::string(kPath));
}

SyncResult<qm_wire_protocol::PresignUploadResponse> HttpSnapshotBackend::presign_upload(
    const qm_wire_protocol::PresignUploadRequest& request, std::uint64_t size_bytes) {
  constexpr std::string_view kPath = "/vault/blob/presign-upload";
  qm_base::Json body = qm_base::to_json_value(request);
  if (!body.is_object()) {
    return make_unexpected(SyncError::general("unserializable presign request"));
  }
  body["size_bytes"] = size_bytes;
  return json_request<qm_wire_protocol::PresignUploadResponse>(
      "POST", kPath, qm_base::json_text(body), "unparseable response from " + std::string(kPath));
}

SyncResult<qm_wire_protocol::VaultUpsertResponse> HttpSnapshotBackend::commit_manifest(
    const qm_wire_protocol::ManifestUpsertBody& body) {
  constexpr std::string_view kPath = "/vault/manifest";
  return json_request<qm_wire_protocol::VaultUpsertResponse>(
      "POST", kPath, qm_base::to_json_text(body),
      "unparseable response from " + std::string(kPath));
}

SyncResult<qm_wire_protocol::PresignDownloadResponse> HttpSnapshotBackend::presign_download(
    const qm_wire_protocol::PresignDownloadRequest& request) {
  constexpr std::string_view kPath = "/vault/blob/presign-download";
  return json_request<qm_wire_protocol::PresignDownloadResponse>(
      "POST", kPath, qm_base::to_json_text(request),
      "unparseable response from " + std::string(kPath));
}

SyncResult<std::vector<qm_wire_protocol::CloudWrappedVMK>>
HttpSnapshotBackend::fetch_wrapped_vmks() {
  return json_request<std::vector<qm_wire_protocol::CloudWrappedVMK>>(
      "GET", "/vault/wraps", std::nullopt, "unparseable wraps");
}

SyncResult<std::optional<qm_crypto::RevocationListWire>>
HttpSnapshotBackend::fetch_revocation_list() {
  QM_TRY_ASSIGN(Outcome outcome, service_request("GET", "/vault/devices/revocation-list",
                                                 std::nullopt, timeouts_.revocation_list, 404));
  if (outcome.unreadable) return make_unexpected(SyncError::network("body"));
  if (outcome.answer->status == 404) return std::optional<qm_crypto::RevocationListWire>();
  auto list = qm_crypto::RevocationListWire::from_json(outcome.answer->body);
  if (!list) return make_unexpected(SyncError(SyncErrorKind::RevocationListInvalid));
  return std::optional<qm_crypto::RevocationListWire>(std::move(*list));
}

}  // namespace qm_transport
