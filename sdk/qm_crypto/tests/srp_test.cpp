// SRP-6a: the verifier, the client handshake against a server computed here
// the way the vault service does, and the refusals.
#include "qm_crypto/srp.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <memory>

#include "qm_base/testing.h"
#include "qm_crypto/crypto.h"
#include "qm_crypto/vault_crypto.h"
#include "test_util.h"

namespace qm_crypto {
namespace {

constexpr const char* kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
constexpr const char* kDid = "did:zephrane:abc";
constexpr const char* kPrimeHex =
    "AC6BDB41324A9A9BF166DE5E1389582FAF72B6651987EE07FC3192943DB56050A37329CBB4A099ED8193E0757767A1"
    "3DD52312AB4B"
    "03310DCD7F48A9DA04FD50E8083969EDB767B0CF6095179A163AB3661A05FBD5FAAAE82918A9962F0B93B855F97993"
    "EC975EEAA80D"
    "740ADBF4FF747359D041D5C33EA71D281E446B14773BCA97B43A23FB801676BD207A436C6481F1D2B9078717461A5B"
    "9D32E688F877"
    "48544523B524B0D57D5EA77A2775D2ECFA032CFBDBF52FB3786160279004E57AE6AF874E7303CE53299CCC041C7BC3"
    "08D82A5698F3"
    "A8D0C38271AE35F8E9DBFBB694B5C803D89F7AE435DE236D525F54759B65E372FCD68EF20FA7111F9E4AFF73";

// A small big-number toolkit for the server side of the test.
struct BnFree {
  void operator()(BIGNUM* bn) const { BN_free(bn); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
Bn bn_of(ByteView bytes) {
  return Bn(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}
Bytes bytes_of(const BIGNUM* bn) {
  Bytes out(static_cast<std::size_t>(BN_num_bytes(bn)));
  BN_bn2bin(bn, out.data());
  return out;
}
Bytes h(std::initializer_list<ByteView> parts) {
  Bytes joined;
  for (ByteView p : parts) joined.insert(joined.end(), p.begin(), p.end());
  auto d = hash_sha256_bytes(joined);
  return Bytes(d.begin(), d.end());
}

struct Server {
  Bn n, g, v, b, big_b;
  BN_CTX* ctx = BN_CTX_new();
  explicit Server(const Bytes& verifier) : g(BN_new()), b(BN_new()), big_b(BN_new()) {
    BIGNUM* raw = nullptr;
    BN_hex2bn(&raw, kPrimeHex);
    n.reset(raw);
    BN_set_word(g.get(), 2);
    v = bn_of(verifier);
    BN_rand(b.get(), 256, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
    // B = k*v + g^b mod N
    Bytes padded_g(256, 0);
    padded_g.back() = 2;
    Bn k = bn_of(h({bytes_of(n.get()), padded_g}));
    Bn kv(BN_new()), gb(BN_new());
    BN_mod_mul(kv.get(), k.get(), v.get(), n.get(), ctx);
    BN_mod_exp(gb.get(), g.get(), b.get(), n.get(), ctx);
    BN_mod_add(big_b.get(), kv.get(), gb.get(), n.get(), ctx);
  }
  ~Server() { BN_CTX_free(ctx); }
  Bytes b_pub() const { return bytes_of(big_b.get()); }
  // S = (A * v^u)^b mod N
  Bytes session(const Bytes& a_pub) {
    Bn a = bn_of(a_pub);
    Bn u = bn_of(h({a_pub, b_pub()}));
    Bn vu(BN_new()), base(BN_new()), s(BN_new());
    BN_mod_exp(vu.get(), v.get(), u.get(), n.get(), ctx);
    BN_mod_mul(base.get(), a.get(), vu.get(), n.get(), ctx);
    BN_mod_exp(s.get(), base.get(), b.get(), n.get(), ctx);
    return bytes_of(s.get());
  }
};

TEST(SrpVerifier, DeterministicCanonicalAndBoundToTheDid) {
  auto first = derive_srp_verifier(kPhrase, kDid);
  ASSERT_OK(first);
  EXPECT_EQ(first->salt.size(), 32u);
  EXPECT_LE(first->verifier.size(), 256u);
  const SecretBytes salt =
      hkdf_sha256_32(as_bytes(kDid), as_bytes("zp-srp6a-salt-v1"), as_bytes("srp6a-mnemonic-salt"));
  EXPECT_EQ(first->salt, Bytes(salt.span().begin(), salt.span().end()));

  auto spaced = derive_srp_verifier(
      std::string("ABANDON  abandon abandon abandon abandon abandon abandon abandon ") +
          "abandon abandon abandon about",
      kDid);
  ASSERT_OK(spaced);
  EXPECT_EQ(spaced->verifier, first->verifier);

  auto leading_space = derive_srp_verifier(kPhrase, std::string(" ") + kDid);
  ASSERT_OK(leading_space);
  EXPECT_NE(leading_space->salt, first->salt);
  EXPECT_NE(leading_space->verifier, first->verifier);

  EXPECT_ERROR_TEXT(derive_srp_verifier(" \n", kDid), "mnemonic is empty after canonicalization");
  EXPECT_ERROR_TEXT(derive_srp_verifier(kPhrase, "   "), "individual_did is empty");
}

TEST(SrpClient, AgreesWithTheServer) {
  auto registered = derive_srp_verifier(kPhrase, kDid);
  ASSERT_OK(registered);
  Server server(registered->verifier);
  auto handshake = compute_srp_client_handshake(kPhrase, kDid, registered->salt, server.b_pub());
  ASSERT_OK(handshake);

  const Bytes s = server.session(handshake->a_pub);
  EXPECT_EQ(Bytes(handshake->session_key.span().begin(), handshake->session_key.span().end()), s);
  const Bytes m1 = h({handshake->a_pub, server.b_pub(), s});
  EXPECT_EQ(handshake->m1, m1);
  const Bytes m2 = h({handshake->a_pub, m1, s});
  EXPECT_TRUE(verify_server_m2(handshake->expected_m2, m2));

  // A wrong phrase is not noticed by the client, but the proofs disagree.
  auto wrong = compute_srp_client_handshake(
      "legal winner thank year wave sausage worth useful legal winner thank yellow", kDid,
      registered->salt, server.b_pub());
  ASSERT_OK(wrong);
  const Bytes server_s = server.session(wrong->a_pub);
  EXPECT_NE(wrong->m1, h({wrong->a_pub, server.b_pub(), server_s}));
  EXPECT_FALSE(
      verify_server_m2(wrong->expected_m2,
                       h({wrong->a_pub, h({wrong->a_pub, server.b_pub(), server_s}), server_s})));
}

TEST(SrpClient, FreshRandomnessEveryHandshake) {
  auto registered = derive_srp_verifier(kPhrase, kDid);
  ASSERT_OK(registered);
  Server server(registered->verifier);
  auto one = compute_srp_client_handshake(kPhrase, kDid, registered->salt, server.b_pub());
  auto two = compute_srp_client_handshake(kPhrase, kDid, registered->salt, server.b_pub());
  ASSERT_TRUE(one.has_value() && two.has_value());
  EXPECT_NE(one->a_pub, two->a_pub);
  EXPECT_NE(one->m1, two->m1);
  EXPECT_NE(one->expected_m2, two->expected_m2);
  EXPECT_FALSE(ct_equal(one->session_key.span(), two->session_key.span()));
}

TEST(SrpClient, RefusalsInOrder) {
  const Bytes salt(32, 1);
  const Bytes b(256, 7);
  auto message = [](const auto& result) {
    return result ? std::string("ok") : result.error().message();
  };
  EXPECT_EQ(message(compute_srp_client_handshake("", "", {}, {})),
            "mnemonic is empty after canonicalization");
  EXPECT_EQ(message(compute_srp_client_handshake(kPhrase, " ", {}, {})), "individual_did is empty");
  EXPECT_EQ(message(compute_srp_client_handshake(kPhrase, kDid, {}, {})), "salt is empty");
  EXPECT_EQ(message(compute_srp_client_handshake(kPhrase, kDid, salt, {})), "b_pub is empty");
  EXPECT_EQ(message(compute_srp_client_handshake(kPhrase, kDid, salt, Bytes(256, 0))),
            "SRP client process_reply failed");
  EXPECT_EQ(message(compute_srp_client_handshake(kPhrase, kDid, salt, test::hex(kPrimeHex))),
            "SRP client process_reply failed");
  EXPECT_EQ(message(compute_srp_client_handshake(kPhrase, kDid, salt, b)), "ok");
}

TEST(VerifyServerM2, LengthsAndContent) {
  const Bytes m2(32, 9);
  EXPECT_TRUE(verify_server_m2(m2, m2));
  EXPECT_FALSE(verify_server_m2(m2, ByteView(m2).first(31)));
  Bytes other = m2;
  other[31] ^= 1;
  EXPECT_FALSE(verify_server_m2(m2, other));
  EXPECT_TRUE(verify_server_m2({}, {}));
}

}  // namespace
}  // namespace qm_crypto
