// The local record client: sessions, expiry, status, presence proofs, QR
// content and vault errors, on a fixed clock.
#include "qm_corvalis/vyr_client.h"

#include <gtest/gtest.h>

#include "qm_base/testing.h"

namespace qm_corvalis {
namespace {

// 2024-03-15T12:00:00Z
constexpr std::int64_t kStart = 1710504000;

VYRClient client(const qm_base::TestEnv& env) {
  auto config = VYRConfig::make_default(env);
  if (!config) throw std::runtime_error("no config");
  return VYRClient(*config, env);
}

TEST(VYRConfig, Defaults) {
  ASSERT_OK_AND_ASSIGN(VYRConfig a, VYRConfig::make_default());
  ASSERT_OK_AND_ASSIGN(VYRConfig b, VYRConfig::make_default());
  EXPECT_EQ(a.session_duration_secs, 300);
  EXPECT_TRUE(a.flag);
  EXPECT_NE(a.vyr_id, b.vyr_id);
  const std::string text = a.vyr_id.to_string();
  ASSERT_EQ(text.size(), 36u);
  EXPECT_EQ(text[14], '4');
  EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos);

  // A failing random source is an error, never a weaker identifier.
  qm_base::TestEnv env;
  env.fail_at_call(2);
  EXPECT_IS_ERROR(VYRConfig::make_default(env));
}

TEST(VYRClient, UnlockRemainingAndExpiry) {
  qm_base::TestEnv env(qm_base::UnixTime{kStart, 0});
  VYRClient c = client(env);
  EXPECT_EQ(c.state(), VYRState::Locked);
  EXPECT_FALSE(c.check_session_expired());  // no session: nothing changes
  EXPECT_EQ(c.state(), VYRState::Locked);

  const UnlockResult first = c.unlock_local(UnlockMethod::Biometric);
  ASSERT_TRUE(first.success);
  ASSERT_TRUE(first.session);
  EXPECT_EQ(first.session->unlocked_at, "2024-03-15T12:00:00+00:00");
  EXPECT_EQ(first.session->expires_at, "2024-03-15T12:05:00+00:00");
  EXPECT_TRUE(c.is_unlocked());
  EXPECT_EQ(c.session()->time_remaining_seconds(env.clock()), 300);
  env.fixed_clock().advance_millis(1);
  EXPECT_EQ(c.session()->time_remaining_seconds(env.clock()), 299);

  // A second unlock replaces the session.
  const UnlockResult second = c.unlock_local(UnlockMethod::Passphrase);
  ASSERT_TRUE(second.success);
  EXPECT_NE(second.session->session_id, first.session->session_id);
  EXPECT_EQ(c.session()->expires_at, "2024-03-15T12:05:00.001+00:00");

  // At the expiry instant the session is no longer active.
  env.fixed_clock().set(qm_base::UnixTime{kStart + 300, 1'000'000});
  EXPECT_FALSE(c.is_unlocked());
  EXPECT_EQ(qm_base::json_text(c.get_status()),
            R"({"session_remaining_seconds":0,"state":"Unlocked","unlocked":false,"vyr_id":")" +
                c.config().vyr_id.to_string() + R"("})");
  EXPECT_TRUE(c.check_session_expired());
  EXPECT_EQ(c.state(), VYRState::Expired);
  EXPECT_FALSE(c.session());
  EXPECT_EQ(c.get_status()["session_remaining_seconds"], 0);

  EXPECT_TRUE(c.lock());
  EXPECT_EQ(c.state(), VYRState::Locked);
  EXPECT_TRUE(c.lock());
}

TEST(VYRClient, UnreadableExpiryAndFailures) {
  UnlockSession session;
  session.expires_at = "soon";
  EXPECT_FALSE(session.is_active());
  EXPECT_EQ(session.time_remaining_seconds(), 0);

  qm_base::TestEnv env(qm_base::UnixTime{kStart, 0});
  VYRClient c = client(env);
  env.fail_at_call(1);
  const UnlockResult failed = c.unlock_local(UnlockMethod::Passphrase);
  EXPECT_FALSE(failed.success);
  EXPECT_TRUE(failed.error);
  EXPECT_EQ(c.state(), VYRState::Locked);

  VYRConfig config = c.config();
  config.session_duration_secs = std::numeric_limits<std::int64_t>::max();
  VYRClient overflowing(config, env);
  const UnlockResult out_of_range = overflowing.unlock_local(UnlockMethod::Passphrase);
  EXPECT_FALSE(out_of_range.success);
  EXPECT_EQ(out_of_range.error, "session length out of range");
}

TEST(PresenceProof, Recency) {
  qm_base::FixedClock clock(qm_base::UnixTime{kStart, 0});
  const LocalPresenceProof proof = create_presence_proof(PresenceMethod::Passcode, Uuid{}, clock);
  EXPECT_EQ(proof.proven_at, "2024-03-15T12:00:00+00:00");
  clock.advance_millis(500);
  EXPECT_TRUE(proof.is_recent(0, clock));
  EXPECT_FALSE(proof.is_recent(-1, clock));
  clock.advance_millis(1500);
  EXPECT_FALSE(proof.is_recent(1, clock));
  EXPECT_TRUE(proof.is_recent(2, clock));

  LocalPresenceProof future = proof;
  future.proven_at = "2030-01-01T00:00:00Z";
  EXPECT_TRUE(future.is_recent(0, clock));
  future.proven_at = "yesterday";
  EXPECT_FALSE(future.is_recent(1000, clock));
}

TEST(MobileAssistQR, Forms) {
  Uuid id;
  id.bytes[15] = 0xab;
  const MobileAssistQR qr{id, "c\"1", "E"};
  EXPECT_EQ(
      qr.to_json(),
      R"({"vyr_id":"00000000-0000-0000-0000-0000000000ab","challenge":"c\"1","expires_at":"E"})");
  EXPECT_EQ(
      qm_base::json_text(qr.to_qr_payload()),
      R"({"challenge":"c\"1","expires_at":"E","vyr_id":"00000000-0000-0000-0000-0000000000ab"})");
}

TEST(VaultError, Texts) {
  EXPECT_EQ(VaultError(VaultErrorKind::General).message(), "Vault error");
  EXPECT_EQ(VaultError(VaultErrorKind::NotBooted).message(), "Vault not booted");
  const VaultError failed = VaultError::request_failed(503, "upstream said no");
  EXPECT_EQ(failed.message(), "Vault request failed: HTTP 503");
  EXPECT_EQ(failed.status, 503);
  ASSERT_OK_AND_ASSIGN(auto status,
                       qm_base::read_json_text<StatusResponse>(R"({"state":"ok","node_count":3})"));
  EXPECT_EQ(status.node_count, 3u);
}

}  // namespace
}  // namespace qm_corvalis
