// Sealing to an X25519 key and the archive packets built on it.
#include "qm_deident/primora_sealing.h"

#include <gtest/gtest.h>

#include "primora_crypto/primora_sealing_entropy.h"
#include "qm_base/aead.h"
#include "qm_base/digest.h"
#include "qm_base/encoding.h"
#include "qm_base/env.h"
#include "qm_base/record.h"
#include "qm_base/testing.h"
#include "qm_base/unicode.h"

namespace qm_deident::primora_crypto {
namespace {

using Bytes = std::vector<std::uint8_t>;
using detail::seal_with_entropy;
using qm_base::as_bytes;

Bytes unhex(std::string_view text) { return qm_base::hex_decode(text).value(); }
std::string text_of(const qm_base::SecretBytes& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// RFC 7748 section 6.1.
constexpr std::string_view kAlicePrivate =
    "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a";
constexpr std::string_view kAlicePublic =
    "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a";
constexpr std::string_view kBobPrivate =
    "5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb";
constexpr std::string_view kBobPublic =
    "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f";
constexpr std::string_view kShared =
    "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";

Bytes entropy_of(std::string_view private_hex, std::uint8_t nonce_fill) {
  Bytes entropy = unhex(private_hex);
  entropy.resize(56, nonce_fill);
  return entropy;
}

TEST(PrimoraSeal, FollowsTheRfc7748ExchangeAndThePacketKeyDerivation) {
  const Bytes alice_public = unhex(kAlicePublic);
  const Bytes entropy = entropy_of(kBobPrivate, 0x24);
  ASSERT_OK_AND_ASSIGN(const SealedPacket packet,
                       seal_with_entropy(alice_public, entropy, as_bytes("hello"),
                                         as_bytes("zp-test-v1"), as_bytes("a|b")));
  EXPECT_EQ(qm_base::base64_decode(packet.epk_b64), unhex(kBobPublic));
  EXPECT_EQ(qm_base::base64_decode(packet.nonce_b64), Bytes(24, 0x24));

  // The key, worked out independently from the published shared secret.
  Bytes salt = unhex(kBobPublic);
  salt.insert(salt.end(), alice_public.begin(), alice_public.end());
  Bytes key(32);
  qm_base::hkdf_sha256(salt, unhex(kShared), as_bytes("zp-test-v1"), key);
  ASSERT_OK_AND_ASSIGN(
      const qm_base::SecretBytes plain,
      qm_base::xchacha20poly1305_open(qm_base::base64_decode(packet.ciphertext_b64).value(), key,
                                      Bytes(24, 0x24), as_bytes("a|b")));
  EXPECT_EQ(text_of(plain), "hello");

  ASSERT_OK_AND_ASSIGN(const qm_base::SecretBytes opened,
                       open(unhex(kAlicePrivate), packet, as_bytes("zp-test-v1"), as_bytes("a|b")));
  EXPECT_EQ(text_of(opened), "hello");
}

TEST(PrimoraSeal, KeyPairOfRfc7748PrivateKey) {
  Bytes entropy = unhex(kAlicePrivate);
  entropy.resize(40, 0xAB);
  ASSERT_OK_AND_ASSIGN(const ArchiveKeypair pair, detail::archive_keypair_from_entropy(entropy));
  EXPECT_EQ(qm_base::base64_decode(pair.priv_b64), unhex(kAlicePrivate));
  EXPECT_EQ(qm_base::base64_decode(pair.pub_b64), unhex(kAlicePublic));
  EXPECT_ERROR_KIND(detail::archive_keypair_from_entropy(Bytes(31, 1)),
                    ArchiveErrorKind::NeedsMoreEntropy);
}

TEST(PrimoraSeal, EntropyIsTestedBeforeTheKeyLength) {
  EXPECT_ERROR(seal_with_entropy(Bytes(31, 9), Bytes(55, 1), {}, {}, {}),
               SealErrorKind::NeedsMoreEntropy, "primora seal needs more entropy");
  EXPECT_ERROR(seal_with_entropy(Bytes(33, 9), Bytes(56, 1), {}, {}, {}), SealErrorKind::Malformed,
               "primora sealed packet is malformed");
}

TEST(PrimoraSeal, SameEntropyGivesTheSamePacketAndEmptyInputsWork) {
  const Bytes pub = unhex(kAlicePublic);
  const Bytes entropy = entropy_of(kBobPrivate, 7);
  ASSERT_OK_AND_ASSIGN(const SealedPacket a, seal_with_entropy(pub, entropy, {}, {}, {}));
  ASSERT_OK_AND_ASSIGN(const SealedPacket b, seal_with_entropy(pub, entropy, {}, {}, {}));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.ciphertext_b64.size(), 24u);
  ASSERT_OK_AND_ASSIGN(const qm_base::SecretBytes opened, open(unhex(kAlicePrivate), a, {}, {}));
  EXPECT_TRUE(opened.empty());
}

TEST(PrimoraSeal, EntryPointDrawsFreshEntropyAndReportsAFailedDraw) {
  const Bytes pub = unhex(kAlicePublic);
  ASSERT_OK_AND_ASSIGN(const SealedPacket a, seal(pub, as_bytes("x"), {}, {}));
  ASSERT_OK_AND_ASSIGN(const SealedPacket b, seal(pub, as_bytes("x"), {}, {}));
  EXPECT_NE(a.epk_b64, b.epk_b64);
  EXPECT_NE(a.nonce_b64, b.nonce_b64);

  qm_base::TestEnv env;
  env.fail_at_call(1);
  EXPECT_ERROR_KIND(seal(pub, as_bytes("x"), {}, {}, env), SealErrorKind::NeedsMoreEntropy);
  qm_base::TestEnv env2;
  env2.fail_at_call(1);
  EXPECT_ERROR_KIND(archive_keypair(env2), ArchiveErrorKind::NeedsMoreEntropy);

  ASSERT_OK_AND_ASSIGN(const ArchiveKeypair pair, archive_keypair());
  const Bytes priv = qm_base::base64_decode(pair.priv_b64).value();
  ASSERT_OK_AND_ASSIGN(const SealedPacket c,
                       seal(qm_base::base64_decode(pair.pub_b64).value(), as_bytes("y"), {}, {}));
  ASSERT_OK_AND_ASSIGN(const qm_base::SecretBytes opened, open(priv, c, {}, {}));
  EXPECT_EQ(text_of(opened), "y");
}

// Points of small order give an all-zero shared secret: the packet key would
// then depend on public values alone.
TEST(PrimoraSeal, LowOrderPointsAreRefused) {
  const std::string_view low_order[] = {
      "0000000000000000000000000000000000000000000000000000000000000000",
      "0100000000000000000000000000000000000000000000000000000000000000",
      "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
      "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
      "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
  };
  const Bytes entropy = entropy_of(kBobPrivate, 1);
  ASSERT_OK_AND_ASSIGN(SealedPacket good,
                       seal_with_entropy(unhex(kAlicePublic), entropy, as_bytes("m"), {}, {}));
  for (const auto point : low_order) {
    EXPECT_ERROR(seal_with_entropy(unhex(point), entropy, as_bytes("m"), {}, {}),
                 SealErrorKind::Malformed, "primora sealed packet is malformed")
        << point;
    SealedPacket forged = good;
    forged.epk_b64 = qm_base::base64_encode(unhex(point));
    EXPECT_ERROR(open(unhex(kAlicePrivate), forged, {}, {}), SealErrorKind::DidNotOpen,
                 "primora sealed packet did not open")
        << point;
  }
}

TEST(PrimoraOpen, WrongContextOrAlteredFieldsDoNotOpen) {
  const Bytes priv = unhex(kAlicePrivate);
  ASSERT_OK_AND_ASSIGN(const SealedPacket packet,
                       seal_with_entropy(unhex(kAlicePublic), entropy_of(kBobPrivate, 3),
                                         as_bytes("payload"), as_bytes("label"), as_bytes("aad")));
  EXPECT_ERROR_KIND(open(priv, packet, as_bytes("labex"), as_bytes("aad")),
                    SealErrorKind::DidNotOpen);
  EXPECT_ERROR_KIND(open(priv, packet, as_bytes("label"), as_bytes("aae")),
                    SealErrorKind::DidNotOpen);
  EXPECT_ERROR_KIND(open(unhex(kBobPrivate), packet, as_bytes("label"), as_bytes("aad")),
                    SealErrorKind::DidNotOpen);

  // Every single-byte change of every field is refused.
  std::string SealedPacket::*fields[] = {&SealedPacket::epk_b64, &SealedPacket::nonce_b64,
                                         &SealedPacket::ciphertext_b64};
  for (auto field : fields) {
    const Bytes raw = qm_base::base64_decode(packet.*field).value();
    for (std::size_t i = 0; i < raw.size(); ++i) {
      Bytes changed = raw;
      changed[i] ^= 0x01;
      SealedPacket altered = packet;
      altered.*field = qm_base::base64_encode(changed);
      EXPECT_IS_ERROR(open(priv, altered, as_bytes("label"), as_bytes("aad"))) << i;
    }
  }
  SealedPacket shortened = packet;
  shortened.ciphertext_b64 = qm_base::base64_encode(Bytes(15, 0));
  EXPECT_ERROR_KIND(open(priv, shortened, as_bytes("label"), as_bytes("aad")),
                    SealErrorKind::DidNotOpen);
}

TEST(PrimoraOpen, MalformedFields) {
  const Bytes priv = unhex(kAlicePrivate);
  ASSERT_OK_AND_ASSIGN(
      const SealedPacket packet,
      seal_with_entropy(unhex(kAlicePublic), entropy_of(kBobPrivate, 3), as_bytes("p"), {}, {}));
  SealedPacket short_nonce = packet;
  short_nonce.nonce_b64 = qm_base::base64_encode(Bytes(23, 1));
  SealedPacket unpadded_epk = packet;
  unpadded_epk.epk_b64.pop_back();
  SealedPacket bad_ciphertext = packet;
  bad_ciphertext.ciphertext_b64 += "!";
  for (const SealedPacket& p : {short_nonce, unpadded_epk, bad_ciphertext}) {
    EXPECT_ERROR_KIND(open(priv, p, {}, {}), SealErrorKind::Malformed);
  }
  EXPECT_ERROR_KIND(open(Bytes(31, 1), packet, {}, {}), SealErrorKind::Malformed);
}

TEST(PrimoraArchive, AadInfoAndHex) {
  EXPECT_EQ(archive_aad("run-1", "src|2"),
            Bytes(as_bytes("run-1|src|2").begin(), as_bytes("run-1|src|2").end()));
  EXPECT_ERROR_KIND(date_map_info(Bytes(31, 0)), SealErrorKind::Malformed);
  ASSERT_OK_AND_ASSIGN(const Bytes info, date_map_info(Bytes(32, 0xEE)));
  ASSERT_EQ(info.size(), 53u);
  EXPECT_EQ(std::string(info.begin(), info.begin() + 21), "jn-cfgqfwe-mnawbkv-c9");
  EXPECT_EQ(Bytes(info.begin() + 21, info.end()), Bytes(32, 0xEE));
  EXPECT_EQ(hex(Bytes{0x00, 0xFF}), "00ff");
  EXPECT_EQ(hex({}), "");
}

class ArchiveFixture : public ::testing::Test {
 protected:
  static constexpr std::string_view kArchive = R"({"resourceType":"Bundle","entry":[]})";

