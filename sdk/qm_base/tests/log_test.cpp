// Log lines: routing to a sink or standard error, the level filter, one line
// per call, the syslog switch, and the refusal to format a secret.
#include "qm_base/log.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using qm_base::LogLevel;

struct Captured {
  LogLevel level;
  std::string component;
  std::string message;
};

template <class T>
concept CanLog = requires(T value) {
  qm_base::log_info("test", "{}", value);
};

static_assert(CanLog<int> && CanLog<const std::string&>);
static_assert(!CanLog<qm_base::SecretBytes&>);
static_assert(!CanLog<const qm_base::SecretBytes&>);
static_assert(!CanLog<qm_base::SecretArray<32>&>);

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { qm_base::set_log_level(LogLevel::debug); }
  void TearDown() override { qm_base::set_log_level(LogLevel::info); }
};

TEST_F(LogTest, SinkReceivesFormattedLinesAboveTheLevel) {
  std::vector<Captured> lines;
  qm_base::ScopedLogSink sink(
      [&](LogLevel level, std::string_view component, std::string_view message) {
        lines.push_back({level, std::string(component), std::string(message)});
      });
  qm_base::log_debug("kernel", "boot {} of {}", 1, "two");
  qm_base::set_log_level(LogLevel::warn);
  qm_base::log_info("kernel", "dropped");
  qm_base::log_warn("veyra/synthesis", "slow: {} ms", 1500);
  qm_base::log_error("vault", "line one\nline two\r");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].level, LogLevel::debug);
  EXPECT_EQ(lines[0].component, "kernel");
  EXPECT_EQ(lines[0].message, "boot 1 of two");
  EXPECT_EQ(lines[1].component, "veyra/synthesis");
  EXPECT_EQ(lines[1].message, "slow: 1500 ms");
  EXPECT_EQ(lines[2].level, LogLevel::error);
  EXPECT_EQ(lines[2].message, "line one\\nline two\\r");
}

TEST_F(LogTest, DefaultSinkWritesBracketedLinesToStandardError) {
  testing::internal::CaptureStderr();
  qm_base::log_info("kernel", "ready in {} ms", 12);
  qm_base::log_line(LogLevel::warn, "vault", "two\nlines");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[kernel] ready in 12 ms\n[vault] two\\nlines\n");
}

TEST_F(LogTest, ScopedSinkRestoresThePreviousOne) {
  int outer = 0;
  int inner = 0;
  qm_base::ScopedLogSink first([&](LogLevel, std::string_view, std::string_view) { ++outer; });
  {
    qm_base::ScopedLogSink second([&](LogLevel, std::string_view, std::string_view) { ++inner; });
    qm_base::log_info("c", "to inner");
  }
  qm_base::log_info("c", "to outer");
  EXPECT_EQ(inner, 1);
  EXPECT_EQ(outer, 1);
}

TEST(LogSyslog, OnlyTheValueOneTurnsItOn) {
  EXPECT_TRUE(qm_base::detail::syslog_requested("1"));
  for (const char* value : {static_cast<const char*>(nullptr), "", "0", "true", "11", " 1"}) {
    EXPECT_FALSE(qm_base::detail::syslog_requested(value)) << (value ? value : "unset");
  }
}

}  // namespace
