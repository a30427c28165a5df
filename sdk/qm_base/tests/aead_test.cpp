// XChaCha20-Poly1305: the published vector, sizes refused as error values
// before the cipher runs, and opens that fail alike for every kind of damage.
#include "qm_base/aead.h"

#include <gtest/gtest.h>

#include <string>

#include "qm_base/crypto_vectors.h"
#include "qm_base/encoding.h"
#include "qm_base/testing.h"

namespace qm_base {
namespace {

std::vector<std::uint8_t> unhex(std::string_view text) { return hex_decode(text).value(); }

TEST(AeadTest, PublishedVectorsSealAndOpen) {
  for (const auto& v : testing::kXChaCha20Poly1305Vectors) {
    SCOPED_TRACE(v.source);
    const auto key = unhex(v.key_hex);
    const auto nonce = unhex(v.nonce_hex);
    const auto aad = unhex(v.aad_hex);
    ASSERT_OK_AND_ASSIGN(const auto sealed,
                         xchacha20poly1305_seal(as_bytes(v.plaintext), key, nonce, aad));
    EXPECT_EQ(hex_encode(sealed), v.sealed_hex);
    ASSERT_OK_AND_ASSIGN(const auto opened, xchacha20poly1305_open(sealed, key, nonce, aad));
    EXPECT_EQ(std::string(opened.span().begin(), opened.span().end()), v.plaintext);
  }
}

TEST(AeadTest, SizesAreRefusedBeforeTheCipherKeyFirst) {
  using K = AeadErrorKind;
  const std::vector<std::uint8_t> key(32, 1);
  const std::vector<std::uint8_t> nonce(24, 2);
  const std::vector<std::uint8_t> sealed(40, 3);
  const struct {
    std::size_t key_len;
    std::size_t nonce_len;
    K kind;
  } cases[] = {
      {31, 24, K::InvalidKey},   {33, 24, K::InvalidKey},   {0, 0, K::InvalidKey},
      {32, 23, K::InvalidNonce}, {32, 25, K::InvalidNonce}, {32, 0, K::InvalidNonce},
      {32, 12, K::InvalidNonce},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> k(c.key_len, 1);
    const std::vector<std::uint8_t> n(c.nonce_len, 2);
    EXPECT_ERROR_KIND(xchacha20poly1305_seal(as_bytes("x"), k, n, {}), c.kind);
    EXPECT_ERROR_KIND(xchacha20poly1305_open(sealed, k, n, {}), c.kind);
  }
  EXPECT_ERROR(xchacha20poly1305_seal({}, key, std::vector<std::uint8_t>(12), {}), K::InvalidNonce,
               "XChaCha20-Poly1305 nonce must be 24 bytes");
}

TEST(AeadTest, EveryKindOfDamageFailsAlike) {
  const std::vector<std::uint8_t> key(32, 0x11);
  const std::vector<std::uint8_t> nonce(24, 0x22);
  const std::vector<std::uint8_t> aad = {1, 2, 3};
  ASSERT_OK_AND_ASSIGN(const auto sealed,
                       xchacha20poly1305_seal(as_bytes("payload"), key, nonce, aad));
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    auto altered = sealed;
    altered[i] ^= 0x01;
    EXPECT_ERROR(xchacha20poly1305_open(altered, key, nonce, aad), AeadErrorKind::Failed,
                 "XChaCha20-Poly1305 operation failed");
  }
  auto other_key = key;
  other_key[0] ^= 1;
  auto other_nonce = nonce;
  other_nonce[23] ^= 0x80;
  EXPECT_ERROR_KIND(xchacha20poly1305_open(sealed, other_key, nonce, aad), AeadErrorKind::Failed);
  EXPECT_ERROR_KIND(xchacha20poly1305_open(sealed, key, other_nonce, aad), AeadErrorKind::Failed);
  EXPECT_ERROR_KIND(xchacha20poly1305_open(sealed, key, nonce, {}), AeadErrorKind::Failed);
  EXPECT_ERROR_KIND(xchacha20poly1305_open(std::span(sealed).first(15), key, nonce, aad),
                    AeadErrorKind::Failed);
  EXPECT_ERROR_KIND(xchacha20poly1305_open({}, key, nonce, aad), AeadErrorKind::Failed);

  // The empty plaintext seals to the tag alone and opens to nothing.
  ASSERT_OK_AND_ASSIGN(const auto tag_only, xchacha20poly1305_seal({}, key, nonce, {}));
  EXPECT_EQ(tag_only.size(), kAeadTagLen);
  ASSERT_OK_AND_ASSIGN(const auto nothing, xchacha20poly1305_open(tag_only, key, nonce, {}));
  EXPECT_TRUE(nothing.empty());
}

}  // namespace
}  // namespace qm_base
