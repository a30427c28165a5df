#include "qm_base/result.h"

#include <gtest/gtest.h>

#include "qm_base/testing.h"

namespace {

enum class SampleError { kBad };

qm_base::Result<int, SampleError> half(int v) {
  if (v % 2 != 0) return qm_base::make_unexpected(SampleError::kBad);
  return v / 2;
}

TEST(Result, CarriesValueOrError) {
  ASSERT_OK_AND_ASSIGN(const int two, half(4));
  EXPECT_EQ(two, 2);
  const auto odd = half(3);
  ASSERT_IS_ERROR(odd);
  EXPECT_EQ(odd.error(), SampleError::kBad);
}

TEST(Result, ProgrammingErrorKeepsItsMessage) {
  try {
    throw qm_base::ProgrammingError("vocabulary names unknown domain \"x\"");
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "vocabulary names unknown domain \"x\"");
  }
}

}  // namespace
