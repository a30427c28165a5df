// The null authorisation backend: no service, every call unavailable.
#include "qm_fhir/null_auth.h"

#include <utility>

namespace qm_fhir {
namespace {

template <class T>
std::future<FhirResult<T>> unavailable() {
  std::promise<FhirResult<T>> promise;
  promise.set_value(qm_base::make_unexpected(FhirError::auth_backend_unavailable()));
  return promise.get_future();
}

}  // namespace

std::future<FhirResult<AuthorizationResponse>> NullSmartAuthBackend::authorize(
    const smart::SmartConfiguration&, const smart::AuthorizeParams&) {
  return unavailable<AuthorizationResponse>();
}

std::future<FhirResult<smart::TokenResponse>> NullSmartAuthBackend::exchange_code(
    const smart::SmartConfiguration&, const smart::TokenRequest&) {
  return unavailable<smart::TokenResponse>();
}

}  // namespace qm_fhir
