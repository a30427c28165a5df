#include "qm_base/digest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qm_base/encoding.h"
#include "qm_base/result.h"

namespace {

// FIPS 180-2 appendix B examples and the digest of the empty message.
TEST(Digest, Sha256KnownAnswers) {
  EXPECT_EQ(qm_base::sha256_hex(std::string_view("")),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(qm_base::sha256_hex(std::string_view("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(qm_base::sha256_hex(
                std::string_view("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A message may arrive in parts.
  EXPECT_EQ(
      qm_base::hex_encode(qm_base::sha256({qm_base::as_bytes("a"), {}, qm_base::as_bytes("bc")})),
      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::string million(1'000'000, 'a');
  EXPECT_EQ(qm_base::sha256_hex(std::string_view(million)),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace

namespace {

std::vector<std::uint8_t> unhex(std::string_view text) { return qm_base::hex_decode(text).value(); }

// RFC 4231 test cases 1, 2 and 6 (a key longer than the block).
TEST(Digest, HmacSha256Rfc4231) {
  struct Case {
    std::string key_hex;
    std::string data;
    const char* mac;
  };
  const Case cases[] = {
      {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"4a656665", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(262, 'a'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const auto& c : cases) {
    const auto key = unhex(c.key_hex);
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(c.data.data()),
                                             c.data.size());
    EXPECT_EQ(qm_base::hex_encode(qm_base::hmac_sha256(key, {data})), c.mac) << c.data;
    // The message may arrive in parts.
    EXPECT_EQ(qm_base::hex_encode(qm_base::hmac_sha256(key, {data.first(3), data.subspan(3)})),
              c.mac);
  }
}

// RFC 5869 appendix A, test cases 1 and 3 (empty salt and info).
TEST(Digest, HkdfSha256Rfc5869) {
  const auto ikm = unhex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b");
  std::vector<std::uint8_t> okm(42);
  qm_base::hkdf_sha256(unhex("000102030405060708090a0b0c"), ikm, unhex("f0f1f2f3f4f5f6f7f8f9"),
                       okm);
  EXPECT_EQ(qm_base::hex_encode(okm),
            "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
  qm_base::hkdf_sha256({}, ikm, {}, okm);
  EXPECT_EQ(qm_base::hex_encode(okm),
            "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");

  std::vector<std::uint8_t> too_long(255 * 32 + 1);
  EXPECT_THROW(qm_base::hkdf_sha256({}, ikm, {}, too_long), qm_base::ProgrammingError);
}

}  // namespace
