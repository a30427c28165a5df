// The Health ID deletion client: request assembly, the 404 that means "not
// known" for the two lookups, and the mapping of refusals onto
// HealthIdDeletionHttpError with sanitised codes.
#include "qm_transport/health_id_deletion_http.h"

#include <qm_base/json_record.h>
#include <qm_base/unicode.h>
#include <qm_policy/sanitizer.h>

#include "http_answer.h"

namespace qm_transport {

namespace {

using qm_base::make_unexpected;
using K = HealthIdDeletionHttpErrorKind;

struct DeletionErrorBody {
  std::optional<std::string> error;
  std::optional<std::string> executes_at;
};

}  // namespace
}  // namespace qm_transport

template <>
struct qm_base::RecordFields<qm_transport::DeletionErrorBody> {
  using R = qm_transport::DeletionErrorBody;
  static constexpr std::string_view name = "ErrorBody";
  static constexpr qm_base::RecordForm form = qm_base::RecordForm::kObjectOnly;
  static inline const auto fields = std::tuple{
      qm_base::optional("error", &R::error),
      qm_base::optional("executes_at", &R::executes_at),
  };
};

namespace qm_transport {

namespace {

constexpr std::size_t kMaxAnswerBytes = 16u * 1024u * 1024u;
constexpr std::size_t kMaxErrorBodyBytes = 1024u * 1024u;

std::optional<DeletionErrorBody> read_error_body(std::string_view body) {
  auto read = qm_base::read_json_text<DeletionErrorBody>(qm_base::utf8_lossy(body));
  if (!read) return std::nullopt;
  return std::move(*read);
}

HealthIdDeletionHttpError decode_failure() {
  return HealthIdDeletionHttpError::make(K::Decode, "error decoding response body");
}

}  // namespace

HealthIdDeletionHttpClient::HealthIdDeletionHttpClient(std::string_view base_url,
                                                       std::optional<std::string> session_token,
                                                       std::shared_ptr<qm_base::HttpClient> http,
                                                       std::chrono::milliseconds timeout)
    : session_token_(std::move(session_token)),
      http_(http ? std::move(http) : std::make_shared<qm_base::CurlHttpClient>()),
      timeout_(timeout) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  base_url_ = std::string(base_url);
}

DeletionResult<std::string> HealthIdDeletionHttpClient::bearer() const {
  if (!session_token_ || qm_base::trim_white_space(*session_token_).empty()) {
    return make_unexpected(HealthIdDeletionHttpError::make(K::Unauthorized, "session_required"));
  }
  return "Bearer " + *session_token_;
}

HealthIdDeletionHttpError HealthIdDeletionHttpClient::map_error(std::uint16_t status,
                                                                std::string_view body) {
  const auto parsed = read_error_body(body);
  std::string code = parsed && parsed->error ? qm_policy::sanitize(*parsed->error)
                                             : "http_" + std::to_string(status);
  if (status == 401) return HealthIdDeletionHttpError::make(K::Unauthorized, std::move(code));
  if (status == 429) return HealthIdDeletionHttpError::make(K::RateLimited, std::move(code));
  if (status >= 500) return HealthIdDeletionHttpError::server_error(std::move(code), status);
  return HealthIdDeletionHttpError::refused(std::move(code),
                                            parsed ? parsed->executes_at : std::nullopt, status);
}

