// The null token store: refuses to store, holds nothing.
#include "qm_fhir/token/null_backend.h"

#include <utility>

namespace qm_fhir::token {
namespace {

template <class T>
std::future<T> ready(T value) {
  std::promise<T> promise;
  promise.set_value(std::move(value));
  return promise.get_future();
}

}  // namespace

std::future<FhirResult<void>> NullTokenStore::store(std::string_view, const EncryptedTokenBundle&) {
  return ready(FhirResult<void>(
      qm_base::make_unexpected(FhirError::token_store("Token store not configured"))));
}

std::future<FhirResult<std::optional<EncryptedTokenBundle>>> NullTokenStore::retrieve(
    std::string_view) {
  return ready(FhirResult<std::optional<EncryptedTokenBundle>>(std::nullopt));
}

std::future<FhirResult<void>> NullTokenStore::remove(std::string_view) {
  return ready(FhirResult<void>());
}

std::future<FhirResult<bool>> NullTokenStore::exists(std::string_view) {
  return ready(FhirResult<bool>(false));
}

}  // namespace qm_fhir::token
