// The identity-rotation client of the vault service: its frame and its
// refusal rules.
#include "qm_transport/identity_rotation_http.h"

#include <qm_base/unicode.h>
#include <qm_policy/sanitizer.h>

#include <algorithm>

#include "qm_transport/recovery_http.h"

namespace qm_transport {

namespace identity_rotation_http {

bool is_hex_of_len(std::string_view text, std::size_t n) {
  return text.size() == n && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

SyncError map_http_error(std::uint16_t status, std::string_view body) {
  const std::string clean = qm_policy::sanitize_error_message(qm_base::utf8_lossy(body)).as_str();
  switch (status) {
    case 400:
      return SyncError::general("bad request: " + clean);
    case 401:
      return SyncError::auth_failed();
    case 403:
      return SyncError::general("forbidden: " + clean);
    case 409:
      return SyncError::general("conflict: " + clean);
    case 429:
      return SyncError(SyncErrorKind::RateLimited);
    default:
      break;
  }
  if (status >= 500) return SyncError::server_error(status);
  return SyncError::general("HTTP " + http_status_text(status) + ": " + clean);
}

}  // namespace identity_rotation_http

IdentityRotationHttpClient::IdentityRotationHttpClient(std::string base_url,
                                                       std::string session_token,
                                                       std::shared_ptr<qm_base::HttpClient> http)
    : base_url_(trim_service_base_url(std::move(base_url))),
      session_token_(std::move(session_token)),
      http_(http ? std::move(http) : std::make_shared<qm_base::CurlHttpClient>()) {}

std::string IdentityRotationHttpClient::auth_header() const { return "Bearer " + session_token_; }

SyncError IdentityRotationHttpClient::refusal(std::uint16_t status, std::string_view body) const {
  return identity_rotation_http::map_http_error(status, redact_refusal_body(body, session_token_));
}

}  // namespace qm_transport
