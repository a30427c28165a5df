// The recovery clients of the vault service and the pieces of the service
// client frame they share with the rotation client: base URL trimming, the
// standard status texts and the keeping of refusal bodies.
#include "qm_transport/recovery_http.h"

#include <qm_base/encoding.h>
#include <qm_base/json_record.h>
#include <qm_base/unicode.h>
#include <qm_policy/sanitizer.h>

#include <algorithm>
#include <utility>

namespace qm_transport {
namespace {

using qm_base::make_unexpected;

// Keeps the first `cap` bytes of any answer and then stops the transfer.
class KeptAnswer final : public qm_base::HttpBodySink {
 public:
  explicit KeptAnswer(std::size_t cap) : cap_(cap) {}
  bool on_head(long status, const std::vector<qm_base::HttpHeader>& /*headers*/) override {
    head_seen_ = true;
    status_ = static_cast<std::uint16_t>(std::clamp(status, 0L, 65535L));
    return true;
  }
  bool on_chunk(std::string_view bytes) override {
    const std::size_t room = cap_ - body_.size();
    body_.append(bytes.substr(0, room));
    if (bytes.size() > room) {
      cut_ = true;
      return false;
    }
    return true;
  }
  bool head_seen() const { return head_seen_; }
  bool cut() const { return cut_; }
  std::uint16_t status() const { return status_; }
  const std::string& body() const { return body_; }

 private:
  std::size_t cap_;
  bool head_seen_ = false;
  bool cut_ = false;
  std::uint16_t status_ = 0;
  std::string body_;
};

struct SetVerifierRequest {
  std::string individual_did;
  std::string salt_hex;
  std::string verifier_hex;
  std::optional<qm_base::Json> params;
};

}  // namespace
}  // namespace qm_transport

template <>
struct qm_base::RecordFields<qm_transport::SetVerifierRequest> {
  using R = qm_transport::SetVerifierRequest;
  static constexpr std::string_view name = "SetVerifierRequest";
  static inline const auto fields = std::tuple{
      qm_base::required("individual_did", &R::individual_did),
      qm_base::required("salt_hex", &R::salt_hex),
      qm_base::required("verifier_hex", &R::verifier_hex),
      qm_base::optional("params", &R::params),
  };
};

namespace qm_transport {

std::string trim_service_base_url(std::string base_url) {
  while (!base_url.empty() && base_url.back() == '/') base_url.pop_back();
  return base_url;
}

std::string redact_refusal_body(std::string_view body, std::string_view token) {
  std::string kept(body);
  if (!token.empty()) {
    constexpr std::string_view kRedacted = "[redacted]";
    for (std::size_t at = kept.find(token); at != std::string::npos;
         at = kept.find(token, at + kRedacted.size())) {
      kept.replace(at, token.size(), kRedacted);
    }
  }
  if (kept.size() > kMaxRefusalBodyBytes) kept.resize(kMaxRefusalBodyBytes);
  return kept;
}

std::string http_status_text(std::uint16_t status) {
  static constexpr std::pair<std::uint16_t, std::string_view> kReasons[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {425, "Too Early"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  for (const auto& [code, reason] : kReasons) {
    if (code == status) return std::to_string(status) + " " + std::string(reason);
  }
  return std::to_string(status) + " <unknown status code>";
}

namespace recovery_http {

SyncError map_http_error(std::uint16_t status, std::string_view body) {
  const std::string clean = qm_policy::sanitize_error_message(qm_base::utf8_lossy(body)).as_str();
  if (status == 401) return SyncError::auth_failed();
  if (status == 429) return SyncError(SyncErrorKind::RateLimited);
  if (status >= 500 && status <= 599) return SyncError::server_error(status);
  return SyncError::general("HTTP " + http_status_text(status) + ": " + clean);
}

}  // namespace recovery_http

RecoverySessionHttpClient::RecoverySessionHttpClient(std::string base_url,
                                                     std::shared_ptr<qm_base::HttpClient> http)
    : base_url_(trim_service_base_url(std::move(base_url))),
      http_(http ? std::move(http) : std::make_shared<qm_base::CurlHttpClient>()) {}

SyncResult<void> RecoverySessionHttpClient::require_uuid_shape(std::string_view session_id) {
  if (qm_base::trim_white_space(session_id).empty()) {
    return make_unexpected(SyncError::general("session_id must not be empty"));
  }
  if (session_id.size() < 32 || session_id.size() > 40) {
    return make_unexpected(SyncError::general("session_id must look like a UUID (32-40 chars)"));
  }
  return {};
}

RecoveryEnrollmentHttpClient::RecoveryEnrollmentHttpClient(
    std::string base_url, std::string session_token, std::shared_ptr<qm_base::HttpClient> http)
    : base_url_(trim_service_base_url(std::move(base_url))),
      session_token_(std::move(session_token)),
      http_(http ? std::move(http) : std::make_shared<qm_base::CurlHttpClient>()) {}

std::string RecoveryEnrollmentHttpClient::auth_header() const { return "Bearer " + session_token_; }

SyncResult<SetVerifierResponse> RecoveryEnrollmentHttpClient::set_verifier(
    std::string_view individual_did, std::span<const std::uint8_t> salt,
    std::span<const std::uint8_t> verifier) const {
  if (salt.size() < 16) {
    return make_unexpected(SyncError::general("salt must be >= 16 bytes (vault-api requirement)"));
  }
  if (verifier.empty()) return make_unexpected(SyncError::general("verifier must not be empty"));
  if (qm_base::trim_white_space(individual_did).empty()) {
    return make_unexpected(SyncError::general("individual_did must not be empty"));
  }
  const SetVerifierRequest body{std::string(individual_did), qm_base::hex_encode(salt),
                                qm_base::hex_encode(verifier), std::nullopt};
  qm_base::HttpRequest request;
  request.method = "POST";
  request.url = base_url_ + "/recovery/verifier";
  request.headers.push_back({"Authorization", auth_header()});
  request.set_json_body(qm_base::to_json_text(body));
  request.total_timeout = kServiceClientTimeout;
  // A token straddling the cap is still found before the body is cut.
  KeptAnswer answer(kMaxRefusalBodyBytes + session_token_.size());
  request.sink = &answer;
  auto sent = http_->send(request);
  if (!answer.head_seen()) {
    const std::string text = sent ? std::string("no answer") : sent.error().message();
    return make_unexpected(SyncError::network(qm_policy::sanitize_error_message(text).as_str()));
  }
  const std::uint16_t status = answer.status();
  if (status >= 200 && status <= 299) {
    if (!sent && !answer.cut()) {
      return make_unexpected(
          SyncError::network(qm_policy::sanitize_error_message(sent.error().message()).as_str()));
    }
    auto decoded = qm_base::read_json_text<SetVerifierResponse>(answer.body());
    if (!decoded) {
      return make_unexpected(SyncError::general(
          "parse set-verifier response: " +
          qm_policy::sanitize_error_message(decoded.error().message()).as_str()));
    }
    return std::move(*decoded);
  }
  return make_unexpected(
      recovery_http::map_http_error(status, redact_refusal_body(answer.body(), session_token_)));
}

}  // namespace qm_transport
