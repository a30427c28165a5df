// Random bytes from the kernel, the retry and failure paths of the reader,
// and version-4 UUIDs.
#include "qm_base/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "qm_base/testing.h"

namespace {

TEST(Random, FillsRequestedLengths) {
  for (std::size_t size : {0u, 1u, 33u, 1000u, 70000u}) {
    ASSERT_OK_AND_ASSIGN(const auto bytes, qm_base::random_vector(size));
    EXPECT_EQ(bytes.size(), size);
  }
  ASSERT_OK_AND_ASSIGN(const auto a, qm_base::random_vector(32));
  ASSERT_OK_AND_ASSIGN(const auto b, qm_base::random_vector(32));
  EXPECT_NE(a, b);
  ASSERT_OK_AND_ASSIGN(const qm_base::SecretBytes secret, qm_base::random_secret(32));
  EXPECT_EQ(secret.size(), 32u);
}

// A fake source scripted per call: a positive number delivers that many
// bytes of 0xAB, a negative one fails with that errno.
std::vector<long> g_script;
std::size_t g_calls = 0;
ssize_t scripted_source(void* buffer, std::size_t length, unsigned int) {
  const long action = g_calls < g_script.size() ? g_script[g_calls] : static_cast<long>(length);
  ++g_calls;
  if (action < 0) {
    errno = static_cast<int>(-action);
    return -1;
  }
  const auto count = std::min(static_cast<std::size_t>(action), length);
  std::memset(buffer, 0xAB, count);
  return static_cast<ssize_t>(count);
}

TEST(Random, RetriesInterruptsAndShortReadsButReportsFailures) {
  struct Case {
    std::vector<long> script;
    bool ok;
    int error_number;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{-EINTR, 3, -EINTR, 2, 5}, true, 0, ""},  // interrupted and short reads add up to 10
      // NOLINTNEXTLINE(concurrency-mt-unsafe): the table is built before any thread starts
      {{-EIO}, false, EIO, "random source failed: " + std::string(std::strerror(EIO))},
      // a failure after partial progress is still a failure
      // NOLINTNEXTLINE(concurrency-mt-unsafe): the table is built before any thread starts
      {{4, -ENOSYS}, false, ENOSYS, "random source failed: " + std::string(std::strerror(ENOSYS))},
      // no progress is a failure, not a spin
      {{0}, false, 0, "random source failed: no bytes returned"},
  };
  for (const auto& c : cases) {
    g_script = c.script;
    g_calls = 0;
    std::vector<std::uint8_t> out(10);
    auto result = qm_base::detail::random_bytes_from(&scripted_source, out);
    if (c.ok) {
      ASSERT_OK(result);
      EXPECT_EQ(out, std::vector<std::uint8_t>(10, 0xAB));
    } else {
      const auto kind = c.error_number == 0 ? qm_base::RandomErrorKind::NoBytes
                                            : qm_base::RandomErrorKind::System;
      ASSERT_ERROR(result, kind, c.message);
      EXPECT_EQ(result.error().error_number, c.error_number);
    }
  }
}

TEST(Uuid, IsLowerCaseVersion4WithRfcVariant) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    ASSERT_OK_AND_ASSIGN(const std::string text, qm_base::uuid_v4());
    ASSERT_EQ(text.size(), 36u);
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
      if (pos == 8 || pos == 13 || pos == 18 || pos == 23) {
        EXPECT_EQ(text[pos], '-');
      } else {
        EXPECT_TRUE((text[pos] >= '0' && text[pos] <= '9') ||
                    (text[pos] >= 'a' && text[pos] <= 'f'))
            << text;
      }
    }
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
    seen.insert(text);
  }
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
