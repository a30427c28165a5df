// Clients of the vault service's recovery endpoints: the recovery-session
// client (its input checks) and the enrollment client that registers the
// recovery SRP verifier at "/recovery/verifier".
//
// Both share the vault-service frame: a base URL kept without trailing "/", a
// 30-second request time-out, the "Authorization: Bearer <token>" header, and
// refusals mapped to `SyncError` by status. A refusal body is cut to 1 MiB and
// any copy of the session token in it is replaced by "[redacted]" before its
// text is sanitised and kept, so a service that echoes the request cannot
// put the credential into an error text.
//
// Thread safety: a client holds only immutable data; calls may run at once.
#pragma once

#include <qm_base/http.h>
#include <qm_base/record.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "qm_transport/sync_error.h"

namespace qm_transport {

inline constexpr std::chrono::milliseconds kServiceClientTimeout{30'000};
// The most of a refusal body that is read and kept.
inline constexpr std::size_t kMaxRefusalBodyBytes = 1024u * 1024u;

struct SetVerifierResponse {
  std::string status;
};

namespace recovery_http {
// The error a refused answer becomes (status and body as received; the body
// is sanitised here): 401 auth_failed, 429 rate_limited, 500-599
// server_error, anything else general "HTTP <status> <reason>: <body>".
SyncError map_http_error(std::uint16_t status, std::string_view body);
}  // namespace recovery_http

class RecoverySessionHttpClient {
 public:
  explicit RecoverySessionHttpClient(std::string base_url,
                                     std::shared_ptr<qm_base::HttpClient> http = nullptr);

  const std::string& base_url() const { return base_url_; }

  // general "session_id must not be empty" when blank after trimming, or
  // "session_id must look like a UUID (32-40 chars)" when its length in bytes
  // is outside 32..40. The characters are not examined.
  static SyncResult<void> require_uuid_shape(std::string_view session_id);

 private:
  std::string base_url_;
  std::shared_ptr<qm_base::HttpClient> http_;
};

class RecoveryEnrollmentHttpClient {
 public:
  RecoveryEnrollmentHttpClient(std::string base_url, std::string session_token,
                               std::shared_ptr<qm_base::HttpClient> http = nullptr);

  const std::string& base_url() const { return base_url_; }
  // "Bearer " + the session token.
  std::string auth_header() const;

  // Registers the recovery verifier. Checks first (nothing is sent on a
  // failure): salt of at least 16 bytes, a verifier, an individual DID that
  // is not blank. Then POSTs {"individual_did","salt_hex","verifier_hex"}.
  // Failures: general (checks; "parse set-verifier response: ..."), network
  // (the client's error text), or the refusal mapping above.
  SyncResult<SetVerifierResponse> set_verifier(std::string_view individual_did,
                                               std::span<const std::uint8_t> salt,
                                               std::span<const std::uint8_t> verifier) const;

 private:
  std::string base_url_;
  std::string session_token_;
  std::shared_ptr<qm_base::HttpClient> http_;
};

// Removes every trailing "/" of a service base URL.
std::string trim_service_base_url(std::string base_url);
// The body of a refusal as it may be kept: at most kMaxRefusalBodyBytes, each
// copy of a non-empty `token` replaced by "[redacted]".
std::string redact_refusal_body(std::string_view body, std::string_view token);
// "<status> <reason phrase>", or "<status> <unknown status code>".
std::string http_status_text(std::uint16_t status);

}  // namespace qm_transport

template <>
struct qm_base::RecordFields<qm_transport::SetVerifierResponse> {
  using R = qm_transport::SetVerifierResponse;
  static constexpr std::string_view name = "SetVerifierResponse";
  static constexpr qm_base::RecordForm form = qm_base::RecordForm::kObjectOnly;
  static inline const auto fields = std::tuple{qm_base::required("status", &R::status)};
};