DeletionResult<HealthIdDeletionHttpClient::Reply> HealthIdDeletionHttpClient::post(
    std::string_view path, const std::string& json, bool session, bool not_found_is_absent) const {
  qm_base::HttpRequest request;
  request.method = "POST";
  request.url = base_url_ + std::string(path);
  if (session) {
    QM_TRY_ASSIGN(std::string value, bearer());
    request.headers.push_back({"Authorization", std::move(value)});
  }
  request.set_json_body(json);
  request.connect_timeout = timeout_;
  request.total_timeout = timeout_;
  CappedAnswer sink(kMaxAnswerBytes, kMaxErrorBodyBytes);
  request.sink = &sink;
  auto sent = http_->send(request);
  if (!sink.head_seen()) {
    const std::string text = sent ? std::string("no answer") : sent.error().message();
    return make_unexpected(HealthIdDeletionHttpError::make(K::Network, text));
  }
  const std::uint16_t status = sink.status();
  const bool complete = sent.has_value() && !sink.over_cap();
  if (status < 200 || status > 299) {
    const std::string body = complete ? sink.body() : std::string();
    if (status == 404 && not_found_is_absent) {
      const auto parsed = read_error_body(body);
      if (parsed && parsed->error == "not_found") return Reply{404, {}};
    }
    return make_unexpected(map_error(status, body));
  }
  if (!complete) return make_unexpected(decode_failure());
  return Reply{status, sink.take_body()};
}

template <class T>
DeletionResult<T> HealthIdDeletionHttpClient::decode(const Reply& reply) const {
  auto read = qm_base::read_json_text<T>(reply.body);
  if (!read) return make_unexpected(decode_failure());
  return std::move(*read);
}

DeletionResult<ChallengeResponse> HealthIdDeletionHttpClient::challenge() const {
  QM_TRY_ASSIGN(Reply reply, post("/health-id/delete-request/challenge", "{}", true, false));
  return decode<ChallengeResponse>(reply);
}

DeletionResult<HealthIdDeleteAccepted> HealthIdDeletionHttpClient::submit(
    const HealthIdDeleteSubmitBody& body) const {
  QM_TRY_ASSIGN(Reply reply,
                post("/health-id/delete-request", qm_base::to_json_text(body), true, false));
  return decode<HealthIdDeleteAccepted>(reply);
}

DeletionResult<HealthIdDeletePending> HealthIdDeletionHttpClient::pending() const {
  QM_TRY_ASSIGN(Reply reply, post("/health-id/delete-request/pending", "{}", true, false));
  return decode<HealthIdDeletePending>(reply);
}

DeletionResult<std::optional<HealthIdDeleteStatus>> HealthIdDeletionHttpClient::status(
    const HealthIdDeleteStatusQuery& query) const {
  QM_TRY_ASSIGN(Reply reply, post("/health-id/delete-request/status", qm_base::to_json_text(query),
                                  false, true));
  if (reply.status == 404) return std::optional<HealthIdDeleteStatus>();
  QM_TRY_ASSIGN(HealthIdDeleteStatus found, decode<HealthIdDeleteStatus>(reply));
  return std::optional<HealthIdDeleteStatus>(std::move(found));
}

DeletionResult<HealthIdDeleteCancelled> HealthIdDeletionHttpClient::cancel_with_session(
    const HealthIdDeleteCancelBody& body) const {
  QM_TRY_ASSIGN(Reply reply,
                post("/health-id/delete-request/cancel", qm_base::to_json_text(body), true, false));
  return decode<HealthIdDeleteCancelled>(reply);
}

DeletionResult<HealthIdDeleteCancelled> HealthIdDeletionHttpClient::cancel_signed(
    const HealthIdDeleteSignedCancelBody& body) const {
  QM_TRY_ASSIGN(Reply reply, post("/health-id/delete-request/cancel", qm_base::to_json_text(body),
                                  false, false));
  return decode<HealthIdDeleteCancelled>(reply);
}

DeletionResult<std::optional<qm_crypto::Tombstone>> HealthIdDeletionHttpClient::deletion_status(
    const HealthIdDeletionStatusQuery& query) const {
  QM_TRY_ASSIGN(Reply reply,
                post("/health-id/deletion-status", qm_base::to_json_text(query), false, true));
  if (reply.status == 404) return std::optional<qm_crypto::Tombstone>();
  QM_TRY_ASSIGN(qm_crypto::Tombstone tombstone, decode<qm_crypto::Tombstone>(reply));
  return std::optional<qm_crypto::Tombstone>(std::move(tombstone));
}

}  // namespace qm_transport
