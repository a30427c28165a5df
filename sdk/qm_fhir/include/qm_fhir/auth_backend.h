// The authorisation service behind a SMART App Launch: it carries the
// authorisation request to the person (a browser or a system sheet) and
// exchanges the returned code for tokens. Operations are asynchronous: each
// returns a future that completes with a value or a FhirError.
// Implementations are safe to share between threads.
#pragma once

#include <future>
#include <string>

#include "qm_base/secret.h"
#include "qm_fhir/error.h"
#include "qm_fhir/smart/types.h"

namespace qm_fhir {

// What the authorisation step returns: the code (a secret until exchanged)
// and the state, which the caller checks with smart::validate_state.
struct AuthorizationResponse {
  qm_base::SecretBytes code;
  std::string state;
};

class SmartAuthBackend {
 public:
  virtual ~SmartAuthBackend() = default;

  // Sends the person to `configuration.authorization_endpoint` with `params`.
  virtual std::future<FhirResult<AuthorizationResponse>> authorize(
      const smart::SmartConfiguration& configuration, const smart::AuthorizeParams& params) = 0;
  // Posts `request` to `configuration.token_endpoint`.
  virtual std::future<FhirResult<smart::TokenResponse>> exchange_code(
      const smart::SmartConfiguration& configuration, const smart::TokenRequest& request) = 0;
};

}  // namespace qm_fhir
