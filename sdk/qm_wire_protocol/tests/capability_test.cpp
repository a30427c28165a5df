#include "qm_wire_protocol/capability.h"

#include <gtest/gtest.h>
#include <qm_base/encoding.h>

#include <string>

#include "qm_base/testing.h"
#include "qm_wire_protocol/jwks.h"

namespace qm_wire_protocol {
namespace {

using VK = CapabilityVerifyErrorKind;
using qm_base::Base64Alphabet;
using qm_base::Base64Padding;

std::vector<std::uint8_t> b64(std::string_view text) {
  return qm_base::base64_decode(text, Base64Alphabet::kUrl, Base64Padding::kUnpadded).value();
}
std::string enc(std::string_view text) {
  return qm_base::base64_encode(qm_base::as_bytes(text), Base64Alphabet::kUrl,
                                Base64Padding::kUnpadded);
}

// RFC 8037 appendix A.1 (key) and A.4 (JWS).
constexpr std::string_view kRfcSeed = "nWGxne_9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A";
constexpr std::string_view kRfcX = "11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo";
constexpr std::string_view kRfcSigningInput =
    "eyJhbGciOiJFZERTQSJ9.RXhhbXBsZSBvZiBFZDI1NTE5IHNpZ25pbmc";
constexpr std::string_view kRfcSignature =
    "hgyY0il_MGCjP0JzlnLWG1PPOt7-09PGcvMg3AIbQR6dWbhijcNR4ki4iylGjg5BhVsPt9g7sVvpAr_MuM0KAg";

CapabilityClaims claims() {
  return {"vault.corvalis", "did:key:holder", "egress", 1700000000,        1700000000,
          1700000600,       "tok-1",          "sess-1", "chat.completions"};
}

qm_crypto::Ed25519SigningKey key() {
  return qm_crypto::Ed25519SigningKey::from_seed(std::vector<std::uint8_t>(32, 5));
}

TEST(CapabilityTest, Rfc8037Vector) {
  const auto signer = qm_crypto::Ed25519SigningKey::from_seed(b64(kRfcSeed));
  EXPECT_EQ(std::vector<std::uint8_t>(signer.public_key().begin(), signer.public_key().end()),
            b64(kRfcX));
  const auto signature = signer.sign(qm_base::as_bytes(kRfcSigningInput));
  EXPECT_EQ(qm_base::base64_encode(signature, Base64Alphabet::kUrl, Base64Padding::kUnpadded),
            kRfcSignature);
  // The signature holds; the payload is no claims record.
  const std::string token = std::string(kRfcSigningInput) + "." + std::string(kRfcSignature);
  EXPECT_ERROR_KIND(capability::verify(token, b64(kRfcX)), VK::BadClaims);
  std::string forged = token;
  forged[25] = forged[25] == 'A' ? 'B' : 'A';
  EXPECT_ERROR(capability::verify(forged, b64(kRfcX)), VK::BadSignature,
               "signature does not verify");
}

TEST(CapabilityTest, MintAndVerify) {
  const auto signer = key();
  ASSERT_OK_AND_ASSIGN(const std::string token, capability::sign(signer, "k\"1/é", claims()));
  ASSERT_OK_AND_ASSIGN(const std::string again, capability::sign(signer, "k\"1/é", claims()));
  EXPECT_EQ(token, again);
  const std::string header = [&] {
    const auto bytes = b64(token.substr(0, token.find('.')));
    return std::string(bytes.begin(), bytes.end());
  }();
  EXPECT_EQ(header, "{\"alg\":\"EdDSA\",\"kid\":\"k\\\"1/é\",\"typ\":\"JWT\"}");
  EXPECT_EQ(capability::peek_kid(token), "k\"1/é");
  ASSERT_OK_AND_ASSIGN(const CapabilityClaims back, capability::verify(token, signer.public_key()));
  EXPECT_EQ(back, claims());
  const auto claims_bytes =
      b64(token.substr(token.find('.') + 1, token.rfind('.') - token.find('.') - 1));
  EXPECT_EQ(std::string(claims_bytes.begin(), claims_bytes.end()),
            R"({"iss":"vault.corvalis","sub":"did:key:holder","aud":"egress","iat":1700000000,)"
            R"("nbf":1700000000,"exp":1700000600,"jti":"tok-1","session_id":"sess-1",)"
            R"("scope":"chat.completions"})");
}

TEST(CapabilityTest, MalformedTokensInCheckingOrder) {
  const auto signer = key();
  const std::string good = capability::sign(signer, "k1", claims()).value();
  const std::string h = good.substr(0, good.find('.'));
  const std::string c = good.substr(good.find('.') + 1, good.rfind('.') - good.find('.') - 1);
  const std::string s = good.substr(good.rfind('.') + 1);
  const std::string bad_claims_json =
      R"({"iss":"a","sub":"b","aud":"c","iat":"1","nbf":1,"exp":1,"jti":"j","session_id":"s","scope":"x"})";
  const std::string no_session =
      R"({"iss":"a","sub":"b","aud":"c","iat":1,"nbf":1,"exp":1,"jti":"j","scope":"x"})";
  auto signed_with = [&](const std::string& claims_json) {
    const std::string input = h + "." + enc(claims_json);
    return input + "." +
           qm_base::base64_encode(signer.sign(qm_base::as_bytes(input)), Base64Alphabet::kUrl,
                                  Base64Padding::kUnpadded);
  };
  struct Case {
    std::string name;
    std::string token;
    VK kind;
  };
  const Case cases[] = {
      {"one dot", h + "." + c, VK::Malformed},
      {"empty signature", h + "." + c + ".", VK::Malformed},
      {"extra dot", good + ".x", VK::Malformed},
      {"padded header", h + "=." + c + "." + s, VK::Malformed},
      {"plus in signature", h + "." + c + "." + s.substr(0, 10) + "+" + s.substr(11),
       VK::Malformed},
      {"header not object", enc("[1]") + "." + c + ".!", VK::UnexpectedAlgorithm},
      {"lower-case alg", enc(R"({"alg":"eddsa"})") + "." + c + "." + s, VK::UnexpectedAlgorithm},
      {"other alg", enc(R"({"alg":"ES256"})") + "." + c + ".!!", VK::UnexpectedAlgorithm},
      {"claims swapped", h + "." + enc(no_session) + "." + s, VK::BadSignature},
      {"no session id", signed_with(no_session), VK::BadClaims},
      {"string time", signed_with(bad_claims_json), VK::BadClaims},
  };
  for (const Case& k : cases) {
    EXPECT_ERROR_KIND(capability::verify(k.token, signer.public_key()), k.kind) << k.name;
  }
  EXPECT_FALSE(capability::peek_kid(h + "=." + c + "." + s).has_value());
  EXPECT_FALSE(capability::peek_kid("").has_value());
  EXPECT_EQ(capability::peek_kid(h), "k1");
}

TEST(CapabilityTest, ClaimsAreCheckedForAudienceAndExpiry) {
  const auto signer = key();
  const std::string token = capability::sign(signer, "k1", claims()).value();
  // The signature check alone accepts an expired token...
  EXPECT_OK(capability::verify(token, signer.public_key()));
  // ...the claim check does not.
  EXPECT_OK(capability::verify_and_check(token, signer.public_key(), "egress", 1700000600, 0));
  EXPECT_OK(capability::verify_and_check(token, signer.public_key(), "egress", 1700000660, 60));
  EXPECT_ERROR(capability::verify_and_check(token, signer.public_key(), "egress", 1700000661, 60),
               CapabilityClaimsErrorKind::Expired, "token has expired");
  EXPECT_ERROR_KIND(
      capability::verify_and_check(token, signer.public_key(), "Egress", 1700000000, 0),
      CapabilityClaimsErrorKind::WrongAudience);
  const auto other = capability::verify_and_check(token, std::vector<std::uint8_t>(32, 9), "egress",
                                                  1700000000, 0);
  ASSERT_ERROR(other, CapabilityClaimsErrorKind::Token, "signature does not verify");
  EXPECT_EQ(other.error().verify_kind, VK::BadSignature);
  CapabilityClaims far = claims();
  far.exp = ~std::uint64_t{0};
  EXPECT_OK(capability::check_claims(far, "egress", ~std::uint64_t{0}, 10));
}

TEST(JwksTest, KeysLookupAndSmallOrderRefusal) {
  const std::string x_ok(kRfcX);
  const std::string set_text = R"({"keys":[{"kty":"OKP","crv":"Ed25519","kid":"a","x":")" + x_ok +
                               R"("},{"kty":"OKP","crv":"Ed25519","kid":"a","x":"AAAA"},)"
                               R"({"kty":"OKP","crv":"Ed25519","kid":"b","x":")" +
                               x_ok + R"(="}]})";
  ASSERT_OK_AND_ASSIGN(const JwkSet set, JwkSet::from_json(set_text));
  ASSERT_NE(set.find("a"), nullptr);
  EXPECT_EQ(set.find("a")->x, x_ok);
  EXPECT_EQ(set.find("A"), nullptr);
  EXPECT_EQ(JwkSet{}.find("a"), nullptr);
  ASSERT_OK_AND_ASSIGN(const auto bytes, set.find("a")->public_key_bytes());
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), b64(kRfcX));
  EXPECT_ERROR(set.find("b")->public_key_bytes(), JwkDecodeErrorKind::InvalidBase64,
               "x field is not valid base64url");
  for (const std::size_t n : {31u, 33u}) {
    Jwk k{"OKP",
          "Ed25519",
          "c",
          qm_base::base64_encode(std::vector<std::uint8_t>(n, 1), Base64Alphabet::kUrl,
                                 Base64Padding::kUnpadded),
          {},
          {}};
    EXPECT_ERROR_KIND(k.public_key_bytes(), JwkDecodeErrorKind::WrongKeyLength);
  }

  std::vector<std::uint8_t> identity(32, 0);
  identity[0] = 1;
  const std::string small =
      qm_base::base64_encode(identity, Base64Alphabet::kUrl, Base64Padding::kUnpadded);
  EXPECT_ERROR(JwkSet::from_json(R"({"keys":[{"kty":"OKP","crv":"Ed25519","kid":"evil","x":")" +
                                 small + R"("}]})"),
               JwkSetErrorKind::SmallOrderKey, "key set holds a key of small order: evil");
}

}  // namespace
}  // namespace qm_wire_protocol
