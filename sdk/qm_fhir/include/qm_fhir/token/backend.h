// Where sealed token sets are kept, one per issuer. Operations are
// asynchronous: each returns a future that completes with a value or a
// FhirError. Implementations are safe to share between threads.
#pragma once

#include <future>
#include <optional>
#include <string_view>

#include "qm_fhir/error.h"
#include "qm_fhir/token/types.h"

namespace qm_fhir::token {

class TokenStoreBackend {
 public:
  virtual ~TokenStoreBackend() = default;

  // Keeps `bundle` under `issuer`, replacing what was there.
  virtual std::future<FhirResult<void>> store(std::string_view issuer,
                                              const EncryptedTokenBundle& bundle) = 0;
  // The bundle kept under `issuer`, or none.
  virtual std::future<FhirResult<std::optional<EncryptedTokenBundle>>> retrieve(
      std::string_view issuer) = 0;
  // Removes what is kept under `issuer` (nothing to remove is no error).
  virtual std::future<FhirResult<void>> remove(std::string_view issuer) = 0;
  // Whether a bundle is kept under `issuer`.
  virtual std::future<FhirResult<bool>> exists(std::string_view issuer) = 0;
};

}  // namespace qm_fhir::token
