// FHIR errors: fixed messages, and which cases show their text.
#include "qm_fhir/error.h"

#include <gtest/gtest.h>

#include "qm_base/testing.h"

namespace qm_fhir {
namespace {

TEST(FhirError, MessagesShowOnlyTheTextsMeantToBeShown) {
  struct Case {
    FhirError error;
    const char* message;
  };
  const Case cases[] = {
      {FhirError::invalid_resource("no id"), "FHIR: invalid resource"},
      {FhirError::unsupported_resource_type("Basic"), "FHIR: unsupported resource type: Basic"},
      {FhirError::deserialization("expected value at line 1"), "FHIR: deserialization error"},
      {FhirError::oauth("bad grant"), "FHIR: OAuth error"},
      {FhirError::pkce("short verifier"), "FHIR: PKCE error"},
      {FhirError::issuer_not_allowed("https://evil.example"),
       "FHIR: issuer not in allowlist: https://evil.example"},
      {FhirError::state_mismatch(), "FHIR: state mismatch (CSRF validation failed)"},
      {FhirError::token_store("locked"), "FHIR: token store error"},
      {FhirError::token_expired(), "FHIR: token expired"},
      {FhirError::auth_backend_unavailable(), "FHIR: auth backend unavailable"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.error.message(), c.message) << c.error.code();
}

TEST(FhirError, TravelsInResults) {
  const FhirResult<int> r = qm_base::make_unexpected(FhirError::token_store("disk full"));
  EXPECT_ERROR(r, FhirErrorKind::TokenStore, "FHIR: token store error");
}

}  // namespace
}  // namespace qm_fhir
