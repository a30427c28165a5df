// SMART authorisation support: the issuer allowlist, PKCE and state values,
// the authorisation records, and the null backends.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "qm_base/json_record.h"
#include "qm_base/testing.h"
#include "qm_fhir/null_auth.h"
#include "qm_fhir/smart/issuer_allowlist.h"
#include "qm_fhir/smart/pkce.h"
#include "qm_fhir/smart/types.h"
#include "qm_fhir/token/null_backend.h"

namespace qm_fhir::smart {
namespace {

std::string_view text_of(const qm_base::SecretBytes& secret) {
  return {reinterpret_cast<const char*>(secret.span().data()), secret.span().size()};
}

TEST(IssuerAllowlist, NormalisesEntries) {
  const IssuerAllowlist list({"  HTTPS://https://Fhir.Example.ORG///  ", "http://a.b/r4/", " "});
  EXPECT_EQ(list.entries(), (std::vector<std::string>{"fhir.example.org", "a.b/r4", ""}));
}

TEST(IssuerAllowlist, AdmitsTheHostAndItsSubDomainsOnly) {
  const IssuerAllowlist list({"a.b"});
  struct Case {
    const char* issuer;
    bool allowed;
  };
  const Case cases[] = {
      {"https://a.b/fhir/r4", true},
      {"http://A.B", true},
      {"a.b", true},
      {" https://x.a.b/ ", true},
      {"https://https://a.b", true},
      {"xa.b", false},
      {"https://a.b:443/r4", false},  // the port stays part of the host
      {"ftp://a.b", false},
      {"https://a.b.evil.com", false},
      // Hosts that other parsers cut elsewhere are refused outright.
      {"https://evil.com?.a.b", false},
      {"evil.com#.a.b", false},
      {"https://evil.com\\.a.b", false},
      {"https:\\\\evil.com\\.a.b", false},
      {"https://evil.com\\@x.a.b", false},
      {"https://user@x.a.b/r4", false},
      {"https://evil.com .a.b", false},
      {"https://evil.com\t.a.b", false},
      {"https://evil.com\x01.a.b", false},
      {"https://evil.com\xC2\xA0.a.b", false},  // no-break space
      {"https://evil.com\xC2\x85.a.b", false},  // a C1 control
      {"https://\xff.a.b", false},              // not UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(list.is_allowed(c.issuer), c.allowed) << c.issuer;
}

TEST(IssuerAllowlist, EmptyOrPathEntriesAdmitNothing) {
  EXPECT_FALSE(IssuerAllowlist({}).is_allowed("https://a.b"));
  const IssuerAllowlist blank({"   "});
  for (const char* issuer : {"https://", "", ".", "https://x./r4"}) {
    EXPECT_FALSE(blank.is_allowed(issuer)) << issuer;
  }
  const IssuerAllowlist with_path({"a.b/r4"});
  EXPECT_FALSE(with_path.is_allowed("https://a.b/r4"));
  EXPECT_FALSE(with_path.is_allowed("a.b"));
}

TEST(UrlOrigin, ParsesSchemeHostAndPort) {
  ASSERT_TRUE(url_origin("HTTPS://Fhir.Example.org/r4?x=1"));
  EXPECT_EQ(*url_origin("HTTPS://Fhir.Example.org/r4?x=1"),
            (UrlOrigin{"https", "fhir.example.org", 443}));
  EXPECT_EQ(*url_origin("http://127.0.0.1:8080"), (UrlOrigin{"http", "127.0.0.1", 8080}));
  EXPECT_EQ(*url_origin("https://h#frag"), (UrlOrigin{"https", "h", 443}));
  for (const char* bad :
       {"ftp://h", "h/r4", "https://", "https://:443", "https://h:0", "https://h:70000",
        "https://h:+1", "https://h:", "https://u@h", "https://h\\x", "https://h x"}) {
    EXPECT_FALSE(url_origin(bad)) << bad;
  }
}

TEST(Pkce, VerifiersAndStatesAreFresh43CharacterBase64Url) {
  std::set<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    ASSERT_OK_AND_ASSIGN(const qm_base::SecretBytes verifier, generate_code_verifier());
    ASSERT_OK_AND_ASSIGN(const std::string state, generate_oauth_state());
    for (const std::string_view value : {text_of(verifier), std::string_view(state)}) {
      EXPECT_EQ(value.size(), 43u);
      EXPECT_EQ(value.find_first_not_of(
                    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                std::string_view::npos);
      EXPECT_TRUE(seen.insert(std::string(value)).second);
    }
  }
}

TEST(Pkce, ChallengeMatchesThePublishedExample) {
  // RFC 7636 appendix B.
  EXPECT_EQ(compute_code_challenge_s256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Pkce, ValidateState) {
  const std::string a(43, 'a');
  std::string b = a;
  b[20] = 'b';
  EXPECT_TRUE(validate_state(a, a));
  EXPECT_FALSE(validate_state(a, b));
  EXPECT_FALSE(validate_state(a, a.substr(1)));
  EXPECT_TRUE(validate_state("", ""));
}

TEST(SmartRecords, AuthorizeParamsAndTheirJson) {
  const AuthorizeParams p = AuthorizeParams::new_pkce_s256("client", "app://cb", "patient/*.read",
                                                           "st", "https://a.b/r4", "chal");
  EXPECT_EQ(p, (AuthorizeParams{"code", "client", "app://cb", "patient/*.read", "st",
                                "https://a.b/r4", "chal", "S256"}));
  EXPECT_EQ(
      qm_base::to_json_text(p),
      R"({"response_type":"code","client_id":"client","redirect_uri":"app://cb","scope":"patient/*.read","state":"st","aud":"https://a.b/r4","code_challenge":"chal","code_challenge_method":"S256"})");
  ASSERT_OK_AND_ASSIGN(const AuthorizeParams back,
                       qm_base::read_json_text<AuthorizeParams>(qm_base::to_json_text(p)));
  EXPECT_EQ(back, p);
}

TEST(SmartRecords, TokenRecordsReadFromJsonAndNameTheirKind) {
  ASSERT_OK_AND_ASSIGN(const TokenResponse response, qm_base::read_json_text<TokenResponse>(R"({
      "access_token":"at-123","token_type":"Bearer","expires_in":3600,"refresh_token":"rt-9",
      "scope":"launch/patient patient/*.read","patient":"p1","extra":true})"));
  EXPECT_EQ(text_of(response.access_token), "at-123");
  EXPECT_EQ(text_of(*response.refresh_token), "rt-9");
  EXPECT_EQ(response.expires_in, 3600u);
  EXPECT_FALSE(response.id_token);
  EXPECT_EQ(response.patient, "p1");

  ASSERT_OK_AND_ASSIGN(const TokenRequest request, qm_base::read_json_text<TokenRequest>(R"({
      "grant_type":"authorization_code","code":"c0de","redirect_uri":"app://cb",
      "client_id":"client","code_verifier":"v"})"));
  EXPECT_EQ(text_of(request.code), "c0de");
  EXPECT_EQ(
      qm_base::to_json_text(request),
      R"({"grant_type":"authorization_code","code":"c0de","redirect_uri":"app://cb","client_id":"client","code_verifier":"v"})");

  ASSERT_OK_AND_ASSIGN(const SmartConfiguration config,
                       qm_base::read_json_text<SmartConfiguration>(R"({
      "authorization_endpoint":"https://a.b/auth","token_endpoint":"https://a.b/token",
      "code_challenge_methods_supported":["S256"],"capabilities":["launch-standalone"]})"));
  EXPECT_EQ(config.token_endpoint, "https://a.b/token");
  EXPECT_EQ(config.code_challenge_methods_supported, std::vector<std::string>{"S256"});

  using qm_base::JsonErrorKind;
  EXPECT_ERROR(qm_base::read_json_text<TokenRequest>("1"), JsonErrorKind::InvalidType,
               "invalid type: integer `1`, expected struct TokenRequest");
  EXPECT_ERROR(qm_base::read_json_text<TokenResponse>("true"), JsonErrorKind::InvalidType,
               "invalid type: boolean `true`, expected struct TokenResponse");
  EXPECT_ERROR(qm_base::read_json_text<AuthorizeParams>("null"), JsonErrorKind::InvalidType,
               "invalid type: null, expected struct AuthorizeParams");
  EXPECT_ERROR(qm_base::read_json_text<SmartConfiguration>(R"("x")"), JsonErrorKind::InvalidType,
               "invalid type: string \"x\", expected struct SmartConfiguration");
  EXPECT_ERROR(qm_base::read_json_text<token::TokenMetadata>("2.5"), JsonErrorKind::InvalidType,
               "invalid type: floating point `2.5`, expected struct TokenMetadata");
  EXPECT_ERROR(qm_base::read_json_text<token::EncryptedTokenBundle>("[1]"),
               JsonErrorKind::InvalidLength,
               "invalid length 1, expected struct EncryptedTokenBundle with 5 elements");
  EXPECT_ERROR(qm_base::read_json_text<TokenResponse>(R"({"access_token":5,"token_type":"B"})"),
               JsonErrorKind::InvalidType, "invalid type: integer `5`, expected a string");
  EXPECT_ERROR(qm_base::read_json_text<TokenResponse>(R"({"token_type":"B"})"),
               JsonErrorKind::MissingField, "missing field `access_token`");
}

TEST(SmartRecords, EncryptedTokenBundleRoundTrips) {
  const token::EncryptedTokenBundle bundle{
      1,
      "k1",
      "bm9uY2U=",
      "Y2lwaGVy",
      {"https://a.b", "p1", "patient/*.read", "Bearer", 1700000000, 1700003600, true}};
  ASSERT_OK_AND_ASSIGN(const auto back, qm_base::read_json_text<token::EncryptedTokenBundle>(
                                            qm_base::to_json_text(bundle)));
  EXPECT_EQ(back, bundle);
}

TEST(NullBackends, FailOrAnswerEmptyAtOnce) {
  NullSmartAuthBackend auth;
  const SmartConfiguration config{};
  EXPECT_ERROR(auth.authorize(config, AuthorizeParams{}).get(),
               FhirErrorKind::AuthBackendUnavailable, "FHIR: auth backend unavailable");
  EXPECT_ERROR(auth.exchange_code(config, TokenRequest{}).get(),
               FhirErrorKind::AuthBackendUnavailable, "FHIR: auth backend unavailable");

  token::NullTokenStore store;
  const auto stored = store.store("https://a.b", token::EncryptedTokenBundle{}).get();
  EXPECT_ERROR(stored, FhirErrorKind::TokenStore, "FHIR: token store error");
  if (!stored) {
    EXPECT_EQ(stored.error().detail, "Token store not configured");
  }
  for (int i = 0; i < 2; ++i) {
    ASSERT_OK_AND_ASSIGN(const bool exists, store.exists("https://a.b").get());
    EXPECT_FALSE(exists);
    ASSERT_OK_AND_ASSIGN(const auto kept, store.retrieve("https://a.b").get());
    EXPECT_FALSE(kept);
    ASSERT_OK(store.remove("https://a.b").get());
  }
}

}  // namespace
}  // namespace qm_fhir::smart
