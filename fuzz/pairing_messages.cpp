// Pairing messages from the other device. The first input byte picks where
// the rest goes:
//   0: the joiner's hello, as received;
//   1: the initiator's reveal, as received after a real hello;
//   2: the plaintext of stage 1a, sealed to a joiner by this target playing
//      the initiator (so the joiner opens it and reads the fuzzer's bytes);
//   3: the plaintext of the factor message, sealed to an initiator by this
//      target playing the joiner, after a real stage 1a.
// Every message must end as a value; a machine that refuses one is aborted.
#include <sodium.h>

#include <array>
#include <cstdint>
#include <string>

#include "crypto_keys.h"
#include "fuzz_check.h"
#include "qm_crypto/pairing.h"
#include "qm_crypto/pairing_initiator.h"
#include "qm_crypto/pairing_joiner.h"
#include "qm_crypto/testing_backend.h"

namespace dp = qm_crypto::device_pairing;
using qm_crypto::Bytes;
using qm_crypto::ByteView;

namespace {

constexpr std::uint64_t kNow = 1'700'000'000;
constexpr std::string_view kInitiatorDid = "did:zephrane:initiator";

const qm_crypto::testing::TestCryptoBackend& backend() {
  static const qm_crypto::testing::TestCryptoBackend b;
  return b;
}

const qm_crypto::DidKeyPair& device_key() {
  static const qm_crypto::DidKeyPair key =
      qm_fuzz::fixed_key_pair(0x33, qm_crypto::DidSubjectClass::Device);
  return key;
}

// The X25519 key this target uses when it plays one side.
struct Ephemeral {
  std::array<std::uint8_t, 32> secret{};
  dp::X25519PublicKey public_key{};
  Ephemeral() {
    secret.fill(0x44);
    crypto_scalarmult_base(public_key.data(), secret.data());
  }
};

void append_lp(Bytes& out, ByteView field) {
  const auto n = static_cast<std::uint32_t>(field.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(n >> shift));
  out.insert(out.end(), field.begin(), field.end());
}

dp::PairingChannel channel_of(const Ephemeral& own, const dp::X25519PublicKey& peer,
                              const dp::Hash32& transcript_hash) {
  dp::PairingChannel channel;
  FUZZ_CHECK(
      crypto_scalarmult(channel.shared_secret.span().data(), own.secret.data(), peer.data()) == 0);
  channel.transcript_hash = transcript_hash;
  return channel;
}

void joiner_hello(ByteView message) {
  auto joiner = dp::Joiner::create(device_key().public_key(), kNow);
  FUZZ_CHECK(joiner.has_value());
  if (!joiner->receive_hello(message, kNow)) {
    FUZZ_CHECK(joiner->phase() == dp::PairingPhase::Aborted);
  }
}

void initiator_reveal(ByteView message) {
  auto joiner = dp::Joiner::create(device_key().public_key(), kNow);
  FUZZ_CHECK(joiner.has_value());
  auto initiator = dp::Initiator::from_qr_text(joiner->qr_text(), kInitiatorDid, kNow);
  FUZZ_CHECK(initiator.has_value());
  FUZZ_CHECK(initiator->hello(kNow).has_value());
  if (!initiator->receive_reveal(message, kNow)) {
    FUZZ_CHECK(initiator->phase() == dp::PairingPhase::Aborted);
  }
}

void joiner_stage1a(ByteView plaintext) {
  auto joiner = dp::Joiner::create(device_key().public_key(), kNow);
  FUZZ_CHECK(joiner.has_value());
  const Ephemeral own;
  Bytes hello = {dp::kProtocolVersion, dp::kind::kHello};
  append_lp(hello, own.public_key);
  append_lp(hello, qm_base::as_bytes(kInitiatorDid));
  auto reveal_message = joiner->receive_hello(hello, kNow);
  FUZZ_CHECK(reveal_message.has_value() && reveal_message->size() == 2 + 4 + 32);
  const ByteView reveal = ByteView(*reveal_message).subspan(6);
  const auto transcript_hash =
      dp::transcript(joiner->qr_form(), own.public_key, kInitiatorDid, reveal);
  const auto channel = channel_of(own, joiner->payload().ephemeral_public_key, transcript_hash);
  auto sealed = dp::seal_message(backend(), channel, dp::kind::kStage1a, plaintext);
  FUZZ_CHECK(sealed.has_value());
  if (!joiner->receive_stage1a(backend(), *sealed, kNow)) {
    FUZZ_CHECK(joiner->phase() == dp::PairingPhase::Aborted);
  }
}

void initiator_factor(ByteView plaintext) {
  const Ephemeral own;
  dp::Hash32 reveal{};
  reveal.fill(0x55);
  dp::QrPayload qr;
  qr.ephemeral_public_key = own.public_key;
  qr.commitment = dp::commitment(reveal);
  qr.device_public_key = device_key().public_key();
  qr.issued_at = kNow;
  qr.expires_at = kNow + dp::kQrLifetimeSeconds;
  auto initiator = dp::Initiator::from_qr_text(qr.to_text(), kInitiatorDid, kNow);
  FUZZ_CHECK(initiator.has_value());
  auto hello = initiator->hello(kNow);
  FUZZ_CHECK(hello.has_value() && hello->size() >= 2 + 4 + 32);
  dp::X25519PublicKey initiator_public{};
  std::copy_n(hello->begin() + 6, 32, initiator_public.begin());

  Bytes reveal_message = {dp::kProtocolVersion, dp::kind::kReveal};
  append_lp(reveal_message, reveal);
  FUZZ_CHECK(initiator->receive_reveal(reveal_message, kNow).has_value());
  const auto transcript_hash = dp::transcript(qr.encode(), initiator_public, kInitiatorDid, reveal);
  FUZZ_CHECK(initiator->submit_code(dp::code_for_transcript(transcript_hash)) ==
             dp::CodeVerdict::Match);

  const std::array<std::uint8_t, 32> vmk = {1, 2, 3};
  const std::array<std::uint8_t, 32> shard1 = {4, 5, 6};
  const dp::DidKeyPairSigner signer(qm_fuzz::individual_key());
  dp::Stage1aInput input{vmk, "ref-1", Bytes{7, 7, 7}, 1};
  FUZZ_CHECK(initiator->seal_stage1a(backend(), signer, input, kNow).has_value());

  const auto channel = channel_of(own, initiator_public, transcript_hash);
  auto sealed = dp::seal_message(backend(), channel, dp::kind::kFactor, plaintext);
  FUZZ_CHECK(sealed.has_value());
  if (!initiator->receive_factor(backend(), *sealed, vmk, shard1, kNow)) {
    FUZZ_CHECK(initiator->phase() == dp::PairingPhase::Aborted);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > dp::kMaxMessageSize) return 0;
  const ByteView rest = qm_fuzz::bytes_of(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      joiner_hello(rest);
      break;
    case 1:
      initiator_reveal(rest);
      break;
    case 2:
      joiner_stage1a(rest);
      break;
    default:
      initiator_factor(rest);
      break;
  }
  return 0;
}