  ArchivePacket make_packet(std::string_view run, std::string_view source) const {
    ArchivePacket packet;
    packet.v = 1;
    packet.run_id = run;
    packet.source_id = source;
    packet.sha256 = qm_base::sha256_hex(kArchive);
    packet.byte_length = kArchive.size();
    packet.sealed =
        seal_with_entropy(unhex(kAlicePublic), entropy_of(kBobPrivate, 5), as_bytes(kArchive),
                          as_bytes(kArchiveLabel), archive_aad(run, source))
            .value();
    return packet;
  }

  std::string private_b64 = qm_base::base64_encode(unhex(kAlicePrivate));
};

TEST_F(ArchiveFixture, OpensAndChecksBindingLengthAndHash) {
  const ArchivePacket packet = make_packet("run-1", "src-1");
  ASSERT_OK_AND_ASSIGN(const qm_base::SecretBytes bytes,
                       open_archive(qm_base::to_json_text(packet), private_b64, "run-1", "src-1"));
  EXPECT_EQ(text_of(bytes), kArchive);

  ArchivePacket upper = packet;
  upper.sha256 = qm_base::ascii_upper(upper.sha256);
  EXPECT_OK(open_archive(qm_base::to_json_text(upper), private_b64, "run-1", "src-1"));

  ArchivePacket v2 = packet;
  v2.v = 2;
  EXPECT_ERROR_KIND(open_archive(qm_base::to_json_text(v2), private_b64, "run-1", "src-1"),
                    ArchiveErrorKind::Malformed);
  EXPECT_ERROR_KIND(open_archive(qm_base::to_json_text(packet), private_b64, "RUN-1", "src-1"),
                    ArchiveErrorKind::WrongBinding);
  EXPECT_ERROR_KIND(open_archive(qm_base::to_json_text(packet), private_b64, "run-1", "src-2"),
                    ArchiveErrorKind::WrongBinding);
  ArchivePacket longer = packet;
  longer.byte_length += 1;
  longer.sha256 = std::string(64, '0');
  EXPECT_ERROR_KIND(open_archive(qm_base::to_json_text(longer), private_b64, "run-1", "src-1"),
                    ArchiveErrorKind::LengthMismatch);
  ArchivePacket wrong_hash = packet;
  wrong_hash.sha256 = std::string(64, '0');
  EXPECT_ERROR_KIND(open_archive(qm_base::to_json_text(wrong_hash), private_b64, "run-1", "src-1"),
                    ArchiveErrorKind::HashMismatch);

  std::string unpadded = private_b64;
  unpadded.pop_back();
  const std::string text = qm_base::to_json_text(packet);
  EXPECT_ERROR_KIND(open_archive(text, unpadded, "run-1", "src-1"), ArchiveErrorKind::Malformed);
  EXPECT_ERROR_KIND(open_archive(text, qm_base::base64_encode(Bytes(33, 1)), "run-1", "src-1"),
                    ArchiveErrorKind::Malformed);
  EXPECT_ERROR_KIND(
      open_archive(text, qm_base::base64_encode(unhex(kBobPrivate)), "run-1", "src-1"),
      ArchiveErrorKind::DidNotOpen);
  EXPECT_ERROR_KIND(open_archive("{", private_b64, "run-1", "src-1"), ArchiveErrorKind::Malformed);
}

TEST_F(ArchiveFixture, EverySingleByteChangeOfThePacketIsRefused) {
  ArchivePacket packet = make_packet("run-1", "src-1");
  // Only the fields that opening reads, so that no change lands in a value
  // the reader skips.
  const std::string text = R"({"v":1,"run_id":"run-1","source_id":"src-1","sha256":")" +
                           packet.sha256 + R"(","byte_length":)" +
                           std::to_string(packet.byte_length) + R"(,"sealed":)" +
                           qm_base::to_json_text(packet.sealed) + "}";
  ASSERT_OK(open_archive(text, private_b64, "run-1", "src-1"));
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string changed = text;
    changed[i] = static_cast<char>(changed[i] ^ 0x01);
    EXPECT_IS_ERROR(open_archive(changed, private_b64, "run-1", "src-1")) << i << ": " << changed;
  }
}

}  // namespace
}  // namespace qm_deident::primora_crypto
