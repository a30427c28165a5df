// The X25519 building block the pairing channel, the emergency-subset seal and
// the trusted-device transfer agree their keys with: RFC 7748 vectors and the
// refusal of low-order peer keys.
#include "x25519.h"

#include <gtest/gtest.h>

#include "qm_base/testing.h"
#include "test_util.h"

namespace qm_crypto {
namespace {

using test::hex;
using test::to_hex;

detail::X25519Secret secret_of(std::string_view hex_text) {
  const Bytes bytes = hex(hex_text);
  return detail::X25519Secret(std::span<const std::uint8_t, 32>(bytes.data(), 32));
}

// RFC 7748 section 5.2, first vector: one scalar multiplication.
TEST(X25519Agreement, Rfc7748ScalarMultiplication) {
  const auto scalar = secret_of("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4");
  const Bytes u = hex("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c");
  detail::X25519Secret product;
  ASSERT_TRUE(detail::x25519_shared_secret(scalar.span(), u, product.span()));
  EXPECT_EQ(to_hex(product.span()),
            "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552");
}

// RFC 7748 section 6.1.
TEST(X25519Agreement, Rfc7748DiffieHellman) {
  const auto alice = secret_of("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  const auto bob = secret_of("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  const auto alice_public = detail::x25519_public_key(alice);
  const auto bob_public = detail::x25519_public_key(bob);
  EXPECT_EQ(to_hex(alice_public),
            "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(to_hex(bob_public), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");

  detail::X25519Secret shared_a;
  detail::X25519Secret shared_b;
  ASSERT_TRUE(detail::x25519_shared_secret(alice.span(), bob_public, shared_a.span()));
  ASSERT_TRUE(detail::x25519_shared_secret(bob.span(), alice_public, shared_b.span()));
  EXPECT_EQ(to_hex(shared_a.span()),
            "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
  EXPECT_TRUE(ct_equal(shared_a, shared_b));
}

TEST(X25519Agreement, LowOrderAndShortPeerKeysAreRefused) {
  const auto own = detail::x25519_generate_secret(qm_base::Env::system());
  Bytes order_four(32, 0);
  order_four[0] = 1;
  const Bytes refused[] = {Bytes(32, 0), order_four, Bytes(31, 9)};
  for (const Bytes& peer : refused) {
    detail::X25519Secret out;
    std::fill(out.data(), out.data() + out.size(), 0xEE);
    EXPECT_FALSE(detail::x25519_shared_secret(own.span(), peer, out.span())) << to_hex(peer);
    EXPECT_EQ(to_hex(out.span()), std::string(64, '0')) << "the output is left zeroed";
  }
}

}  // namespace
}  // namespace qm_crypto
