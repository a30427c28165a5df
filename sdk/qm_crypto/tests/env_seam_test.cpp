// The environment seam of the cryptography core: every random draw and clock
// read goes through qm_base::Env, so a failing random source, scripted bytes
// and a fixed clock reach the operations that use them.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "qm_base/env.h"
#include "qm_base/testing.h"
#include "qm_crypto/attestation.h"
#include "qm_crypto/break_zeruz.h"
#include "qm_crypto/crypto.h"
#include "qm_crypto/mnemonic.h"
#include "qm_crypto/pairing_initiator.h"
#include "qm_crypto/pairing_joiner.h"
#include "qm_crypto/shamir.h"
#include "qm_crypto/srp.h"
#include "qm_crypto/testing_backend.h"
#include "qm_crypto/trusted_device.h"
#include "qm_crypto/vmk_wrap.h"

namespace qm_crypto {
namespace {

using qm_base::TestEnv;
using qm_base::UnixTime;

constexpr std::int64_t kNow = 1'700'000'000;  // 2023-11-14T22:13:20Z
constexpr const char* kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

TEST(EnvSeam, FailingRandomSourceIsAProgrammingErrorAndBuildsNothing) {
  const DidKeyPair device = DidKeyPair::generate_device();
  const X25519KeyPair recipient = X25519KeyPair::generate();
  testing::TestCryptoBackend backend;
  std::string qr_text;
  {
    auto joiner = device_pairing::Joiner::create(device.public_key(), kNow);
    ASSERT_OK(joiner);
    qr_text = joiner->qr_text();
  }
  const struct {
    const char* name;
    std::function<void(const qm_base::Env&)> draw;
  } cases[] = {
      {"nonce", [](const qm_base::Env& env) { (void)generate_nonce(24, env); }},
      {"key pair", [](const qm_base::Env& env) { (void)DidKeyPair::generate_individual(env); }},
      {"x25519 pair", [](const qm_base::Env& env) { (void)X25519KeyPair::generate(env); }},
      {"recovery code", [](const qm_base::Env& env) { (void)generate_recovery_code(env); }},
      {"memory12", [](const qm_base::Env& env) { (void)generate_fresh_memory12(env); }},
      {"shamir split",
       [](const qm_base::Env& env) { (void)shamir::split(Bytes(32, 7), 2, 3, env); }},
      {"srp handshake",
       [](const qm_base::Env& env) {
         (void)compute_srp_client_handshake(kPhrase, "did:zephrane:abc", Bytes(32, 1),
                                            Bytes(256, 2), env);
       }},
      {"emergency seal",
       [&](const qm_base::Env& env) {
         (void)break_zeruz::seal_emergency_subset(backend, Bytes(4, 1), recipient.public_key, env);
       }},
      {"joiner",
       [&](const qm_base::Env& env) {
         (void)device_pairing::Joiner::create(device.public_key(), kNow, env);
       }},
      {"initiator",
       [&](const qm_base::Env& env) {
         (void)device_pairing::Initiator::from_qr_text(qr_text, "did:zephrane:init", kNow, env);
       }},
      {"backend nonce",
       [](const qm_base::Env& env) {
         (void)testing::TestCryptoBackend(testing::Argon2Params{}, env).generate_random(24);
       }},
  };
  for (const auto& c : cases) {
    TestEnv env(UnixTime{kNow, 0});
    env.fail_at_call(1, EIO);
    EXPECT_THROW(c.draw(env), qm_base::ProgrammingError) << c.name;
    EXPECT_EQ(env.random_calls(), 1u) << c.name;
  }
  // The joiner's second draw (the reveal) fails as well as its first.
  TestEnv env(UnixTime{kNow, 0});
  env.fail_at_call(2);
  EXPECT_THROW((void)device_pairing::Joiner::create(device.public_key(), kNow, env),
               qm_base::ProgrammingError);
}

TEST(EnvSeam, ScriptedBytesGiveKnownOutputs) {
  TestEnv env;
  const Bytes zeros(16 + 26 + 4, 0);
  env.script(zeros);
  // 16 zero bytes are the BIP39 test vector "abandon ... about".
  ASSERT_OK_AND_ASSIGN(const std::string phrase, generate_fresh_memory12(env));
  EXPECT_EQ(phrase, kPhrase);
  // Every draw 0 picks the alphabet's first letter.
  EXPECT_EQ(generate_recovery_code(env), "AAAAA-AAAAA-AAAAA-AAAAA-AAAAAA");
  EXPECT_EQ(generate_nonce(4, env), Bytes(4, 0));
  env.script(Bytes{1, 2, 3});
  EXPECT_EQ(generate_nonce(3, env), (Bytes{1, 2, 3}));
}

TEST(EnvSeam, RecordsTakeTheirTimeFromTheClock) {
  TestEnv env(UnixTime{kNow, 0});
  const DidKeyPair individual = DidKeyPair::generate_individual(env);
  EXPECT_EQ(individual.did().created_at, "2023-11-14T22:13:20+00:00");
  const DidKeyPair device = DidKeyPair::generate_device(env);
  env.fixed_clock().advance_millis(1'500);
  ASSERT_OK_AND_ASSIGN(
      const DeviceAttestation attestation,
      endorse_device(individual, device.did().id, device.public_key(), DeviceRole::Writer, env));
  EXPECT_EQ(attestation.attested_at, "2023-11-14T22:13:21.500+00:00");
  ASSERT_OK_AND_ASSIGN(const DeviceRevocation revocation,
                       create_device_revocation(individual, device.did().id, "lost", env));
  EXPECT_EQ(revocation.revoked_at, "2023-11-14T22:13:21.500+00:00");
  ASSERT_OK_AND_ASSIGN(const TrustedDeviceQRPayload qr,
                       trusted_device::generate_qr_payload(individual, "data", 7, env));
  EXPECT_EQ(qr.timestamp, "2023-11-14T22:13:21.500+00:00");
}

TEST(EnvSeam, QrCodeExpiresOnTheFixedClock) {
  using device_pairing::Initiator;
  using device_pairing::Joiner;
  using Kind = device_pairing::PairingError::Kind;
  TestEnv env(UnixTime{kNow, 0});
  const DidKeyPair device = DidKeyPair::generate_device(env);
  ASSERT_OK_AND_ASSIGN(Joiner joiner,
                       Joiner::create(device.public_key(), env.clock().now_unix_seconds(), env));
  const std::string qr = joiner.qr_text();

  env.fixed_clock().advance_millis(300'000);  // the last second of the code's life
  EXPECT_OK(Initiator::from_qr_text(qr, "did:zephrane:init", env.clock().now_unix_seconds(), env));
  env.fixed_clock().advance_millis(1'000);
  EXPECT_ERROR(
      Initiator::from_qr_text(qr, "did:zephrane:init", env.clock().now_unix_seconds(), env),
      Kind::QrExpired, "QR code has expired");

  // A hello that arrives after the code expired ends the joiner.
  env.fixed_clock().set(UnixTime{kNow, 0});
  ASSERT_OK_AND_ASSIGN(Initiator initiator,
                       Initiator::from_qr_text(qr, "did:zephrane:init", kNow, env));
  ASSERT_OK_AND_ASSIGN(const Bytes hello, initiator.hello(kNow));
  env.fixed_clock().advance_millis(301'000);
  EXPECT_ERROR(joiner.receive_hello(hello, env.clock().now_unix_seconds()), Kind::QrExpired,
               "QR code has expired");
  EXPECT_EQ(joiner.phase(), device_pairing::PairingPhase::Aborted);
}

}  // namespace
}  // namespace qm_crypto
