// The environment seam: the system source, and the test environment's fixed
// clock, scripted bytes and failure at a chosen draw.
#include "qm_base/env.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "qm_base/testing.h"

namespace qm_base {
namespace {

TEST(Env, SystemDrawsFromTheOperatingSystem) {
  std::array<std::uint8_t, 32> a{};
  std::array<std::uint8_t, 32> b{};
  ASSERT_OK(Env::system().random_bytes(a));
  ASSERT_OK(Env::system().random_bytes(b));
  EXPECT_NE(a, b);
  EXPECT_GT(Env::system().now().seconds, 1'600'000'000);
}

TEST(TestEnv, ClockStandsStillUntilMoved) {
  TestEnv env(UnixTime{1'700'000'000, 0});
  EXPECT_EQ(env.now(), (UnixTime{1'700'000'000, 0}));
  env.fixed_clock().advance_millis(301'000);
  EXPECT_EQ(env.clock().now_unix_seconds(), 1'700'000'301);
}

TEST(TestEnv, ScriptedBytesComeFirstThenTheSystemSource) {
  TestEnv env;
  const std::uint8_t scripted[] = {1, 2, 3};
  env.script(scripted);
  std::array<std::uint8_t, 2> first{};
  ASSERT_OK(env.random_bytes(first));
  EXPECT_EQ(first, (std::array<std::uint8_t, 2>{1, 2}));
  std::array<std::uint8_t, 33> second{};
  ASSERT_OK(env.random_bytes(second));
  EXPECT_EQ(second[0], 3);
  EXPECT_EQ(env.random_calls(), 2u);
}

TEST(TestEnv, FailsExactlyAtTheChosenDraw) {
  TestEnv env;
  env.fail_at_call(2, EIO);
  std::array<std::uint8_t, 8> out{};
  EXPECT_OK(env.random_bytes(out));
  auto failed = env.random_bytes(out);
  ASSERT_IS_ERROR(failed);
  EXPECT_EQ(failed.error().error_number, EIO);
  EXPECT_OK(env.random_bytes(out));
  EXPECT_EQ(env.random_calls(), 3u);
}

}  // namespace
}  // namespace qm_base
