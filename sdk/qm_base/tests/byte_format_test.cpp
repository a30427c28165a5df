// The byte form: its layout for each basic type and its reading errors.
#include "qm_base/byte_format.h"

#include <gtest/gtest.h>

#include <cmath>

#include "qm_base/record.h"
#include "qm_base/testing.h"

namespace sample_bytes {
enum class EdgeType { kContains, kCites };
struct Pair {
  bool on = false;
  std::string text;
  std::optional<EdgeType> edge;
  bool operator==(const Pair&) const = default;
};
}  // namespace sample_bytes

template <>
struct qm_base::EnumTexts<sample_bytes::EdgeType> {
  static constexpr std::string_view name = "ZPEdgeType";
  static constexpr qm_base::EnumText<sample_bytes::EdgeType> table[] = {
      {"contains", sample_bytes::EdgeType::kContains}, {"cites", sample_bytes::EdgeType::kCites}};
};

template <>
struct qm_base::RecordFields<sample_bytes::Pair> {
  using P = sample_bytes::Pair;
  static constexpr std::string_view name = "Pair";
  static inline const auto fields = std::tuple{
      qm_base::required("on", &P::on),
      qm_base::required("text", &P::text),
      qm_base::optional("edge", &P::edge),
  };
};

namespace {

using Bytes = std::vector<std::uint8_t>;
using qm_base::ByteFormatErrorKind;
using sample_bytes::EdgeType;
using sample_bytes::Pair;

TEST(ByteFormat, LayoutOfTheBasicTypes) {
  EXPECT_EQ(qm_base::to_bytes(true), (Bytes{1}));
  EXPECT_EQ(qm_base::to_bytes(std::int8_t{-2}), (Bytes{0xFE}));
  EXPECT_EQ(qm_base::to_bytes(std::uint16_t{0x0102}), (Bytes{1, 2}));
  EXPECT_EQ(qm_base::to_bytes(std::int32_t{-1}), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(qm_base::to_bytes(std::uint64_t{0x0102030405060708}), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(qm_base::to_bytes(1.0f), (Bytes{0x3F, 0x80, 0, 0}));
  EXPECT_EQ(qm_base::to_bytes(-2.0), (Bytes{0xC0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(qm_base::to_bytes(std::string("hi")), (Bytes{0, 0, 0, 2, 'h', 'i'}));
  EXPECT_EQ(qm_base::to_bytes(Bytes{9, 8}), (Bytes{0, 0, 0, 2, 9, 8}));
  EXPECT_EQ(qm_base::to_bytes(std::vector<std::int16_t>{1, -1}),
            (Bytes{0, 0, 0, 2, 0, 1, 0xFF, 0xFF}));
  EXPECT_EQ(qm_base::to_bytes(std::map<std::string, bool>{{"a", true}}),
            (Bytes{0, 0, 0, 1, 0, 0, 0, 1, 'a', 1}));
  EXPECT_EQ(qm_base::to_bytes(std::optional<std::uint8_t>(7)), (Bytes{1, 7}));
  EXPECT_EQ(qm_base::to_bytes(Pair{true, "", EdgeType::kCites}),
            (Bytes{1, 0, 0, 0, 0, 1, 0, 0, 0, 2}));
}

TEST(ByteFormat, RoundTripsKeepEveryBit) {
  const double nan_bits = std::bit_cast<double>(std::uint64_t{0x7FF8000000000123});
  ASSERT_OK_AND_ASSIGN(const double d, qm_base::from_bytes<double>(qm_base::to_bytes(nan_bits)));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(d), 0x7FF8000000000123u);
  ASSERT_OK_AND_ASSIGN(const auto i, qm_base::from_bytes<std::int64_t>(qm_base::to_bytes(
                                         std::numeric_limits<std::int64_t>::min())));
  EXPECT_EQ(i, std::numeric_limits<std::int64_t>::min());
  const std::map<std::string, std::vector<std::optional<Pair>>> nested = {
      {"x", {std::nullopt, Pair{false, "é", std::nullopt}}}, {"y", {}}};
  ASSERT_OK_AND_ASSIGN(const auto back, qm_base::from_bytes<std::remove_const_t<decltype(nested)>>(
                                            qm_base::to_bytes(nested)));
  EXPECT_EQ(back, nested);
}

TEST(ByteFormat, MapKeepsTheLaterOfARepeatedKey) {
  const Bytes bytes = {0, 0, 0, 2, 0, 0, 0, 1, 'k', 1, 0, 0, 0, 1, 'k', 2};
  ASSERT_OK_AND_ASSIGN(const auto m,
                       (qm_base::from_bytes<std::map<std::string, std::uint8_t>>(bytes)));
  EXPECT_EQ(m, (std::map<std::string, std::uint8_t>{{"k", 2}}));
}

template <class T>
void expect_error(const Bytes& bytes, ByteFormatErrorKind kind, const std::string& text) {
  EXPECT_ERROR(qm_base::from_bytes<T>(bytes), kind, text) << ::testing::PrintToString(bytes);
}

TEST(ByteFormat, ReadingErrorTexts) {
  using K = ByteFormatErrorKind;
  expect_error<std::uint32_t>({1, 2}, K::NotEnoughBytes,
                              "not enough bytes remaining in buffer (2 < 4)");
  expect_error<std::string>({0, 0, 0, 5, 'a'}, K::NotEnoughBytes,
                            "not enough bytes remaining in buffer (1 < 5)");
  expect_error<std::string>({}, K::NotEnoughBytes, "not enough bytes remaining in buffer (0 < 4)");
  expect_error<bool>({2}, K::UnexpectedBoolean, "unexpected byte for Boolean");
  expect_error<std::optional<bool>>({2}, K::UnexpectedOptionTag, "unexpected tag byte for Option");
  expect_error<std::string>({0x80, 0, 0, 0}, K::NegativeLength,
                            "out of range integral type conversion attempted");
  expect_error<Bytes>({0xFF, 0xFF, 0xFF, 0xFF}, K::NegativeLength,
                      "out of range integral type conversion attempted");
  expect_error<std::vector<bool>>({0xFF, 0xFF, 0xFF, 0xFE}, K::NegativeLength,
                                  "out of range integral type conversion attempted");
  expect_error<std::map<std::string, bool>>({0x80, 0, 0, 0}, K::NegativeLength,
                                            "out of range integral type conversion attempted");
  // A count larger than the buffer fails on the first missing element.
  expect_error<std::vector<std::uint32_t>>({0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 9},
                                           K::NotEnoughBytes,
                                           "not enough bytes remaining in buffer (1 < 4)");
  expect_error<std::string>({0, 0, 0, 2, 'a', 0xFF}, K::InvalidUtf8,
                            "invalid utf-8 sequence of 1 bytes from index 1");
  expect_error<std::string>({0, 0, 0, 3, 0xE2, 0x82, 'x'}, K::InvalidUtf8,
                            "invalid utf-8 sequence of 2 bytes from index 0");
  expect_error<std::string>({0, 0, 0, 2, 0xED, 0xA0}, K::InvalidUtf8,  // a surrogate
                            "invalid utf-8 sequence of 1 bytes from index 0");
  expect_error<std::string>({0, 0, 0, 2, 0xC0, 0xAF}, K::InvalidUtf8,  // overlong
                            "invalid utf-8 sequence of 1 bytes from index 0");
  expect_error<std::string>({0, 0, 0, 3, 'a', 0xF0, 0x9F}, K::InvalidUtf8,
                            "incomplete utf-8 byte sequence from index 1");
  expect_error<EdgeType>({0, 0, 0, 0}, K::InvalidEnumValue, "Invalid ZPEdgeType enum value: 0");
  expect_error<EdgeType>({0, 0, 0, 3}, K::InvalidEnumValue, "Invalid ZPEdgeType enum value: 3");
  expect_error<EdgeType>({0xFF, 0xFF, 0xFF, 0xFF}, K::InvalidEnumValue,
                         "Invalid ZPEdgeType enum value: -1");
  expect_error<std::uint8_t>({1, 2, 3}, K::JunkData,
                             "junk data left in buffer after lifting (count: 2)");
  // A record stops at its first failing field; a read error beats junk.
  expect_error<Pair>({1, 0, 0, 0, 0, 2}, K::UnexpectedOptionTag, "unexpected tag byte for Option");
  expect_error<Pair>({3, 0xFF, 0xFF}, K::UnexpectedBoolean, "unexpected byte for Boolean");
  expect_error<Pair>({0, 0, 0, 0, 0, 1, 0, 0, 0, 9, 7}, K::InvalidEnumValue,
                     "Invalid ZPEdgeType enum value: 9");
  expect_error<Pair>({0, 0, 0, 0, 0, 0, 7}, K::JunkData,
                     "junk data left in buffer after lifting (count: 1)");
}

TEST(ByteFormat, ErrorCodesAndReaderPosition) {
  const auto e = qm_base::from_bytes<bool>(Bytes{});
  ASSERT_ERROR_KIND(e, ByteFormatErrorKind::NotEnoughBytes);
  EXPECT_EQ(e.error().code(), "not_enough_bytes");
  // Several values in one buffer, read one after another.
  const Bytes bytes = {0, 0, 0, 1, 'z', 1, 0xAB};
  qm_base::ByteReader r(bytes);
  ASSERT_OK_AND_ASSIGN(const std::string s, r.string());
  EXPECT_EQ(s, "z");
  ASSERT_OK_AND_ASSIGN(const bool b, r.boolean());
  EXPECT_TRUE(b);
  EXPECT_EQ(r.remaining(), 1u);
  // A length past 2^31-1 has no byte form.
  qm_base::ByteWriter w;
  w.length(0x7FFFFFFF);
  EXPECT_THROW(w.length(0x80000000u), qm_base::ProgrammingError);
}

}  // namespace
