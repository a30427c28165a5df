// The core's client of the vault service's Health ID deletion endpoints: ask
// for a deletion challenge, submit a signed deletion request, read the
// pending deletion of the signed-in account and the status of one request,
// cancel (with the session or with a signed cancel), and ask whether a Health
// ID has been deleted. It owns the HTTP shape of these calls: paths, headers,
// JSON bodies, answers and how statuses become errors. It neither builds nor
// checks signatures; callers verify receipts and tombstones.
//
// Calls that need the session send "Authorization: Bearer <token>"; the
// others never do. A blank token fails a session call before anything is
// sent. Texts from the service or the transport pass the PHI sanitiser.
//
// Thread safety: a client holds only immutable data and may serve several
// calls at once.
#pragma once

#include <qm_base/http.h>
#include <qm_base/record.h>
#include <qm_crypto/health_id_deletion.h>
#include <qm_crypto/health_id_deletion_json.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qm_transport/service_errors.h"

namespace qm_transport {

struct HealthIdDeleteSubmitBody {
  std::string individual_did;
  std::string request_id;
  std::string mode;
  std::string handover_id;
  std::string tombstone_key_hex;
  std::string challenge_hex;
  std::string issued_at;
  std::string signature_hex;
  std::optional<std::string> freeze_control_signature_hex;
};

struct HealthIdDeleteStatusQuery {
  std::string request_id;
  std::string tombstone_key_hex;
};

struct HealthIdDeletionStatusQuery {
  std::string tombstone_key_hex;
};

struct HealthIdDeleteCancelBody {
  std::optional<std::string> request_id;
};

struct HealthIdDeleteSignedCancelBody {
  std::string individual_did;
  std::optional<std::string> request_id;
  std::string issued_at;
  std::string signature_hex;
};

struct ChallengeResponse {
  std::string challenge_hex;
  std::string expires_at;
};

struct HealthIdDeleteAccepted {
  std::string request_id;
  std::string state;
  std::string mode;
  std::string requested_at;
  std::string executes_at;
  std::optional<qm_crypto::ScheduledReceipt> receipt;
};

struct HealthIdDeletePending {
  std::string state;
  std::optional<std::string> executes_at;
};

struct HealthIdDeleteStatus {
  std::string request_id;
  std::string state;
  std::string mode;
  std::string requested_at;
  std::string executes_at;
  std::optional<qm_crypto::ScheduledReceipt> receipt;
  std::optional<qm_crypto::CompletionReceipt> completion_receipt;
};

struct HealthIdDeleteCancelled {
  std::string request_id;
  std::string state;
};

// A receipt signing key as the service publishes it.
struct ReceiptKeyDocument {
  std::string kid;
  std::string public_key_hex;
};

template <class T>
using DeletionResult = qm_base::Result<T, HealthIdDeletionHttpError>;

class HealthIdDeletionHttpClient {
 public:
  static constexpr std::chrono::milliseconds kTimeout{30'000};

  // A client of the service at `base_url` (every trailing "/" removed) with an
  // optional session token. `http` defaults to the libcurl client.
  HealthIdDeletionHttpClient(std::string_view base_url, std::optional<std::string> session_token,
                             std::shared_ptr<qm_base::HttpClient> http = nullptr,
                             std::chrono::milliseconds timeout = kTimeout);

  const std::string& base_url() const { return base_url_; }
  // "Bearer " and the token; Unauthorized "session_required" when there is
  // no token or it is blank.
  DeletionResult<std::string> bearer() const;
  // The error a refusal with `status` and answer `body` becomes.
  static HealthIdDeletionHttpError map_error(std::uint16_t status, std::string_view body);

  DeletionResult<ChallengeResponse> challenge() const;
  DeletionResult<HealthIdDeleteAccepted> submit(const HealthIdDeleteSubmitBody& body) const;
  DeletionResult<HealthIdDeletePending> pending() const;
  // nullopt when the service does not know the request.
  DeletionResult<std::optional<HealthIdDeleteStatus>> status(
      const HealthIdDeleteStatusQuery& query) const;
  DeletionResult<HealthIdDeleteCancelled> cancel_with_session(
      const HealthIdDeleteCancelBody& body) const;
  DeletionResult<HealthIdDeleteCancelled> cancel_signed(
      const HealthIdDeleteSignedCancelBody& body) const;
  // nullopt when the service knows no tombstone under the key.
  DeletionResult<std::optional<qm_crypto::Tombstone>> deletion_status(
      const HealthIdDeletionStatusQuery& query) const;

 private:
  struct Reply {
    std::uint16_t status = 0;
    std::string body;
  };
  // POSTs `json` to `path` (with the session when `session`); a 404 is
  // handed back when `not_found_is_absent`, other refusals become errors.
  DeletionResult<Reply> post(std::string_view path, const std::string& json, bool session,
                             bool not_found_is_absent) const;
  template <class T>
  DeletionResult<T> decode(const Reply& reply) const;

  std::string base_url_;
  std::optional<std::string> session_token_;
  std::shared_ptr<qm_base::HttpClient> http_;
  std::chrono::milliseconds timeout_;
};

}  // namespace qm_transport

template <>
struct qm_base::RecordFields<qm_transport::HealthIdDeleteSubmitBody> {
  using R = qm_transport::HealthIdDeleteSubmitBody;
  static constexpr std::string_view name = "HealthIdDeleteSubmitBody";
  static inline const auto fields = std::tuple{
      qm_base::required("individual_did", &R::individual_did),
      qm_base::required("request_id", &R::request_id),
      qm_base::required("mode", &R::mode),
      qm_base::required("handover_id", &R::handover_id),
      qm_base::required("tombstone_key_hex", &R::tombstone_key_hex),
      qm_base::required("challenge_hex", &R::challenge_hex),
      qm_base::required("issued_at", &R::issued_at),
      qm_base::required("signature_hex", &R::signature_hex),
      qm_base::optional("freeze_control_signature_hex", &R::freeze_control_signature_hex),
  };
};

template <>
struct qm_base::RecordFields<qm_transport::HealthIdDeleteStatusQuery> {
  using R = qm_transport::HealthIdDeleteStatusQuery;
  static constexpr std::string_view name = "HealthIdDeleteStatusQuery";
  static inline const auto fields = std::tuple{
      qm_base::required("request_id", &R::request_id),
      qm_base::required("tombstone_key_hex", &R::tombstone_key_hex),
  };
};

template <>
struct qm_base::RecordFields<qm_transport::HealthIdDeletionStatusQuery> {
  using R = qm_transport::HealthIdDeletionStatusQuery;
  static constexpr std::string_view name = "HealthIdDeletionStatusQuery";
  static inline const auto fields =
      std::tuple{qm_base::required("tombstone_key_hex", &R::tombstone_key_hex)};
};

template <>
struct qm_base::RecordFields<qm_transport::HealthIdDeleteCancelBody> {
  using R = qm_transport::HealthIdDeleteCancelBody;
  static constexpr std::string_view name = "HealthIdDeleteCancelBody";
  static inline const auto fields = std::tuple{qm_base::optional("request_id", &R::request_id)};
};

template <>
struct qm_base::RecordFields<qm_transport::HealthIdDeleteSignedCancelBody> {
  using R = qm_transport::HealthIdDeleteSignedCancelBody;
  static constexpr std::string_view name = "HealthIdDeleteSignedCancelBody";
  static inline const auto fields = std::tuple{
      qm_base::required("individual_did", &R::individual_did),
      qm_base::optional("request_id", &R::request_id),
      qm_base::required("issued_at", &R::issued_at),
      qm_base::required("signature_hex", &R::signature_hex),
  };
};

template <>
struct qm_base::RecordFields<qm_transport::ChallengeResponse> {
  using R = qm_transport::ChallengeResponse;
  static constexpr std::string_view name = "ChallengeResponse";
  static constexpr qm_base::RecordForm form = qm_base::RecordForm::kObjectOnly;
  static inline const auto fields = std::tuple{
      qm_base::required("challenge_hex", &R::challenge_hex),
      qm_base::required("expires_at", &R::expires_at),
  };
};

template <>
struct qm_base::RecordFields<qm_transport::HealthIdDeleteAccepted> {
  using R = qm_transport::HealthIdDeleteAccepted;
  static constexpr std::string_view name = "HealthIdDeleteAccepted";
  static constexpr qm_base::RecordForm form = qm_base::RecordForm::kObjectOnly;
  static inline const auto fields = std::tuple{
      qm_base::required("request_id", &R::request_id),
      qm_base::required("state", &R::state),
      qm_base::required("mode", &R::mode),
      qm_base::required("requested_at", &R::requested_at),
      qm_base::required("executes_at", &R::executes_at),
      qm_base::optional("receipt", &R::receipt),
  };
};

template <>
struct qm_base::RecordFields<qm_transport::HealthIdDeletePending> {
  using R = qm_transport::HealthIdDeletePending;
  static constexpr std::string_view name = "HealthIdDeletePending";
  static constexpr qm_base::RecordForm form = qm_base::RecordForm::kObjectOnly;
  static inline const auto fields = std::tuple{
      qm_base::required("state", &R::state),
      qm_base::optional("executes_at", &R::executes_at),
  };
};

template <>
struct qm_base::RecordFields<qm_transport::HealthIdDeleteStatus> {
  using R = qm_transport::HealthIdDeleteStatus;
  static constexpr std::string_view name = "HealthIdDeleteStatus";
  static constexpr qm_base::RecordForm form = qm_base::RecordForm::kObjectOnly;
  static inline const auto fields = std::tuple{
      qm_base::required("request_id", &R::request_id),
      qm_base::required("state", &R::state),
      qm_base::required("mode", &R::mode),
      qm_base::required("requested_at", &R::requested_at),
      qm_base::required("executes_at", &R::executes_at),
      qm_base::optional("receipt", &R::receipt),
      qm_base::optional("completion_receipt", &R::completion_receipt),
  };
};

template <>
struct qm_base::RecordFields<qm_transport::HealthIdDeleteCancelled> {
  using R = qm_transport::HealthIdDeleteCancelled;
  static constexpr std::string_view name = "HealthIdDeleteCancelled";
  static constexpr qm_base::RecordForm form = qm_base::RecordForm::kObjectOnly;
  static inline const auto fields = std::tuple{
      qm_base::required("request_id", &R::request_id),
      qm_base::required("state", &R::state),
  };
};

template <>
struct qm_base::RecordFields<qm_transport::ReceiptKeyDocument> {
  using R = qm_transport::ReceiptKeyDocument;
  static constexpr std::string_view name = "ReceiptKeyDocument";
  static constexpr qm_base::RecordForm form = qm_base::RecordForm::kObjectOnly;
  static inline const auto fields = std::tuple{
      qm_base::required("kid", &R::kid),
      qm_base::required("public_key_hex", &R::public_key_hex),
  };
};
