// The token store that stands in when none is configured: it refuses to
// store and holds nothing. Every operation completes at once.
#pragma once

#include "qm_fhir/token/backend.h"

namespace qm_fhir::token {

class NullTokenStore final : public TokenStoreBackend {
 public:
  // Fails with TokenStore ("Token store not configured").
  std::future<FhirResult<void>> store(std::string_view issuer,
                                      const EncryptedTokenBundle& bundle) override;
  // Succeeds with none.
  std::future<FhirResult<std::optional<EncryptedTokenBundle>>> retrieve(
      std::string_view issuer) override;
  // Succeeds and does nothing.
  std::future<FhirResult<void>> remove(std::string_view issuer) override;
  // Succeeds with false.
  std::future<FhirResult<bool>> exists(std::string_view issuer) override;
};

}  // namespace qm_fhir::token
