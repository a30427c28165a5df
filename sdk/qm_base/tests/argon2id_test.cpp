// Argon2id: the pinned vectors at the stored cost, and refusals as error
// values that keep libargon2's own description.
#include "qm_base/argon2id.h"

#include <gtest/gtest.h>

#include "qm_base/crypto_vectors.h"
#include "qm_base/encoding.h"
#include "qm_base/testing.h"

namespace qm_base {
namespace {

TEST(Argon2idTest, PinnedVectorsAtTheStoredCost) {
  for (const auto& v : testing::kArgon2idVectors) {
    SCOPED_TRACE(v.source);
    ASSERT_OK_AND_ASSIGN(const auto key, argon2id(as_bytes(v.password), as_bytes(v.salt), v.cost));
    EXPECT_EQ(hex_encode(key.span()), v.key_hex);
  }
}

TEST(Argon2idTest, RefusalsAreValuesWithLibargon2sText) {
  using K = Argon2ErrorKind;
  constexpr Argon2idCost cheap{64, 1, 1, 32};
  EXPECT_ERROR(argon2id(as_bytes("pw"), as_bytes("short"), cheap), K::SaltTooShort,
               "Argon2id salt is too short");
  EXPECT_ERROR(argon2id(as_bytes("pw"), as_bytes("saltsalt"), Argon2idCost{1, 1, 1, 32}),
               K::Refused, "Argon2id refused: Memory cost is too small");
  EXPECT_ERROR_KIND(argon2id(as_bytes("pw"), as_bytes("saltsalt"), Argon2idCost{64, 1, 1, 0}),
                    K::Refused);
  auto short_salt = argon2id(as_bytes("pw"), as_bytes("short"), cheap);
  ASSERT_IS_ERROR(short_salt);
  EXPECT_EQ(short_salt.error().detail, "Salt is too short");

  // Empty passwords are allowed; the output has the asked length.
  ASSERT_OK_AND_ASSIGN(const auto key,
                       argon2id({}, as_bytes("saltsalt"), Argon2idCost{64, 1, 1, 16}));
  EXPECT_EQ(key.size(), 16u);
}

}  // namespace
}  // namespace qm_base
