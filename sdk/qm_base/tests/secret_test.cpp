// Secret containers: ownership, explicit copies, wiping helpers, constant-time
// comparison and the absence of any way to print a secret.
#include "qm_base/secret.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using qm_base::SecretArray;
using qm_base::SecretBytes;

std::vector<std::uint8_t> bytes_of(std::span<const std::uint8_t> span) {
  return {span.begin(), span.end()};
}

template <class T>
concept Streamable = requires(std::ostream& out, const T& value) {
  out << value;
};
template <class T>
concept EqualityComparable = requires(const T& a, const T& b) {
  a == b;
};

static_assert(!std::is_copy_constructible_v<SecretBytes> &&
              !std::is_copy_assignable_v<SecretBytes>);
static_assert(std::is_nothrow_move_constructible_v<SecretBytes>);
static_assert(!fmt::is_formattable<SecretBytes>::value);
static_assert(!fmt::is_formattable<SecretArray<32>>::value);
static_assert(!Streamable<SecretBytes> && !Streamable<SecretArray<16>>);
static_assert(!EqualityComparable<SecretBytes> && !EqualityComparable<SecretArray<16>>);
static_assert(qm_base::is_secret_v<const SecretBytes&> && qm_base::is_secret_v<SecretArray<8>>);
static_assert(!qm_base::is_secret_v<std::vector<std::uint8_t>>);

TEST(SecretBytes, ConstructsZeroedOrFromBytes) {
  SecretBytes zeroed(4);
  EXPECT_EQ(bytes_of(zeroed.span()), std::vector<std::uint8_t>(4, 0));
  const std::vector<std::uint8_t> source{1, 2, 3};
  SecretBytes copy(source);
  EXPECT_EQ(bytes_of(copy.span()), source);
  EXPECT_EQ(bytes_of(SecretBytes::from_string("ab").span()), (std::vector<std::uint8_t>{'a', 'b'}));
  EXPECT_TRUE(SecretBytes().empty());
  EXPECT_EQ(SecretBytes().data(), nullptr);
}

TEST(SecretBytes, MoveHandsOverAndLeavesSourceEmpty) {
  SecretBytes a(std::vector<std::uint8_t>{9, 8, 7});
  const std::uint8_t* buffer = a.data();
  SecretBytes b(std::move(a));
  EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is the contract
  EXPECT_EQ(b.data(), buffer);
  SecretBytes c(std::vector<std::uint8_t>{1});
  c = std::move(b);
  EXPECT_TRUE(b.empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(bytes_of(c.span()), (std::vector<std::uint8_t>{9, 8, 7}));
  SecretBytes& same = c;  // through a reference, so the compiler does not refuse the self-move
  c = std::move(same);    // self-move keeps the bytes
  EXPECT_EQ(c.size(), 3u);
}

TEST(SecretBytes, CloneIsIndependent) {
  SecretBytes a(std::vector<std::uint8_t>{1, 2});
  SecretBytes b = a.clone();
  b.data()[0] = 5;
  EXPECT_EQ(a.data()[0], 1);
  EXPECT_NE(a.data(), b.data());
}

TEST(SecretBytes, ResizeKeepsPrefixAndZeroFillsGrowth) {
  SecretBytes s(std::vector<std::uint8_t>{1, 2, 3});
  s.resize(5);
  EXPECT_EQ(bytes_of(s.span()), (std::vector<std::uint8_t>{1, 2, 3, 0, 0}));
  s.resize(2);
  EXPECT_EQ(bytes_of(s.span()), (std::vector<std::uint8_t>{1, 2}));
  s.resize(0);
  EXPECT_TRUE(s.empty());
  s.clear();
  EXPECT_TRUE(s.empty());
}

TEST(SecretArray, MoveWipesSource) {
  const std::array<std::uint8_t, 4> source{1, 2, 3, 4};
  SecretArray<4> a{std::span<const std::uint8_t, 4>(source)};
  SecretArray<4> b(std::move(a));
  // NOLINTNEXTLINE(bugprone-use-after-move): the moved-from source is what the test looks at
  const std::vector<std::uint8_t> left = bytes_of(a.span());
  EXPECT_EQ(left, std::vector<std::uint8_t>(4, 0));
  EXPECT_EQ(bytes_of(b.span()), (std::vector<std::uint8_t>{1, 2, 3, 4}));
  SecretArray<4> c = b.clone();
  EXPECT_TRUE(qm_base::ct_equal(b, c));
}

TEST(Wipe, ZeroesSpansAndEmptiesContainers) {
  std::vector<std::uint8_t> bytes{1, 2, 3};
  qm_base::wipe(std::span<std::uint8_t>(bytes));
  EXPECT_EQ(bytes, std::vector<std::uint8_t>(3, 0));
  qm_base::wipe(std::span<std::uint8_t>());

  std::string phrase(100, 'x');
  const auto capacity = phrase.capacity();
  phrase.resize(3);
  qm_base::wipe(phrase);
  EXPECT_TRUE(phrase.empty());
  EXPECT_EQ(phrase.capacity(), capacity);  // wiped in place, not reallocated

  std::vector<std::uint8_t> vector{4, 5};
  qm_base::wipe(vector);
  EXPECT_TRUE(vector.empty());
}

TEST(CtEqual, ComparesLengthAndEveryByte) {
  struct Case {
    std::vector<std::uint8_t> a, b;
    bool equal;
  };
  const std::vector<Case> cases = {
      {{}, {}, true},
      {{1, 2, 3}, {1, 2, 3}, true},
      {{1, 2, 3}, {0, 2, 3}, false},  // first byte differs
      {{1, 2, 3}, {1, 2, 4}, false},  // last byte differs
      {{1, 2, 3}, {1, 2}, false},     // prefix
      {{}, {0}, false},               // empty against one zero byte
      {{0x80}, {0x00}, false},        // high bit only
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qm_base::ct_equal(c.a, c.b), c.equal);
    EXPECT_EQ(qm_base::ct_equal(c.b, c.a), c.equal);
  }
  EXPECT_TRUE(qm_base::ct_equal(SecretBytes::from_string("k"), SecretBytes::from_string("k")));
}

}  // namespace
