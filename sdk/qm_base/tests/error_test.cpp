// The error shape, its table check and the propagation macros.
#include "qm_base/error.h"

#include <gtest/gtest.h>

#include <string>

#include "qm_base/result.h"
#include "qm_base/testing.h"

namespace sample {
enum class SampleErrorKind : std::uint8_t { Fixed, WithDetail, Trailing };
}  // namespace sample

template <>
struct qm_base::ErrorCases<sample::SampleErrorKind> {
  using K = sample::SampleErrorKind;
  static constexpr qm_base::ErrorCase<K> table[] = {
      {K::Fixed, "fixed", "The vault key is not right."},
      {K::WithDetail, "with_detail", "SQLite error: {}"},
      {K::Trailing, "trailing", "field `{}` is missing"},
  };
};

namespace sample {
struct SampleError : qm_base::Error<SampleErrorKind> {
  using Error::Error;
};
struct OtherError : qm_base::Error<SampleErrorKind> {
  using Error::Error;
};

template <class T>
using Res = qm_base::Result<T, SampleError>;

Res<int> half(int n) {
  if (n % 2 != 0) return qm_base::make_unexpected(SampleError(SampleErrorKind::WithDetail, "odd"));
  return n / 2;
}

Res<int> quarter(int n) {
  QM_TRY_ASSIGN(const int h, half(n));
  QM_TRY_ASSIGN(const int q, half(h));
  return q;
}

Res<void> check_even(int n) {
  QM_TRY(half(n));
  return {};
}

qm_base::Result<int, OtherError> quarter_other(int n) {
  const auto to_other = [](const SampleError& e) {
    return OtherError(SampleErrorKind::Trailing, e.detail);
  };
  QM_TRY_ASSIGN(int h, half(n), to_other);
  int q = 0;
  QM_TRY_ASSIGN(q, half(h), to_other);
  return q;
}
}  // namespace sample

namespace {
using sample::SampleError;
using sample::SampleErrorKind;

TEST(ErrorTest, MessageFillsTheDetailOrKeepsTheSentence) {
  const struct {
    SampleError error;
    std::string message;
    std::string_view code;
  } cases[] = {
      {SampleError(SampleErrorKind::Fixed), "The vault key is not right.", "fixed"},
      {SampleError(SampleErrorKind::Fixed, "diagnostic only"), "The vault key is not right.",
       "fixed"},
      {SampleError(SampleErrorKind::WithDetail, "disk I/O error"), "SQLite error: disk I/O error",
       "with_detail"},
      {SampleError(SampleErrorKind::WithDetail), "SQLite error: ", "with_detail"},
      {SampleError(SampleErrorKind::Trailing, "{}"), "field `{}` is missing", "trailing"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(c.error.code(), c.code);
  }
}

TEST(ErrorTest, EqualityIgnoresWhereTheErrorWasMade) {
  const SampleError a(SampleErrorKind::WithDetail, "x");
  const SampleError b(SampleErrorKind::WithDetail, "x");
  EXPECT_EQ(a, b);
  EXPECT_NE(a.where.line, b.where.line);
  EXPECT_NE(a, SampleError(SampleErrorKind::WithDetail, "y"));
  EXPECT_NE(a, SampleError(SampleErrorKind::Trailing, "x"));
}

TEST(ErrorTest, TableCheckRefusesBadTables) {
  using K = SampleErrorKind;
  constexpr qm_base::ErrorCase<K> out_of_order[] = {{K::WithDetail, "a", "x"},
                                                    {K::Fixed, "b", "y"}};
  constexpr qm_base::ErrorCase<K> repeated_code[] = {{K::Fixed, "a", "x"},
                                                     {K::WithDetail, "a", "y"}};
  constexpr qm_base::ErrorCase<K> not_snake[] = {{K::Fixed, "NotSnake", "x"}};
  constexpr qm_base::ErrorCase<K> two_holes[] = {{K::Fixed, "a", "{} and {}"}};
  constexpr qm_base::ErrorCase<K> good[] = {{K::Fixed, "a_1", "x"}, {K::WithDetail, "b", "{}"}};
  static_assert(!qm_base::error_table_is_valid(out_of_order));
  static_assert(!qm_base::error_table_is_valid(repeated_code));
  static_assert(!qm_base::error_table_is_valid(not_snake));
  static_assert(!qm_base::error_table_is_valid(two_holes));
  static_assert(qm_base::error_table_is_valid(good));
}

TEST(ErrorTest, TryPassesTheFirstErrorOn) {
  ASSERT_OK_AND_ASSIGN(const int q, sample::quarter(8));
  EXPECT_EQ(q, 2);
  EXPECT_ERROR(sample::quarter(6), SampleErrorKind::WithDetail, "SQLite error: odd");
  EXPECT_OK(sample::check_even(4));
  EXPECT_ERROR_KIND(sample::check_even(3), SampleErrorKind::WithDetail);
}

TEST(ErrorTest, TryMapsTheErrorWhenAskedTo) {
  ASSERT_OK_AND_ASSIGN(const int q, sample::quarter_other(12));
  EXPECT_EQ(q, 3);
  EXPECT_ERROR(sample::quarter_other(5), SampleErrorKind::Trailing, "field `odd` is missing");
  EXPECT_ERROR_TEXT(sample::quarter_other(10), "field `odd` is missing");
}

}  // namespace
