// Pairing building blocks: QR payload and text, commitment, transcript, code
// forms, envelope check, sealed channel and records.
#include "qm_crypto/pairing.h"

#include <gtest/gtest.h>
#include <qm_base/encoding.h>
#include <sodium.h>

#include "qm_base/testing.h"
#include "qm_crypto/crypto.h"
#include "qm_crypto/testing_backend.h"

namespace qm_crypto::device_pairing {
namespace {

using Kind = PairingError::Kind;

// A QR payload with a real X25519 key and a real device key.
QrPayload sample_payload(std::uint64_t issued_at) {
  QrPayload p;
  if (sodium_init() < 0) throw std::runtime_error("libsodium");
  std::uint8_t secret[32];
  randombytes_buf(secret, sizeof secret);
  crypto_scalarmult_base(p.ephemeral_public_key.data(), secret);
  p.commitment = commitment(Hash32{7});
  p.device_public_key = DidKeyPair::generate_device().public_key();
  p.issued_at = issued_at;
  p.expires_at = issued_at + 300;
  return p;
}

TEST(PairingQr, EncodeTextRoundTrip) {
  const QrPayload p = sample_payload(1'700'000'000);
  const auto form = p.encode();
  EXPECT_EQ(std::string(form.begin(), form.begin() + 4), "ZPPQ");
  EXPECT_EQ(form[4], 1);
  EXPECT_EQ(form[5], 1);
  const std::string text = p.to_text();
  EXPECT_EQ(text.size(), 163u);
  EXPECT_TRUE(text.starts_with("ZPPQ1"));
  auto back = QrPayload::from_text(text);
  ASSERT_OK(back);
  EXPECT_EQ(*back, p);
}

TEST(PairingQr, StrictDecoding) {
  const QrPayload p = sample_payload(1'700'000'000);
  const std::string text = p.to_text();
  EXPECT_ERROR_KIND(QrPayload::from_text(text + "=="), Kind::QrMalformed);
  // 118 bytes leave 2 data bits of the last character unused: set one.
  std::string dirty = text;
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  dirty.back() = alphabet[(alphabet.find(dirty.back()) | 1)];
  EXPECT_ERROR_KIND(QrPayload::from_text(dirty), Kind::QrMalformed);
  EXPECT_ERROR_KIND(QrPayload::from_text("ZPPQ2" + text.substr(5)), Kind::QrMalformed);
  EXPECT_ERROR_KIND(QrPayload::from_text("ZPPQ"), Kind::QrMalformed);
  EXPECT_ERROR_KIND(QrPayload::from_text("ZPPQ1!!!!"), Kind::QrMalformed);

  auto form = p.encode();
  Bytes bytes(form.begin(), form.end());
  bytes[4] = 2;
  EXPECT_ERROR_KIND(QrPayload::decode(bytes), Kind::QrUnsupportedVersion);
  bytes.pop_back();
  EXPECT_ERROR_KIND(QrPayload::decode(bytes), Kind::QrUnsupportedVersion);
  bytes[4] = 1;
  EXPECT_ERROR_KIND(QrPayload::decode(bytes), Kind::QrMalformed);
  EXPECT_ERROR_KIND(QrPayload::decode(Bytes{'Z', 'P', 'P', 'Q', 1}), Kind::QrMalformed);
  EXPECT_ERROR_KIND(
      QrPayload::from_text("ZPPQ1" + qm_base::base64_encode(bytes, qm_base::Base64Alphabet::kUrl,
                                                            qm_base::Base64Padding::kUnpadded)),
      Kind::QrMalformed);
}

TEST(PairingQr, InitiatorValidityWindow) {
  const std::uint64_t now = 1'700'000'000;
  struct Case {
    const char* name;
    std::uint64_t issued_at;
    std::uint64_t expires_at;
    std::uint64_t now;
    std::optional<Kind> expected;
  };
  const Case cases[] = {
      {"issued 60 s ahead", now + 60, now + 360, now, std::nullopt},
      {"issued 61 s ahead", now + 61, now + 361, now, Kind::QrNotYetValid},
      {"now at expiry", now, now + 300, now + 300, std::nullopt},
      {"one second late", now, now + 300, now + 301, Kind::QrExpired},
      {"301-second window", now, now + 301, now, Kind::QrMalformed},
      {"expires before issue", now, now - 1, now, Kind::QrMalformed},
      {"near the end of time", UINT64_MAX - 10, UINT64_MAX, UINT64_MAX - 5, std::nullopt},
  };
  for (const auto& c : cases) {
    QrPayload p = sample_payload(c.issued_at);
    p.expires_at = c.expires_at;
    auto result = p.check_for_initiator(c.now);
    if (c.expected) {
      ASSERT_IS_ERROR(result) << c.name;
      EXPECT_EQ(result.error().kind, *c.expected) << c.name;
    } else {
      EXPECT_OK(result) << c.name;
    }
  }
  QrPayload other = sample_payload(now);
  other.ceremony = 2;
  other.expires_at = now + 400;  // the ceremony is judged first
  EXPECT_ERROR_KIND(other.check_for_initiator(now), Kind::QrWrongCeremony);
  QrPayload weak_device = sample_payload(now);
  weak_device.device_public_key = Ed25519PublicKey{1};
  EXPECT_ERROR_KIND(weak_device.check_for_initiator(now), Kind::InvalidKey);
  QrPayload zero_ephemeral = sample_payload(now);
  zero_ephemeral.ephemeral_public_key = X25519PublicKey{};
  EXPECT_ERROR_KIND(zero_ephemeral.check_for_initiator(now), Kind::InvalidKey);
}

TEST(PairingCode, DisplayForms) {
  EXPECT_EQ(code_digits(7), "000007");
  EXPECT_EQ(code_digits(42), "000042");
  EXPECT_EQ(code_digits(999999), "999999");
  EXPECT_EQ(code_glyphs(999999), (std::array<std::uint8_t, 4>{30, 16, 17, 31}));
  EXPECT_EQ(code_glyphs(0), (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
}

TEST(PairingCode, DerivedFromTranscript) {
  const Hash32 t = transcript(Bytes(118, 1), X25519PublicKey{2}, "did:zephrane:i", Bytes(32, 3));
  const auto okm = hkdf_sha256_32(t, as_bytes("zp-tdpair-code-v1"), as_bytes("code"));
  std::uint64_t head = 0;
  for (int i = 0; i < 8; ++i) head = (head << 8) | okm.data()[i];
  EXPECT_EQ(code_for_transcript(t), head % 1000000);

  // The transcript is SHA-256 over the five length-prefixed fields.
  Bytes framed;
  auto lp = [&framed](ByteView b) {
    const auto n = static_cast<std::uint32_t>(b.size());
    framed.insert(framed.end(),
                  {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                   static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)});
    framed.insert(framed.end(), b.begin(), b.end());
  };
  lp(as_bytes("zp-tdpair-transcript-v1"));
  lp(Bytes(118, 1));
  lp(X25519PublicKey{2});
  lp(as_bytes("did:zephrane:i"));
  lp(Bytes(32, 3));
  EXPECT_EQ(t, hash_sha256_bytes(framed));
}

TEST(PairingCommitment, RevealOpensAndTag) {
  const Hash32 reveal{1, 2, 3};
  const Hash32 c = commitment(reveal);
  Bytes preimage(as_bytes("zp-tdpair-commit-v1").begin(), as_bytes("zp-tdpair-commit-v1").end());
  preimage.insert(preimage.end(), reveal.begin(), reveal.end());
  EXPECT_EQ(c, hash_sha256_bytes(preimage));
  EXPECT_TRUE(reveal_opens(reveal, c));
  EXPECT_FALSE(reveal_opens(ByteView(reveal).first(31), c));
  Hash32 other = reveal;
  other[31] ^= 1;
  EXPECT_FALSE(reveal_opens(other, c));

  Bytes tag_input(as_bytes("zp-tdpair-tag-v1").begin(), as_bytes("zp-tdpair-tag-v1").end());
  tag_input.insert(tag_input.end(), c.begin(), c.end());
  const auto digest = hash_sha256_bytes(tag_input);
  EXPECT_EQ(advertised_tag(c), qm_base::hex_encode(ByteView(digest.data(), 8)));
  EXPECT_FALSE(is_contributory_point(X25519PublicKey{}));
  EXPECT_FALSE(is_contributory_point(X25519PublicKey{1}));  // u = 1, a point of order 4
  EXPECT_FALSE(is_contributory_point(Bytes(31, 9)));
}

TEST(PairingEnvelope, Checks) {
  Bytes max(65536, 0);
  max[0] = 1;
  max[1] = 3;
  auto ok = check_envelope(PairingPhase::AwaitingStage1a, max, 3, PairingPhase::AwaitingStage1a);
  ASSERT_OK(ok);
  EXPECT_EQ(ok->size(), 65534u);
  Bytes over = max;
  over.push_back(0);
  const Bytes malformed[] = {over, Bytes{1}, Bytes{2, 3}, Bytes{1, 9}, Bytes{1, 0}};
  for (const auto& m : malformed) {
    EXPECT_ERROR_KIND(
        check_envelope(PairingPhase::AwaitingStage1a, m, 3, PairingPhase::AwaitingStage1a),
        Kind::MessageMalformed);
  }
  EXPECT_ERROR_KIND(check_envelope(PairingPhase::Aborted, over, 3, PairingPhase::AwaitingStage1a),
                    Kind::Aborted);
  EXPECT_ERROR_KIND(
      check_envelope(PairingPhase::AwaitingStage1a, Bytes{1, 5}, 3, PairingPhase::AwaitingStage1a),
      Kind::UnexpectedMessage);
  EXPECT_ERROR_KIND(
      check_envelope(PairingPhase::AwaitingHello, Bytes{1, 3}, 3, PairingPhase::AwaitingStage1a),
      Kind::UnexpectedMessage);

  const std::pair<Bytes, PairingAbortReason> aborts[] = {
      {{1, 15, 3}, PairingAbortReason::TimedOut},
      {{1, 15, 1}, PairingAbortReason::Cancelled},
      {{1, 15, 5}, PairingAbortReason::FactorRejected},
      {{1, 15, 0}, PairingAbortReason::ProtocolError},
      {{1, 15, 6}, PairingAbortReason::ProtocolError},
      {{1, 15, 2, 0}, PairingAbortReason::ProtocolError},
      {{1, 15}, PairingAbortReason::ProtocolError},
  };
  for (const auto& [message, reason] : aborts) {
    auto result =
        check_envelope(PairingPhase::AwaitingHello, message, 1, PairingPhase::AwaitingHello);
    ASSERT_IS_ERROR(result);
    EXPECT_EQ(result.error(), PairingError::stopped(reason));
    EXPECT_ERROR_TEXT(result, "the other device stopped the ceremony");
  }
  EXPECT_EQ(abort_message(PairingAbortReason::Cancelled),
            (std::array<std::uint8_t, 3>{0x01, 0x0F, 0x01}));
  EXPECT_EQ(abort_message(PairingAbortReason::FactorRejected),
            (std::array<std::uint8_t, 3>{0x01, 0x0F, 0x05}));
}

class PairingChannelTest : public ::testing::Test {
 protected:
  testing::TestCryptoBackend backend;
  PairingChannel channel = make_channel();

  static PairingChannel make_channel() {
    PairingChannel c;
    std::fill(c.shared_secret.data(), c.shared_secret.data() + 32, 0x11);
    c.transcript_hash.fill(0x22);
    return c;
  }
};

TEST_F(PairingChannelTest, SealOpenAndKindBinding) {
  const Bytes plaintext = {'h', 'i'};
  auto sealed = seal_message(backend, channel, kind::kStage1a, plaintext);
  ASSERT_OK(sealed);
  ASSERT_EQ(sealed->size(), 2 + 24 + 2 + 16u);
  EXPECT_EQ((*sealed)[0], 1);
  EXPECT_EQ((*sealed)[1], 3);
  const ByteView payload = ByteView(*sealed).subspan(2);
  auto opened = open_message(backend, channel, kind::kStage1a, payload);
  ASSERT_OK(opened);
  EXPECT_TRUE(ct_equal(opened->span(), plaintext));
  // The key and the associated data both depend on the kind.
  EXPECT_ERROR_KIND(open_message(backend, channel, kind::kStage1b, payload), Kind::OpenFailed);
  PairingChannel other = make_channel();
  other.transcript_hash[0] ^= 1;
  EXPECT_ERROR_KIND(open_message(backend, other, kind::kStage1a, payload), Kind::OpenFailed);
  EXPECT_ERROR_KIND(open_message(backend, channel, kind::kStage1a, payload.first(39)),
                    Kind::OpenFailed);
}

// A backend whose random source or cipher misbehaves.
class BrokenBackend final : public VaultCryptoBackend {
 public:
  bool short_nonce = false;
  SecretBytes generate_vmk() const override { return SecretBytes(32); }
  Bytes generate_random(std::size_t n) const override { return Bytes(short_nonce ? n - 1 : n, 0); }
  VaultCryptoResult<Bytes> encrypt_aead(ByteView, ByteView, ByteView, ByteView) const override {
    return qm_base::make_unexpected(
        VaultCryptoError{VaultCryptoError::Kind::EncryptionFailed, "broken"});
  }
  VaultCryptoResult<SecretBytes> decrypt_aead(ByteView, ByteView, ByteView,
                                              ByteView) const override {
    ADD_FAILURE() << "the backend must not be asked to open a short payload";
    return qm_base::make_unexpected(VaultCryptoError{VaultCryptoError::Kind::DecryptionFailed, {}});
  }
  VaultCryptoResult<SecretBytes> derive_key_argon2id(ByteView, ByteView) const override {
    return SecretBytes(32);
  }
};

TEST_F(PairingChannelTest, SealingFailures) {
  BrokenBackend broken;
  EXPECT_ERROR(seal_message(broken, channel, kind::kDone, Bytes{1}), Kind::InvalidInput,
               "invalid input: seal failed");
  broken.short_nonce = true;
  EXPECT_ERROR_TEXT(seal_message(broken, channel, kind::kDone, Bytes{1}),
                    "invalid input: nonce source");
  EXPECT_ERROR_KIND(open_message(broken, channel, kind::kDone, Bytes(39, 0)), Kind::OpenFailed);
}

TEST_F(PairingChannelTest, RecordsAndKeys) {
  EXPECT_EQ(message_aad(kind::kProof, channel.transcript_hash).size(), 62u);
  EXPECT_EQ(device_record(channel.transcript_hash).size(), 59u);
  const Bytes record = proof_record(channel.transcript_hash, "did:x");
  EXPECT_EQ(record.size(), 4 + 18 + 4 + 32 + 4 + 5u);
  const Bytes stage = stage_record(kStage1aLabel, channel.transcript_hash, Bytes{9});
  EXPECT_EQ(stage.size(), 4 + 20 + 4 + 32 + 4 + 1u);

  Bytes info(channel.transcript_hash.begin(), channel.transcript_hash.end());
  const std::string_view label = "zp-devadd-key-done-v1";
  info.insert(info.end(), label.begin(), label.end());
  const auto expected =
      hkdf_sha256_32(channel.shared_secret.span(), as_bytes("zp-tdpair-key-v2"), info);
  const auto key = channel_key(channel.shared_secret.span(), channel.transcript_hash, label);
  EXPECT_TRUE(ct_equal(key.span(), expected.span()));

  const Hash32 a = factor_proof(Bytes(32, 5), 2, channel.transcript_hash, "did:j");
  EXPECT_NE(a, factor_proof(Bytes(32, 5), 3, channel.transcript_hash, "did:j"));
  EXPECT_NE(a, factor_proof(Bytes(32, 5), 2, channel.transcript_hash, "did:k"));
  EXPECT_EQ(PairingError::length("device DID", 128).message(),
            "invalid input: device DID must be 1..=128 bytes");
}

}  // namespace
}  // namespace qm_crypto::device_pairing
