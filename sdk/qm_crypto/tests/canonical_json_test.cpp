// The canonical JSON form: key order, string escapes, number forms.
#include "qm_crypto/canonical_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "qm_base/testing.h"

namespace qm_crypto {
namespace {

using nlohmann::json;

TEST(CanonicalJson, ObjectsArraysAndKeyOrder) {
  EXPECT_EQ(canonical_json(json::parse(R"({"b":1,"a":[true,null]})")),
            R"({"a":[true,null],"b":1})");
  EXPECT_EQ(canonical_json(json::parse(R"({"ab":1,"a":2,"B":3})")), R"({"B":3,"a":2,"ab":1})");
  EXPECT_EQ(canonical_json(json::object()), "{}");
  EXPECT_EQ(canonical_json(json::array()), "[]");
  EXPECT_EQ(canonical_json(json::parse(" [ 1 , { \"x\" : false } ] ")), R"([1,{"x":false}])");
}

TEST(CanonicalJson, StringEscapes) {
  EXPECT_EQ(canonical_json(json(std::string("q\"\n\x01"))), R"("q\"\n\u0001")");
  EXPECT_EQ(canonical_json(json(std::string("\\\b\t\f\r\x1f\x7f"))),
            "\"\\\\\\b\\t\\f\\r\\u001f\x7f\"");
  EXPECT_EQ(canonical_json(json("é/")), "\"é/\"");
  // Keys are written as they are, without escaping.
  EXPECT_EQ(canonical_json(json{{"a\"b", 1}}), "{\"a\"b\":1}");
}

TEST(CanonicalJson, NumberForms) {
  const std::pair<double, const char*> doubles[] = {
      {1.0, "1.0"},       {1500.0, "1500.0"},           {0.001, "0.001"},  {1e16, "1e+16"},
      {1e-6, "1e-6"},     {1e15, "1000000000000000.0"}, {1e-5, "0.00001"}, {0.1, "0.1"},
      {-2.5, "-2.5"},     {123.456, "123.456"},         {0.0, "0.0"},      {1.5e300, "1.5e+300"},
      {5e-324, "5e-324"}, {12345678.9, "12345678.9"},
  };
  for (const auto& [value, text] : doubles) {
    EXPECT_EQ(canonical_json(json(value)), text) << value;
  }
  EXPECT_EQ(canonical_json(json(1)), "1");
  EXPECT_EQ(canonical_json(json(-7)), "-7");
  EXPECT_EQ(canonical_json(json(std::numeric_limits<std::uint64_t>::max())),
            "18446744073709551615");
  EXPECT_EQ(canonical_json(json(std::numeric_limits<double>::infinity())), "null");
  EXPECT_EQ(canonical_json(json(std::nan(""))), "null");
}

// RFC 8785 section 3.2.2.2: the string form is the same as JCS's.
TEST(CanonicalJson, Rfc8785StringExample) {
  const json value = json::parse(R"("\u20ac$\u000F\u000aA'\u0042\u0022\u005c\\\"\/")");
  EXPECT_EQ(canonical_json(value), "\"\u20ac$\\u000f\\nA'B\\\"\\\\\\\\\\\"/\"");
}

}  // namespace
}  // namespace qm_crypto
