// The client of the vault service's identity-rotation endpoints: the shared
// vault-service frame (base URL without trailing "/", 30-second time-out,
// bearer header, refusal bodies cut and stripped of the token) with the
// rotation service's own refusal rules.
//
// Thread safety: a client holds only immutable data.
#pragma once

#include <qm_base/http.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "qm_transport/sync_error.h"

namespace qm_transport {

namespace identity_rotation_http {
// Exactly `n` bytes, each 0-9, a-f or A-F.
bool is_hex_of_len(std::string_view text, std::size_t n);
// The error a refused answer becomes (the body is sanitised here): 400 "bad
// request: ", 403 "forbidden: ", 409 "conflict: " + body; 401 auth_failed;
// 429 rate_limited; 500 and above server_error; anything else general
// "HTTP <status> <reason>: <body>".
SyncError map_http_error(std::uint16_t status, std::string_view body);
}  // namespace identity_rotation_http

class IdentityRotationHttpClient {
 public:
  IdentityRotationHttpClient(std::string base_url, std::string session_token,
                             std::shared_ptr<qm_base::HttpClient> http = nullptr);

  const std::string& base_url() const { return base_url_; }
  // "Bearer " + the session token.
  std::string auth_header() const;
  // A refusal as this client keeps it: the body cut and stripped of the
  // session token, then mapped.
  SyncError refusal(std::uint16_t status, std::string_view body) const;

 private:
  std::string base_url_;
  std::string session_token_;
  std::shared_ptr<qm_base::HttpClient> http_;
};

}  // namespace qm_transport
