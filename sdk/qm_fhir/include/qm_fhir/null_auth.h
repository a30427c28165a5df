// The authorisation backend that stands in when no authorisation service is
// configured: every operation fails at once with AuthBackendUnavailable.
#pragma once

#include "qm_fhir/auth_backend.h"

namespace qm_fhir {

class NullSmartAuthBackend final : public SmartAuthBackend {
 public:
  std::future<FhirResult<AuthorizationResponse>> authorize(
      const smart::SmartConfiguration& configuration,
      const smart::AuthorizeParams& params) override;
  std::future<FhirResult<smart::TokenResponse>> exchange_code(
      const smart::SmartConfiguration& configuration, const smart::TokenRequest& request) override;
};

}  // namespace qm_fhir
