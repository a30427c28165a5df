#include "qm_base/result.h"

#include <gtest/gtest.h>

namespace {

enum class SampleError { kBad };

qm_base::Result<int, SampleError> half(int v) {
  if (v % 2 != 0) return qm_base::make_unexpected(SampleError::kBad);
  return v / 2;
}

TEST(Result, CarriesValueOrError) {
  EXPECT_EQ(half(4).value(), 2);
  ASSERT_FALSE(half(3).has_value());
  EXPECT_EQ(half(3).error(), SampleError::kBad);
}

TEST(Result, ProgrammingErrorKeepsItsMessage) {
  try {
    throw qm_base::ProgrammingError("vocabulary names unknown domain \"x\"");
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "vocabulary names unknown domain \"x\"");
  }
}

}  // namespace
